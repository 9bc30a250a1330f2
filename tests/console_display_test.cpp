#include "platform/sdl/console_display.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

// A /dev/dri and a Mesa driver directory of the test's own making.
class ConsoleFixture : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumitakt-console-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    devices_ = root_ + "/dri";
    ASSERT_EQ(mkdir(devices_.c_str(), 0755), 0);
    driver_ = root_ + "/kms_swrast_dri.so";
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }

  void makeFile(const std::string& path) { std::ofstream(path) << "x"; }

  // The cards' open errors by name (none: each opens), as the user `asRoot` or not, with sudo
  // or without.
  std::string problem(const std::set<std::string>& missingLibraries,
                      std::map<std::string, int> openErrors = {}, bool asRoot = false,
                      bool sudo = true, KeyboardAccess keyboard = KeyboardAccess::readable) {
    const ConsoleDisplayProbe probe{[missingLibraries](const std::string& library) {
                                      return missingLibraries.count(library) == 0;
                                    },
                                    devices_,
                                    driver_,
                                    "strobe",
                                    [this, openErrors](const std::string& card) {
                                      const auto found =
                                          openErrors.find(card.substr(devices_.size() + 1));
                                      return found == openErrors.end() ? 0 : found->second;
                                    },
                                    asRoot,
                                    sudo,
                                    [keyboard] { return keyboard; }};
    return consoleDisplayProblem("SDL's reason", probe);
  }

  std::string root_, devices_, driver_;
};

TEST_F(ConsoleFixture, NamesThePackagesOfWhatIsMissing) {
  makeFile(devices_ + "/card0");
  struct Case {
    std::set<std::string> missing;
    bool driverThere;
    std::string expected;
  };
  const std::string needs = "full screen on the console needs ";
  const Case cases[] = {
      {{}, true, "full screen on the console failed: SDL's reason"},
      {{"libEGL.so.1"}, true, needs + "EGL: install libegl1"},
      {{"libGLESv2.so.2"}, true, needs + "GLES 2: install libgles2"},
      {{}, false, needs + "Mesa's drivers: install libgl1-mesa-dri"},
      {{"libudev.so.1"}, true, needs + "libudev (for the keyboard): install libudev1"},
      {{"libEGL.so.1", "libGLESv2.so.2"},
       false,
       needs + "EGL, GLES 2 and Mesa's drivers: install libegl1 libgles2 libgl1-mesa-dri"},
      {{"libEGL.so.1", "libGLESv2.so.2", "libudev.so.1"},
       false,
       needs + "EGL, GLES 2, Mesa's drivers and libudev (for the keyboard): install libegl1 "
               "libgles2 libgl1-mesa-dri libudev1"},
  };
  for (const Case& c : cases) {
    std::remove(driver_.c_str());
    if (c.driverThere) makeFile(driver_);
    EXPECT_EQ(problem(c.missing), c.expected) << c.expected;
  }
}

TEST_F(ConsoleFixture, ADriverItCannotLocateIsNotCalledMissing) {
  makeFile(devices_ + "/card0");
  driver_.clear();
  EXPECT_EQ(problem({}), "full screen on the console failed: SDL's reason");
}

// The remedy is the one the error shows: no driver behind the device (ENXIO, as a card node
// with no DRM driver bound gives it, for root too), the groups for a user it is closed to,
// phrased for sudo or for root to type; else the error itself.
TEST_F(ConsoleFixture, ACardThatDoesNotOpenIsSaidByItsError) {
  makeFile(devices_ + "/card0");
  const std::string card = devices_ + "/card0";
  struct Case {
    int error;
    bool asRoot, sudo;
    std::string expected;
  };
  const std::string groups = "full screen on the console needs access to " + card +
                             ": add the user to the video and input groups (";
  const Case cases[] = {
      {EACCES, false, true, groups + "sudo usermod -aG video,input strobe, then log in again)"},
      {EPERM, false, false, groups + "as root: usermod -aG video,input strobe, then log in again)"},
      {EACCES, true, true,
       "full screen on the console cannot open " + card + ": Permission denied"},
      {ENXIO, true, true,
       "full screen on the console needs a DRM display driver, and " + card +
           " has none behind it (No such device or address)"},
      {ENODEV, false, true,
       "full screen on the console needs a DRM display driver, and " + card +
           " has none behind it (No such device)"},
      {EISDIR, false, true, "full screen on the console cannot open " + card + ": Is a directory"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(problem({"libEGL.so.1"}, {{"card0", c.error}}, c.asRoot, c.sudo), c.expected)
        << c.expected;
  makeFile(devices_ + "/card1");  // one that opens is enough
  makeFile(driver_);
  EXPECT_EQ(problem({}, {{"card0", EACCES}}), "full screen on the console failed: SDL's reason");
}

// The system's own probe opens the device for reading and writing.
TEST_F(ConsoleFixture, TheSystemProbeTellsWhyADeviceDoesNotOpen) {
  const ConsoleDisplayProbe probe = systemConsoleDisplayProbe();
  EXPECT_EQ(probe.openError(devices_ + "/card9"), ENOENT);
  ASSERT_EQ(mkdir((devices_ + "/card0").c_str(), 0755), 0);
  EXPECT_EQ(probe.openError(devices_ + "/card0"), EISDIR);
  makeFile(devices_ + "/card1");
  EXPECT_EQ(probe.openError(devices_ + "/card1"), 0);
  EXPECT_EQ(probe.runningAsRoot, geteuid() == 0);
}

// A full screen that no key reaches is no use: a keyboard closed to the user names the input
// group (logind opens the display to the console's user, not the keyboards), for sudo or for
// root to type; none at all says so.
TEST_F(ConsoleFixture, AKeyboardThatCannotBeReadIsSaid) {
  makeFile(devices_ + "/card0");
  makeFile(driver_);
  const std::string closed =
      "full screen on the console needs to read the keyboard "
      "(/dev/input/event*): add the user to the input group (";
  struct Case {
    KeyboardAccess keyboard;
    bool asRoot, sudo;
    std::string expected;
  };
  const Case cases[] = {
      {KeyboardAccess::closed, false, true,
       closed + "sudo usermod -aG input strobe, then log in again)"},
      {KeyboardAccess::closed, false, false,
       closed + "as root: usermod -aG input strobe, then log in again)"},
      {KeyboardAccess::closed, true, false,
       "full screen on the console cannot read the keyboard (/dev/input/event*)"},
      {KeyboardAccess::none, false, true,
       "full screen on the console needs a keyboard, and no /dev/input/event* is one"},
      {KeyboardAccess::readable, false, true, "full screen on the console failed: SDL's reason"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(problem({}, {}, c.asRoot, c.sudo, c.keyboard), c.expected) << c.expected;
}

// What opens but is no keyboard (a file here, which takes no evdev ioctl) is none.
TEST_F(ConsoleFixture, OnlyAnEvdevKeyboardIsAKeyboard) {
  EXPECT_EQ(consoleKeyboardAccess(root_ + "/no-such-directory"), KeyboardAccess::none);
  ASSERT_EQ(mkdir((root_ + "/input").c_str(), 0755), 0);
  makeFile(root_ + "/input/event0");
  makeFile(root_ + "/input/mice");
  EXPECT_EQ(consoleKeyboardAccess(root_ + "/input"), KeyboardAccess::none);
}

TEST_F(ConsoleFixture, NoDeviceAtAllSaysSo) {
  EXPECT_EQ(problem({}),
            "full screen on the console needs a DRM display driver, and there is "
            "no " +
                devices_ + "/card*");
}

// Early in boot the display's driver may come after the console: waited for, said once, up
// to the pauses given; not at all once a device opens or the system has settled.
TEST(ConsoleDisplay, ADisplayDeviceIsWaitedForOnlyWhileTheSystemStarts) {
  struct Case {
    const char* name;
    bool starting;
    int opensAfterPauses;  // -1: never
    bool opens;
    int saidWaiting, paused;
  };
  const Case cases[] = {
      {"there already", true, 0, true, 0, 0},
      {"none, the system settled", false, -1, false, 0, 0},
      {"its driver loads meanwhile", true, 30, true, 1, 30},
      {"none comes", true, -1, false, 1, 150},
  };
  for (const Case& c : cases) {
    int paused = 0, said = 0;
    const DisplayDeviceWait wait{
        [&] { return c.opensAfterPauses >= 0 && paused >= c.opensAfterPauses; },
        [&] { return c.starting; }, [&] { ++paused; }, 150};
    EXPECT_EQ(awaitDisplayDevice(wait, [&] { ++said; }), c.opens) << c.name;
    EXPECT_EQ(said, c.saidWaiting) << c.name;
    EXPECT_EQ(paused, c.paused) << c.name;
  }
  EXPECT_GE(systemDisplayDeviceWait().pauses, 100);  // ten seconds at the least
}

TEST(ConsoleDisplay, APipeOrAPseudoTerminalIsNoVirtualConsole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(isVirtualConsole(fds[0]));
  close(fds[0]);
  close(fds[1]);
}

TEST(ConsoleDisplay, TheSystemProbeFindsMesasDriverBesideLibgbm) {
  unsetenv("LIBGL_DRIVERS_PATH");
  const std::string file = systemConsoleDisplayProbe().driverFile;
  if (file.empty()) GTEST_SKIP() << "libgbm is not installed";
  EXPECT_TRUE(file.ends_with("/dri/kms_swrast_dri.so")) << file;
  setenv("LIBGL_DRIVERS_PATH", "/opt/mesa/dri:/elsewhere", 1);
  EXPECT_EQ(systemConsoleDisplayProbe().driverFile, "/opt/mesa/dri/kms_swrast_dri.so");
  unsetenv("LIBGL_DRIVERS_PATH");
}

}  // namespace
