// Why full screen could not be had on a Linux virtual console, said as what to do about it.
// SDL's KMS/DRM display needs a DRM device the user may open (the video group), and four
// things it loads only at run time: Mesa's EGL, the GLES 2 library its renderer draws with,
// Mesa's DRI drivers, and libudev, without which SDL finds no keyboard. A system that lacks
// them still gets the program, on the text screen, and is told which Debian packages bring
// them.
#pragma once

#include <functional>
#include <string>

// Whether `fd` is a Linux virtual console (/dev/ttyN), where SDL's display is KMS/DRM.
bool isVirtualConsole(int fd);

// Whether dlopen finds a library (and so SDL or Mesa would).
bool libraryLoads(const std::string& library);

// What SDL would find of the keyboards it reads on the console, the evdev devices
// /dev/input/event*: one it may read, only ones closed to the user, or none at all.
enum class KeyboardAccess { readable, closed, none };
KeyboardAccess consoleKeyboardAccess(const std::string& inputDirectory = "/dev/input");

// Where the checks look; the system's own, or a test's.
struct ConsoleDisplayProbe {
  std::function<bool(const std::string& library)> loads;  // whether dlopen finds it
  std::string deviceDirectory;                            // /dev/dri
  std::string driverFile;  // Mesa's kms_swrast driver where Mesa looks; empty: unknown
  std::string user;        // to name in the remedy
  // 0 when the device opens for reading and writing, else why not (errno).
  std::function<int(const std::string& device)> openError;
  bool runningAsRoot = false;                // then no group is the remedy, nor sudo
  bool sudoThere = false;                    // else the remedy's command is for root to type
  std::function<KeyboardAccess()> keyboard;  // a full screen no key reached would be no use
};
ConsoleDisplayProbe systemConsoleDisplayProbe();

// Early in boot a virtual console can come before its display's DRM driver, which udev loads a
// few seconds after the login prompt: waiting for it, rather than taking the text screen for
// the whole run.
struct DisplayDeviceWait {
  std::function<bool()> deviceOpens;     // a DRM card opens for reading and writing now
  std::function<bool()> systemStarting;  // early in boot, or udev still at work
  std::function<void()> pause;           // a tenth of a second
  int pauses = 0;                        // how many pauses at most
};
// The system's: /dev/dri/card*, 15 s in all, while the system has been up less than two
// minutes or udev's queue is not empty.
DisplayDeviceWait systemDisplayDeviceWait();

// Returns at once when a device opens or the system is no longer starting; else calls
// `sayWaiting` once and waits until one opens, for all the pauses at most. Whether one opens.
bool awaitDisplayDevice(const DisplayDeviceWait& wait, const std::function<void()>& sayWaiting);

// The remedy when one of those is missing, or the keyboard cannot be read, else SDL's own
// reason, as "full screen on the console ...".
std::string consoleDisplayProblem(const std::string& sdlError, const ConsoleDisplayProbe& probe);
