#include "platform/sdl/console_display.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <linux/kd.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> cardsIn(const std::string& directory) {
  std::vector<std::string> cards;
  if (DIR* listing = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(listing))
      if (std::string_view(entry->d_name).starts_with("card"))
        cards.push_back(directory + "/" + entry->d_name);
    closedir(listing);
  }
  std::sort(cards.begin(), cards.end());
  return cards;
}

bool opensForWriting(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Mesa looks for its drivers in LIBGL_DRIVERS_PATH when set, else in the dri directory
// beside its own libraries, which is where libgbm (linked by SDL) was loaded from.
std::string mesaDriverFile() {
  constexpr const char* driver = "/kms_swrast_dri.so";
  if (const char* path = std::getenv("LIBGL_DRIVERS_PATH"); path && *path) {
    const std::string_view paths(path);
    return std::string(paths.substr(0, paths.find(':'))) + driver;
  }
  void* gbm = dlopen("libgbm.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!gbm) return "";
  link_map* map = nullptr;
  std::string file;
  if (dlinfo(gbm, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
    const std::string library = map->l_name;
    file = library.substr(0, library.rfind('/')) + "/dri" + driver;
  }
  dlclose(gbm);
  return file;
}

}  // namespace

bool isVirtualConsole(int fd) {
  int mode = 0;
  return isatty(fd) && ioctl(fd, KDGETMODE, &mode) == 0;
}

bool libraryLoads(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

ConsoleDisplayProbe systemConsoleDisplayProbe() {
  const passwd* account = getpwuid(getuid());
  return {libraryLoads, "/dev/dri", mesaDriverFile(), account ? account->pw_name : "$USER"};
}

std::string consoleDisplayProblem(const std::string& sdlError, const ConsoleDisplayProbe& probe) {
  const std::vector<std::string> cards = cardsIn(probe.deviceDirectory);
  if (cards.empty())
    return "full screen on the console needs a DRM display driver, and there is no " +
           probe.deviceDirectory + "/card*";
  if (std::none_of(cards.begin(), cards.end(), opensForWriting))
    return "full screen on the console needs access to " + cards.front() +
           ": add the user to the video and input groups (sudo usermod -aG video,input " +
           probe.user + ", then log in again)";
  // What is missing, and the Debian package that brings each.
  std::vector<std::string> needs, packages;
  const auto need = [&](bool there, const char* what, const char* package) {
    if (there) return;
    needs.emplace_back(what);
    packages.emplace_back(package);
  };
  need(probe.loads("libEGL.so.1"), "EGL", "libegl1");
  need(probe.loads("libGLESv2.so.2"), "GLES 2", "libgles2");
  need(probe.driverFile.empty() || access(probe.driverFile.c_str(), R_OK) == 0, "Mesa's drivers",
       "libgl1-mesa-dri");
  need(probe.loads("libudev.so.1"), "libudev (for the keyboard)", "libudev1");
  if (!needs.empty()) {
    std::string message = "full screen on the console needs ";
    for (std::size_t i = 0; i < needs.size(); ++i)
      message += (i == 0 ? "" : i + 1 == needs.size() ? " and " : ", ") + needs[i];
    message += ": install";
    for (const std::string& package : packages) message += " " + package;
    return message;
  }
  return "full screen on the console failed: " + sdlError;
}
