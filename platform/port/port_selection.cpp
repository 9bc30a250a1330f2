/*
 * Turns the value of LUMITAKT_PORT and what the machine shows under `root` into one open port or
 * one error line. selectPort parses the value, choosePort decides without opening a port, and only
 * then is the choice opened through PortAccess, which a test can replace. A choice that carries an
 * error is never opened, and an opened port whose timed write is too slow is dropped again. The
 * notice is handed on only with a port that got through all of this.
 */
#include "platform/port/port_selection.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <variant>
#include <vector>

#include "platform/port/direct_io_port.h"
#include "platform/port/root_command.h"
#include "platform/port/write_cost.h"

namespace fs = std::filesystem;

namespace {

// A long, so that it compares directly with the optional base of a ParportEntry and can go to
// hex().
constexpr long lpt1Base = lpt1DataRegister;

class SystemPortAccess final : public PortAccess {
 public:
  std::unique_ptr<Port> openPpdev(const std::string& device, PpdevFailure& failure) override {
    return openPpdevPort(device, failure);
  }
  std::unique_ptr<Port> openDirectIo(int& error) override { return openDirectIoPort(error); }
  std::unique_ptr<Port> openGpio(const GpioLineName& line, GpioFailure& failure) override {
    // Two steps: the request may fail and fill in `failure`; on success the port takes over
    // ownership of the line.
    std::unique_ptr<GpioLine> requested = requestGpioLine(line, failure);
    return requested ? makeGpioPort(std::move(requested)) : nullptr;
  }
};

struct ParportEntry {
  int number;
  // Empty when base-addr could not be read as a number. Such a port stays in the list but never
  // matches 0x378.
  std::optional<long> base;
};

// The number N of a "parportN" directory, or nullopt for the others ("default").
std::optional<int> parportNumber(const std::string& name) {
  const std::string prefix = "parport";
  // The length test comes first so that the character after the prefix exists. Requiring a digit
  // there also turns away "parport-1", which from_chars would read as a negative number.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name[prefix.size()] < '0' || name[prefix.size()] > '9')
    return std::nullopt;
  int number = 0;
  const char* end = name.data() + name.size();
  const auto [stop, error] = std::from_chars(name.data() + prefix.size(), end, number);
  // Refuses a number too large for int, and trailing characters as in "parport1x".
  if (error != std::errc{} || stop != end) return std::nullopt;
  return number;
}

// The ports the parport driver registered, in number order. base-addr holds the base and the
// ECP base in decimal ("888\t1912\n"); the first number is the one that counts.
std::vector<ParportEntry> registeredParports(const fs::path& root) {
  std::vector<ParportEntry> entries;
  std::error_code error;
  // With the error code, a missing directory gives an empty loop instead of an exception, and the
  // callers take the empty list to mean that no driver has registered a port.
  for (const auto& entry : fs::directory_iterator(root / "proc/sys/dev/parport", error)) {
    const auto number = parportNumber(entry.path().filename().string());
    if (!number) continue;
    std::ifstream file(entry.path() / "base-addr");
    long base = 0;
    // Reading stops at the tab, so "888\t1912" gives 888, which is 0x378.
    entries.push_back({*number, file >> base ? std::optional<long>(base) : std::nullopt});
  }
  // Directory order is unspecified; chooseAutomatically relies on front() being the lowest number.
  std::sort(entries.begin(), entries.end(),
            [](const ParportEntry& a, const ParportEntry& b) { return a.number < b.number; });
  return entries;
}

// A file that cannot be opened yields no lines and so counts as having no match.
bool fileHasLineStartingWith(const fs::path& path, const std::string& start) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line))
    if (line.compare(0, start.size(), start) == 0) return true;
  return false;
}

// Whether the firmware (ACPI or PnP BIOS) lists a parallel port decoding 0x378. Without a
// driver this is the only sign that a port is there at all, and writing 0x378 on a machine
// without one could reach whatever else decodes that address.
bool firmwareListsLpt1(const fs::path& root) {
  std::error_code error;
  for (const auto& device : fs::directory_iterator(root / "sys/bus/pnp/devices", error)) {
    const bool parallel = fileHasLineStartingWith(device.path() / "id", "PNP0400") ||
                          fileHasLineStartingWith(device.path() / "id", "PNP0401");
    // The dash closes the start address: "io 0x378-0x37f" matches, a longer number such as 0x3780
    // does not.
    if (parallel && fileHasLineStartingWith(device.path() / "resources", "io 0x378-")) return true;
  }
  return false;
}

std::string hex(long value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

std::string parportDevice(const fs::path& root, int number) {
  return (root / "dev" / ("parport" + std::to_string(number))).string();
}

// "parport0 at 0xd010, parport1 at 0x378"
std::string listed(const std::vector<ParportEntry>& parports) {
  std::string list;
  for (const ParportEntry& parport : parports)
    list += (list.empty() ? "" : ", ") + ("parport" + std::to_string(parport.number)) +
            (parport.base ? " at " + hex(*parport.base) : "");
  return list;
}

// A port other than the silent default: the notice says which connector the LED is on.
PortChoice usingParport(const fs::path& root, const ParportEntry& parport) {
  const std::string device = parportDevice(root, parport.number);
  return {PortKind::ppdev, device,
          parport.base
              ? "lumitakt: using the parallel port at " + hex(*parport.base) + " (" + device + ")"
              : "lumitakt: using the parallel port " + device + " (its address is unknown)",
          ""};
}

// The failed step is looked at before the errno value, because the same value calls for a
// different remedy once the device has been opened.
std::string ppdevError(const std::string& device, const PpdevFailure& failure,
                       const RootCommandPhrasing& phrasing) {
  // Copied into a string at once, since a later strerror call may overwrite the text it returned.
  const std::string reason = std::strerror(failure.error);
  // The ppdev ioctls are unknown to a file, a FIFO or another device at the port's name.
  if (failure.step != PpdevFailure::Step::open && failure.error == ENOTTY)
    return "lumitakt: " + device + " is no ppdev parallel port (" + reason +
           "): a file or another device stands at its name; remove it and load the drivers: " +
           rootCommand(phrasing, "modprobe parport_pc ppdev");
  if (failure.step != PpdevFailure::Step::open)
    return "lumitakt: cannot claim the parallel port " + device + ": " + reason +
           "; another program or driver has claimed it (the printer driver lp, for one: " +
           rootCommand(phrasing, "modprobe -r lp") + ")";
  std::string message = "lumitakt: cannot open the parallel port " + device + ": " + reason;
  switch (failure.error) {
    case EACCES:
    case EPERM: {
      // Empty for root, whose message then ends with the bare reason.
      const std::string remedy = joinGroupRemedy(phrasing, "lp");
      return remedy.empty() ? message : message + "; " + remedy;
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
      // A ppdev choice comes from a port the parport driver has already registered, so only ppdev
      // is named here and not parport_pc.
      return message + "; load its driver: " + rootCommand(phrasing, "modprobe ppdev");
    default:
      return message;
  }
}

// LUMITAKT_PORT=/dev/parportN: that port, or why it cannot be had.
PortChoice chooseNamedParport(const fs::path& root, int number,
                              const RootCommandPhrasing& phrasing) {
  // The driver's own list decides, not whether a node exists in dev/. Both failures below return
  // kind emulated with an error set, and selectPort must look at the error first.
  const std::vector<ParportEntry> parports = registeredParports(root);
  for (const ParportEntry& parport : parports)
    if (parport.number == number) return usingParport(root, parport);
  const std::string device = parportDevice(root, number);
  if (parports.empty())
    return {PortKind::emulated, "", "",
            "lumitakt: LUMITAKT_PORT names " + device +
                ", but the parport driver has registered no port; load the drivers (" +
                rootCommand(phrasing, "modprobe parport_pc ppdev") + "), or unset LUMITAKT_PORT"};
  return {PortKind::emulated, "", "",
          "lumitakt: LUMITAKT_PORT names " + device +
              ", but the parport driver has no such port (it has " + listed(parports) +
              "); name one of those, or unset LUMITAKT_PORT"};
}

PortChoice chooseAutomatically(const fs::path& root, const RootCommandPhrasing& phrasing) {
  const std::vector<ParportEntry> parports = registeredParports(root);
  // The address counts, not the number: with parport0 at 0xd010 and parport1 at 0x378, parport1 is
  // taken, and without a notice. An unknown base compares unequal.
  for (const ParportEntry& parport : parports)
    if (parport.base == lpt1Base)
      return {PortKind::ppdev, parportDevice(root, parport.number), "", ""};
  // Cards on PCI and PCIe sit wherever they decode; the lowest number is the first one found.
  if (!parports.empty()) return usingParport(root, parports.front());
  // Reached only when the driver has registered nothing, so direct writes do not compete with a
  // port it holds.
  if (firmwareListsLpt1(root)) {
    if (phrasing.runningAsRoot) return {PortKind::directIo, "", "", ""};
    // A notice and not an error: the program still gets a port, the emulated one.
    return {PortKind::emulated, "",
            "lumitakt: the parallel port at 0x378 has no driver loaded (" +
                rootCommand(phrasing, "modprobe parport_pc ppdev") +
                "); the LED output is emulated",
            ""};
  }
  return {PortKind::emulated, "", "lumitakt: no parallel port found; the LED output is emulated",
          ""};
}

// "15.4 ms", "50.001 us": to the nanosecond, in the unit that suits.
std::string duration(long long nanoseconds) {
  // 15'400'000 ns falls in the middle range and becomes "15.400" with " ms"; 100'000 ns becomes
  // "100.000" with " us".
  const auto [scale, unit] = nanoseconds < 1'000'000       ? std::pair{1e-3, " us"}
                             : nanoseconds < 1'000'000'000 ? std::pair{1e-6, " ms"}
                                                           : std::pair{1e-9, " s"};
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.3f", static_cast<double>(nanoseconds) * scale);
  std::string text = digits;
  // Drops the zeros after the last significant digit. The decimal point stops the stripping, so
  // "100.000" becomes "100." and then "100", never "1".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text + unit;
}

// Said before anything opens, so a broken or starved port never hides behind a calibration.
std::string tooSlowError(const PortChoice& choice, long long writeNanoseconds) {
  const std::string tooSlow = " is too slow to flash the LED: a write takes " +
                              duration(writeNanoseconds) + " (timed as it opened), and " +
                              duration(slowestWriteNanoseconds) +
                              ", the shortest flash, is the most that works";
  const std::string busy = "check what else keeps this machine busy, ";
  if (choice.kind == PortKind::gpio)
    return "lumitakt: line " + std::to_string(choice.gpioLine.offset) + " of " +
           choice.gpioLine.chip + tooSlow + " (a GPIO line of the board's own takes a few us); " +
           busy + "and whether the line sits behind an I2C or USB expander";
  // Only ppdev and direct I/O are left here: an emulated port reports 1000 ns, far below the
  // limit.
  const std::string port = choice.kind == PortKind::ppdev ? "the parallel port " + choice.device
                                                          : "the parallel port at " + hex(lpt1Base);
  return "lumitakt: " + port + tooSlow + " (a parallel port takes about 1 us); " + busy +
         "and whether the port is emulated (a virtual machine's can be this slow)";
}

}  // namespace

PortAccess& systemPortAccess() {
  // Built at the first call and kept until the program ends, so the reference stays valid for
  // callers.
  static SystemPortAccess access;
  return access;
}

PortChoice choosePort(const fs::path& root, bool runningAsRoot, const PortRequest& request) {
  // std::visit: a form of LUMITAKT_PORT added without a case here does not compile.
  struct Chooser {
    // A reference is enough, as the Chooser lives only for the std::visit call below.
    const fs::path& root;
    RootCommandPhrasing phrasing;
    PortChoice operator()(const AutomaticPortRequest&) const {
      return chooseAutomatically(root, phrasing);
    }
    PortChoice operator()(const EmulatedPortRequest&) const {
      // Asked for by name, so there is no notice, unlike the emulated port that
      // chooseAutomatically falls back to.
      return {PortKind::emulated, "", "", ""};
    }
    PortChoice operator()(const ParportRequest& named) const {
      return chooseNamedParport(root, named.number, phrasing);
    }
    PortChoice operator()(const GpioRequest& named) const {
      // The line is not looked up here; if it is missing or taken, that shows when selectPort
      // opens it.
      return {
          PortKind::gpio, "",
          "lumitakt: using line " + std::to_string(named.line.offset) + " of " + named.line.chip,
          "", named.line};
    }
  };
  return std::visit(Chooser{root, rootCommandPhrasingAt(root, runningAsRoot)}, request);
}

// Every failure leaves `port` null and puts its reason in `error`.
SelectedPort selectPort(const fs::path& root, bool runningAsRoot, PortAccess& access,
                        const char* lumitaktPort) {
  SelectedPort selected;
  // The parser writes its message straight into selected.error, so a refused value needs nothing
  // more than the return.
  const std::optional<PortRequest> request = parsePortRequest(lumitaktPort, selected.error);
  if (!request) return selected;
  const PortChoice choice = choosePort(root, runningAsRoot, *request);
  const RootCommandPhrasing phrasing = rootCommandPhrasingAt(root, runningAsRoot);
  // This must come before the switch: a named port that was not found has kind emulated, and going
  // on would quietly open the in-memory port in its place.
  if (!choice.error.empty()) {
    selected.error = choice.error;
    return selected;
  }
  switch (choice.kind) {
    case PortKind::ppdev: {
      PpdevFailure failure;
      selected.port = access.openPpdev(choice.device, failure);
      if (!selected.port) selected.error = ppdevError(choice.device, failure, phrasing);
      break;
    }
    case PortKind::directIo: {
      int error = 0;
      selected.port = access.openDirectIo(error);
      if (!selected.port)
        selected.error = "lumitakt: cannot write the parallel port at 0x378 directly: " +
                         std::string(std::strerror(error)) + "; load its driver instead: " +
                         rootCommand(phrasing, "modprobe parport_pc ppdev");
      break;
    }
    case PortKind::gpio: {
      GpioFailure failure;
      selected.port = access.openGpio(choice.gpioLine, failure);
      if (!selected.port) selected.error = describeGpioFailure(choice.gpioLine, failure, phrasing);
      break;
    }
    case PortKind::emulated:
      selected.port = std::make_unique<EmulatedPort>();
      break;
  }
  // Checked after opening, because a real port is timed as it opens. A write of exactly 100'000 ns
  // passes, 100'001 does not.
  if (selected.port && selected.port->writeNanoseconds() > slowestWriteNanoseconds) {
    selected.error = tooSlowError(choice, selected.port->writeNanoseconds());
    // Comes after the message, which needs the port's measured time. For a ppdev port, the reset
    // also writes 0 and gives up the claim.
    selected.port.reset();
  }
  // Held back when opening failed, so that no line says "using" about a port that is not in use.
  if (selected.port) selected.notice = choice.notice;
  return selected;
}
