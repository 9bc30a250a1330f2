// lumitakt: the stroboscope on this machine's parallel port and display. No arguments but
// --help, --version and --check-timing: the port and the display are whatever the machine
// offers, unless LUMITAKT_PORT names the port.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/program_flow.h"
#include "app/timing_check.h"
#include "measurement/core_stalls.h"
#include "platform/exit_guard.h"
#include "platform/machine.h"
#include "platform/port/port_selection.h"
#include "platform/real_time.h"
#include "platform/sdl/console_display.h"
#include "platform/sdl/sdl_front_end.h"
#include "platform/session/realtime_kit.h"
#include "platform/terminal/terminal_front_end.h"

namespace {

// /dev/pts/N: majors 136 to 143, as Linux numbers them.
constexpr unsigned int unix98PseudoTerminalMajor = 136;

// Set and not empty: `DISPLAY= lumitakt`, the usual way to clear one for a command, clears it.
bool environmentNames(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// The terminal it was started from is a pseudo-terminal: standard input's, or where that is
// redirected (nohup), the controlling terminal.
bool startedOnPseudoTerminal() {
  if (const char* terminal = ttyname(STDIN_FILENO))
    return std::string_view(terminal).starts_with("/dev/pts/");
  const int controlling = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (controlling < 0) return false;
  unsigned int device = 0;
  const bool pseudo = ioctl(controlling, TIOCGDEV, &device) == 0 &&
                      major(device) >= unix98PseudoTerminalMajor &&
                      major(device) < unix98PseudoTerminalMajor + 8;
  close(controlling);
  return pseudo;
}

// Over SSH, or in tmux, with no window system to show a window on, the user is looking at
// this terminal; SDL's KMS/DRM driver would take over the machine's own monitor instead.
bool onPseudoTerminalWithoutDisplay() {
  if (environmentNames("DISPLAY") || environmentNames("WAYLAND_DISPLAY") ||
      environmentNames("SDL_VIDEODRIVER"))
    return false;
  return startedOnPseudoTerminal();
}

// A bare Linux console, where SDL's display is KMS/DRM.
bool onBareConsole() {
  return !environmentNames("DISPLAY") && !environmentNames("WAYLAND_DISPLAY") &&
         isVirtualConsole(STDIN_FILENO);
}

// There, a display that cannot be opened is a missing library or group more often than not:
// the text screen says why it is one.
std::string textScreenNotice(const std::string& sdlError) {
  if (!onBareConsole()) return "";
  return "lumitakt: " + consoleDisplayProblem(sdlError, systemConsoleDisplayProbe()) +
         "; showing the text screen";
}

// Started from a desktop menu, the program's standard error is read by no one, and an
// emulated port leaves the LED dark without a word: the window's title and the terminal's
// say so, where the user looks, and the screens stay as they are. "" for a real port.
std::string emulatedPortTitle(const Port& port) {
  return dynamic_cast<const EmulatedPort*>(&port) ? "Lumitakt (emulated port: no LED flashes)" : "";
}

// A window or the whole screen through SDL2; with no display, the terminal it was started
// from (an SSH session, a console without graphics); null, with the reasons printed, when
// neither is there. A `title`, where not "", names the window and the terminal.
std::unique_ptr<FrontEnd> openFrontEnd(const std::string& title) {
  std::string terminalError;
  if (onPseudoTerminalWithoutDisplay()) {
    if (auto terminal = openTerminalFrontEnd(terminalError, "", title)) return terminal;
    std::fprintf(stderr, "lumitakt: %s\n", terminalError.c_str());
    return nullptr;
  }
  // Started by a login at boot, the console may come before the display's driver does.
  if (onBareConsole())
    awaitDisplayDevice(systemDisplayDeviceWait(), [] {
      std::fputs(
          "lumitakt: no DRM display device opens yet; waiting up to 15 s for one, as "
          "the system is still starting\n",
          stderr);
    });
  std::string sdlError;
  if (auto sdl = openSdlFrontEnd(sdlError, title.empty() ? "Lumitakt" : title)) return sdl;
  if (auto terminal = openTerminalFrontEnd(terminalError, textScreenNotice(sdlError), title))
    return terminal;
  std::fprintf(stderr, "lumitakt: no display found (%s), and no terminal to use: %s\n",
               sdlError.c_str(), terminalError.c_str());
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed standard error must not kill it before the guards
  if (argc > 1 && std::string_view(argv[1]) == "--check-timing") {
    leavePulseTiming();  // as below: a named port's writes are timed as it opens
    setSessionRealTimeRequest(requestRealtimeKit);
    TimingCheckCommand command;
    command.access = &systemPortAccess();
    command.lumitaktPort = std::getenv("LUMITAKT_PORT");
    command.offerRealTime = [] { return offerRealTime(); };
    // The core itself, in the class the pulses get.
    command.measureFloor = [](double seconds) {
      enterPulseTiming();
      CoreStalls floor = measureCoreStalls(seconds, false);
      leavePulseTiming();
      return floor;
    };
    return runTimingCheckCommand(argc - 2, argv + 2, command);
  }
  if (const int status = answerLumitaktArguments(argc, argv); status >= 0) return status;
  // A port that is there but cannot be used, or a LUMITAKT_PORT that names none, is reported
  // before anything else happens. Opening a real port times its writes in an unbroken spin of
  // up to a second: in the ordinary class, whatever class the program was started in.
  leavePulseTiming();
  SelectedPort selected =
      selectPort("/", geteuid() == 0, systemPortAccess(), std::getenv("LUMITAKT_PORT"));
  if (!selected.port) {
    std::fprintf(stderr, "%s\n", selected.error.c_str());
    return 1;
  }
  if (!selected.notice.empty()) std::fprintf(stderr, "%s\n", selected.notice.c_str());
  Port& port = *selected.port;
  setSessionRealTimeRequest(requestRealtimeKit);
  std::fprintf(stderr, "%s\n", offerRealTime().c_str());

  std::unique_ptr<FrontEnd> frontEnd = openFrontEnd(emulatedPortTitle(port));
  if (!frontEnd) return 1;

  Screen screen;
  KeyQueue keys;
  MonotonicClock clock;
  Machine machine{&screen, frontEnd.get(), &keys, &clock, &port};
  machine.realTimePulses = true;
  const GuardedMachineInstallation installation(machine);
  try {
    return lumitaktMain();
  } catch (const std::exception& error) {
    port.write(0);
    std::fprintf(stderr, "lumitakt: %s\n", error.what());
  } catch (...) {
    port.write(0);
    std::fprintf(stderr, "lumitakt: stopped by an unexpected error\n");
  }
  return 1;
}
