/*
 * Turns a failed full screen on a Linux virtual console into one sentence saying what to do about
 * it. consoleDisplayProblem works through display cards, run-time libraries and the keyboard in
 * that order and reports the first stage that fails, falling back on SDL's own error. What it asks
 * of the system comes mostly through a ConsoleDisplayProbe, which systemConsoleDisplayProbe fills
 * with the real checks. awaitDisplayDevice is separate: it polls through a DisplayDeviceWait until
 * a card opens or the pauses run out.
 */
#include "platform/sdl/console_display.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

namespace {

// A directory that cannot be opened gives an empty list, the same as one without cards. Render
// nodes such as renderD128 fail the prefix test.
std::vector<std::string> cardsIn(const std::string& directory) {
  std::vector<std::string> cards;
  if (DIR* listing = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(listing))
      if (std::string_view(entry->d_name).starts_with("card"))
        cards.push_back(directory + "/" + entry->d_name);
    closedir(listing);
  }
  // readdir promises no order, and callers name the first card in their message. The order is that
  // of strings, so card10 comes before card2.
  std::sort(cards.begin(), cards.end());
  return cards;
}

// Really opens the node, since permission bits alone would not show a node with no driver behind
// it.
int openErrorOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// Why none of the cards opens, said by what the first one's error shows: no driver behind the
// device node, the groups the user lacks, or the error itself.
std::string cardProblem(const std::string& card, int error, const ConsoleDisplayProbe& probe) {
  const std::string reason = std::strerror(error);
  if (error == ENXIO || error == ENODEV)
    return "full screen on the console needs a DRM display driver, and " + card +
           " has none behind it (" + reason + ")";
  // Root gets past this to the plain error below, because joining a group would change nothing for
  // it.
  if ((error == EACCES || error == EPERM) && !probe.runningAsRoot) {
    const std::string command = "usermod -aG video,input " + probe.user;
    return "full screen on the console needs access to " + card +
           ": add the user to the video and input groups (" +
           (probe.sudoThere ? "sudo " : "as root: ") + command + ", then log in again)";
  }
  return "full screen on the console cannot open " + card + ": " + reason;
}

// Mesa looks for its drivers in LIBGL_DRIVERS_PATH when set, else in the dri directory
// beside its own libraries, which is where libgbm (linked by SDL) was loaded from.
std::string mesaDriverFile() {
  constexpr const char* driver = "/kms_swrast_dri.so";
  if (const char* path = std::getenv("LIBGL_DRIVERS_PATH"); path && *path) {
    const std::string_view paths(path);
    // Takes the first entry of the list: "/a:/b" gives /a/kms_swrast_dri.so. Without a colon, find
    // returns npos and substr keeps the whole path.
    return std::string(paths.substr(0, paths.find(':'))) + driver;
  }
  void* gbm = dlopen("libgbm.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!gbm) return "";
  link_map* map = nullptr;
  std::string file;
  if (dlinfo(gbm, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
    // Copied because l_name belongs to the loaded library, which dlclose may unload. A library at
    // /usr/lib/libgbm.so.1 gives /usr/lib/dri/kms_swrast_dri.so.
    const std::string library = map->l_name;
    file = library.substr(0, library.rfind('/')) + "/dri" + driver;
  }
  dlclose(gbm);
  return file;
}

// Whether an evdev device has the keys of a keyboard (not a power button's alone).
bool isKeyboard(int fd) {
  // One bit per key code, rounded up to whole longs: KEY_MAX is 767, so 64-bit longs need 767 / 64
  // + 1 = 12. KEY_A, code 30, is then bit 30 of keys[0].
  unsigned long keys[KEY_MAX / (8 * sizeof(unsigned long)) + 1] = {};
  if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0) return false;
  const auto has = [&](int key) {
    return (keys[key / (8 * sizeof(unsigned long))] >> (key % (8 * sizeof(unsigned long)))) & 1;
  };
  return has(KEY_ESC) && has(KEY_A);
}

// A full screen on the console without the keyboard: what to do about it.
std::string keyboardProblem(KeyboardAccess keyboard, const ConsoleDisplayProbe& probe) {
  if (keyboard == KeyboardAccess::none)
    return "full screen on the console needs a keyboard, and no /dev/input/event* is one";
  if (probe.runningAsRoot)
    return "full screen on the console cannot read the keyboard (/dev/input/event*)";
  return "full screen on the console needs to read the keyboard (/dev/input/event*): add the "
         "user to the input group (" +
         std::string(probe.sudoThere ? "sudo " : "as root: ") + "usermod -aG input " + probe.user +
         ", then log in again)";
}

}  // namespace

// The first readable keyboard settles the answer. Otherwise one device refused for lack of
// permission is enough for closed, even if others opened and were not keyboards.
KeyboardAccess consoleKeyboardAccess(const std::string& inputDirectory) {
  bool closed = false;
  if (DIR* listing = opendir(inputDirectory.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      if (!std::string_view(entry->d_name).starts_with("event")) continue;
      const int fd = open((inputDirectory + "/" + entry->d_name).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        // Other errors, such as a device unplugged since the listing, do not count as closed, as
        // group membership would not cure them.
        closed = closed || errno == EACCES || errno == EPERM;
        continue;
      }
      const bool keyboard = isKeyboard(fd);
      close(fd);
      if (keyboard) {
        closedir(listing);
        return KeyboardAccess::readable;
      }
    }
    closedir(listing);
  }
  return closed ? KeyboardAccess::closed : KeyboardAccess::none;
}

// isatty also holds for terminal emulators and SSH sessions; KDGETMODE succeeds on a virtual
// console. The mode itself is not used.
bool isVirtualConsole(int fd) {
  int mode = 0;
  return isatty(fd) && ioctl(fd, KDGETMODE, &mode) == 0;
}

bool libraryLoads(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// The values are matched to ConsoleDisplayProbe's fields by position, so both must keep the same
// order. The driver path is worked out here, once, while the functions run when called. A user
// without a passwd entry becomes "$USER", which the shell expands when the command is typed.
ConsoleDisplayProbe systemConsoleDisplayProbe() {
  const passwd* account = getpwuid(getuid());
  return {libraryLoads,
          "/dev/dri",
          mesaDriverFile(),
          account ? account->pw_name : "$USER",
          openErrorOf,
          geteuid() == 0,
          access("/usr/bin/sudo", X_OK) == 0,
          [] { return consoleKeyboardAccess(); }};
}

DisplayDeviceWait systemDisplayDeviceWait() {
  return {[] {
            const std::vector<std::string> cards = cardsIn("/dev/dri");
            return std::any_of(cards.begin(), cards.end(),
                               [](const std::string& card) { return openErrorOf(card) == 0; });
          },
          [] {
            timespec sinceBoot{};
            clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
            // udev keeps this file while events wait in its queue.
            return sinceBoot.tv_sec < 120 || access("/run/udev/queue", F_OK) == 0;
          },
          [] {
            const timespec tenth{0, 100'000'000};
            nanosleep(&tenth, nullptr);
          },
          150};
}

// systemStarting is asked once, before the first pause, so a wait that has begun runs its full
// count even if start-up ends meanwhile.
bool awaitDisplayDevice(const DisplayDeviceWait& wait, const std::function<void()>& sayWaiting) {
  if (wait.deviceOpens()) return true;
  if (!wait.systemStarting()) return false;
  sayWaiting();
  for (int pause = 0; pause < wait.pauses; ++pause) {
    wait.pause();
    if (wait.deviceOpens()) return true;
  }
  return false;
}

std::string consoleDisplayProblem(const std::string& sdlError, const ConsoleDisplayProbe& probe) {
  const std::vector<std::string> cards = cardsIn(probe.deviceDirectory);
  if (cards.empty())
    return "full screen on the console needs a DRM display driver, and there is no " +
           probe.deviceDirectory + "/card*";
  // The list is not empty here, so front() and begin() + 1 are valid. The first card's error is
  // kept for the message, but a single card that opens is enough to go on.
  const int firstError = probe.openError(cards.front());
  const bool oneOpens =
      firstError == 0 || std::any_of(cards.begin() + 1, cards.end(), [&](const std::string& card) {
        return probe.openError(card) == 0;
      });
  if (!oneOpens) return cardProblem(cards.front(), firstError, probe);
  // What is missing, and the Debian package that brings each.
  std::vector<std::string> needs, packages;
  const auto need = [&](bool there, const char* what, const char* package) {
    if (there) return;
    needs.emplace_back(what);
    packages.emplace_back(package);
  };
  need(probe.loads("libEGL.so.1"), "EGL", "libegl1");
  need(probe.loads("libGLESv2.so.2"), "GLES 2", "libgles2");
  // An empty path means Mesa's directory could not be found out, so nothing is reported about its
  // drivers.
  need(probe.driverFile.empty() || access(probe.driverFile.c_str(), R_OK) == 0, "Mesa's drivers",
       "libgl1-mesa-dri");
  need(probe.loads("libudev.so.1"), "libudev (for the keyboard)", "libudev1");
  if (!needs.empty()) {
    std::string message = "full screen on the console needs ";
    // Joins the names as a sentence would: "EGL", "EGL and GLES 2", or "EGL, GLES 2 and Mesa's
    // drivers".
    for (std::size_t i = 0; i < needs.size(); ++i)
      message += (i == 0 ? "" : i + 1 == needs.size() ? " and " : ", ") + needs[i];
    message += ": install";
    for (const std::string& package : packages) message += " " + package;
    return message;
  }
  if (const KeyboardAccess keyboard = probe.keyboard(); keyboard != KeyboardAccess::readable)
    return keyboardProblem(keyboard, probe);
  return "full screen on the console failed: " + sdlError;
}
