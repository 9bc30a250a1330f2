/*
 * Checks that selectPort picks the right port, or the right error and notice, for a machine
 * described by files under a temporary root. A test writes parport, pnp and sudo entries with
 * PortRoot, scripts the outcome of opening with FakeAccess, then calls selectPort with that root,
 * whether the user is root, and the value of LUMITAKT_PORT, where nullptr means unset. It then
 * compares the kind of port returned, the open attempts FakeAccess recorded and the exact message
 * text. The last test swaps FakeAccess for systemPortAccess and opens real files. Roots and fakes
 * are built afresh for each case, so no attempt or file carries over.
 */
#include "platform/port/port_selection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/port/root_command.h"
#include "platform/port/write_cost.h"
#include "tests/fake_root.h"

namespace fs = std::filesystem;

namespace {

// A root with what port selection reads: proc/sys/dev/parport, sys/bus/pnp/devices and dev.
class PortRoot final : public FakeRoot {
 public:
  // The text goes in as given, so callers supply the newline. It holds decimal numbers: the base,
  // optionally a tab and the ECP base. "888\t1912\n" is 0x378 and 0x778.
  void parport(int number, const std::string& baseAddr) const {
    write("proc/sys/dev/parport/parport" + std::to_string(number) + "/base-addr", baseAddr);
  }
  // Both files are written, since the id says what the device is and the resources say where it
  // sits. Tests vary one while keeping the other valid.
  void pnpDevice(const std::string& name, const std::string& id,
                 const std::string& resources) const {
    write("sys/bus/pnp/devices/" + name + "/id", id);
    write("sys/bus/pnp/devices/" + name + "/resources", resources);
  }
  // sudo where Debian installs it, so remedies are phrased for it.
  void withSudo() const {
    write("usr/bin/sudo", "#!/bin/sh\n");
    // fs::permissions throws when the file does not exist, so the write has to come first.
    fs::permissions(path() / "usr/bin/sudo", fs::perms(0755));
  }
  // Builds the path only and creates nothing. Since the fakes open nothing, most tests can name
  // dev/parport0 without the file being there.
  std::string device(const std::string& name) const { return (path() / "dev" / name).string(); }
};

// Opens nothing: hands out an in-memory port, or fails the way it is told to.
class FakeAccess final : public PortAccess {
 public:
  // The device is recorded before the failure is considered, so a refused open still counts as an
  // attempt. An error of 0 means success whatever the step says, and `failure` is then left
  // untouched.
  std::unique_ptr<Port> openPpdev(const std::string& device, PpdevFailure& failure) override {
    ppdevOpened.push_back(device);
    if (ppdevFailure.error != 0) {
      failure = ppdevFailure;
      return nullptr;
    }
    return opened();
  }
  std::unique_ptr<Port> openDirectIo(int& error) override {
    ++directIoOpened;
    if (directIoError != 0) {
      error = directIoError;
      return nullptr;
    }
    return opened();
  }
  std::unique_ptr<Port> openGpio(const GpioLineName& line, GpioFailure& failure) override {
    // Joins chip and offset again in the form LUMITAKT_PORT uses, so a test can compare the record
    // with the value it passed in. The chip keeps its spelling: "/dev/gpiochip1:4" comes back with
    // its /dev/ prefix.
    gpioOpened.push_back(line.chip + ":" + std::to_string(line.offset));
    if (gpioFailure.error != 0) {
      failure = gpioFailure;
      return nullptr;
    }
    return opened();
  }

  // A port whose write took `writeCost` when it opened, or one that records its writes.
  std::unique_ptr<Port> opened() const {
    // With a cost set, the port handed out is an EmulatedPort, the same type selectPort falls back
    // to. A test that sets writeCost therefore can't tell the two apart by dynamic_cast and has to
    // look at the attempts and the write time instead.
    if (writeCost > 0) return std::make_unique<EmulatedPort>(writeCost);
    return std::make_unique<RecordingPort>();
  }

  PpdevFailure ppdevFailure;
  GpioFailure gpioFailure;
  std::vector<std::string> gpioOpened;
  int directIoError = 0;
  std::vector<std::string> ppdevOpened;
  int directIoOpened = 0;
  long long writeCost = 0;
};

const std::string lpt1Resources = "state = active\nio 0x378-0x37f\nio 0x778-0x77b\nirq 7\n";

TEST(PortSelection, TheParportWhoseBaseIs0x378IsOpenedThroughPpdev) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> parports;
    std::string device;
  };
  // The addresses are decimal: 888 is 0x378, 632 is 0x278 and 956 is 0x3bc. In the third case
  // parport0 sits at 0x278, so parport1 must win although its number is higher. In the last, 10
  // must be read as a whole number and end up in the device name as parport10.
  const Case cases[] = {
      {"base and ECP base", {{0, "888\t1912\n"}}, "parport0"},
      {"base alone", {{0, "888\n"}}, "parport0"},
      {"the second of two", {{0, "632\t-1\n"}, {1, "888\t1912\n"}}, "parport1"},
      {"numbers above nine", {{10, "888\n"}, {2, "956\n"}}, "parport10"},
  };
  for (const Case& c : cases) {
    PortRoot root;
    for (const auto& [number, base] : c.parports) root.parport(number, base);
    // The driver's directory also holds "default", which is no port. It must be passed over and
    // not taken for a parport without a base address.
    root.write("proc/sys/dev/parport/default/timeslice", "200\n");
    FakeAccess access;
    const SelectedPort selected = selectPort(root.path(), false, access, nullptr);
    // FakeAccess hands out a RecordingPort while writeCost is 0, so this type shows that the port
    // came through the access object and is not the emulated fallback.
    EXPECT_NE(dynamic_cast<RecordingPort*>(selected.port.get()), nullptr) << c.name;
    EXPECT_EQ(access.ppdevOpened, std::vector<std::string>{root.device(c.device)}) << c.name;
    EXPECT_EQ(access.directIoOpened, 0) << c.name;
    EXPECT_EQ(selected.error, "") << c.name;
    EXPECT_EQ(selected.notice, "") << c.name;
  }
}

TEST(PortSelection, DirectIoOnlyForRootWhenTheFirmwareListsAPortNoDriverOwns) {
  struct Case {
    const char* name;
    bool asRoot;
    bool parportDriverLoaded;
    std::string pnpId, pnpResources;
    PortKind expected;
  };
  // The first row meets every condition for direct I/O. The rows expecting emulation each break
  // one of them: the user, the address or the device id. The others vary something that must not
  // matter, such as a second id in front of the right one.
  const Case cases[] = {
      {"listed, no driver, root", true, false, "PNP0400\n", lpt1Resources, PortKind::directIo},
      {"an ECP port", true, false, "PNP0401\n", lpt1Resources, PortKind::directIo},
      {"listed second among the ids", true, false, "ABC1234\nPNP0400\n", lpt1Resources,
       PortKind::directIo},
      {"not root", false, false, "PNP0400\n", lpt1Resources, PortKind::emulated},
      {"at 0x278, not 0x378", true, false, "PNP0400\n", "state = active\nio 0x278-0x27f\n",
       PortKind::emulated},
      {"a serial port at 0x3f8, as here", true, false, "PNP0501\n",
       "state = active\nio 0x3f8-0x3ff\n", PortKind::emulated},
      {"the driver is loaded but has no port", true, true, "PNP0400\n", lpt1Resources,
       PortKind::directIo},
  };
  for (const Case& c : cases) {
    PortRoot root;
    root.pnpDevice("00:05", c.pnpId, c.pnpResources);
    // Makes the parport directory exist without a parportN in it. A loaded driver that has
    // registered no port must not block direct I/O.
    if (c.parportDriverLoaded) root.write("proc/sys/dev/parport/default/spintime", "500\n");
    // choosePort gives the decision alone, without opening anything. selectPort below must then
    // act on the same decision, which the count of direct I/O opens confirms.
    EXPECT_EQ(choosePort(root.path(), c.asRoot, AutomaticPortRequest{}).kind, c.expected) << c.name;
    FakeAccess access;
    const SelectedPort selected = selectPort(root.path(), c.asRoot, access, nullptr);
    EXPECT_EQ(access.directIoOpened, c.expected == PortKind::directIo ? 1 : 0) << c.name;
    EXPECT_TRUE(access.ppdevOpened.empty()) << c.name;
    // Has to stop the test here: a dynamic_cast of a null port gives null, so the next check would
    // take a missing port for one that is not emulated and pass in the direct I/O rows.
    ASSERT_NE(selected.port, nullptr) << c.name;
    EXPECT_EQ(dynamic_cast<EmulatedPort*>(selected.port.get()) != nullptr,
              c.expected == PortKind::emulated)
        << c.name;
  }
}

TEST(PortSelection, WithoutAPortTheEmulatedOneIsUsedAndSaysWhy) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below can capture nothing. They can still use
    // lpt1Resources because it lives at namespace scope.
    void (*build)(const PortRoot&);
    bool asRoot;
    const char* notice;
  };
  const Case cases[] = {
      {"nothing at all, as on this machine", [](const PortRoot&) {}, true,
       "lumitakt: no parallel port found; the LED output is emulated"},
      {"listed by the firmware but no driver, not root",
       [](const PortRoot& root) {
         root.pnpDevice("00:05", "PNP0400\n", lpt1Resources);
         root.withSudo();
       },
       false,
       "lumitakt: the parallel port at 0x378 has no driver loaded (sudo modprobe parport_pc "
       "ppdev); the LED output is emulated"},
      {"the same where there is no sudo",
       [](const PortRoot& root) { root.pnpDevice("00:05", "PNP0400\n", lpt1Resources); }, false,
       "lumitakt: the parallel port at 0x378 has no driver loaded (as root: modprobe parport_pc "
       "ppdev); the LED output is emulated"},
  };
  for (const Case& c : cases) {
    PortRoot root;
    c.build(root);
    FakeAccess access;
    const SelectedPort selected = selectPort(root.path(), c.asRoot, access, nullptr);
    // writeCost is 0 here, so FakeAccess could only have supplied a RecordingPort. An EmulatedPort
    // must have been made by selectPort itself.
    EXPECT_NE(dynamic_cast<EmulatedPort*>(selected.port.get()), nullptr) << c.name;
    EXPECT_EQ(selected.notice, c.notice) << c.name;
    EXPECT_EQ(selected.error, "") << c.name;
    EXPECT_TRUE(access.ppdevOpened.empty()) << c.name;
    EXPECT_EQ(access.directIoOpened, 0) << c.name;
  }
}

TEST(PortSelection, WithoutOneAt0x378TheLowestNumberedPortIsUsedAndNamed) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> parports;
    std::string device;
    std::string address;  // as the notice gives it
  };
  // 53264 is 13 * 4096 + 16, hence 0xd010, and 57344 is 14 * 4096, hence 0xe000. In the third row
  // parport0 at 0xe000 is chosen over parport1 at 956, which is 0x3bc, because the lower number
  // decides. An address that is not a number still leaves the port usable, only without an address
  // in the notice.
  const Case cases[] = {
      {"only a card port", {{0, "53264\t53248\n"}}, "parport0", "at 0xd010"},
      {"two card ports, listed out of order",
       {{3, "53264\t53248\n"}, {1, "57344\t57336\n"}},
       "parport1",
       "at 0xe000"},
      {"the number counts, not the address",
       {{0, "57344\n"}, {1, "956\t-1\n"}},
       "parport0",
       "at 0xe000"},
      {"an unreadable base address", {{0, "unknown\n"}}, "parport0", ""},
  };
  for (const Case& c : cases) {
    PortRoot root;
    for (const auto& [number, base] : c.parports) root.parport(number, base);
    // The firmware's LPT1 does not call for direct I/O while the driver has ports.
    root.pnpDevice("00:05", "PNP0400\n", lpt1Resources);
    FakeAccess access;
    // Run as root on purpose: with the firmware entry above, the driver's own port is then the one
    // thing that keeps direct I/O from being chosen.
    const SelectedPort selected = selectPort(root.path(), true, access, nullptr);
    const std::string device = root.device(c.device);
    EXPECT_NE(dynamic_cast<RecordingPort*>(selected.port.get()), nullptr) << c.name;
    EXPECT_EQ(access.ppdevOpened, std::vector<std::string>{device}) << c.name;
    EXPECT_EQ(access.directIoOpened, 0) << c.name;
    EXPECT_EQ(selected.error, "") << c.name;
    EXPECT_EQ(selected.notice,
              c.address.empty()
                  ? "lumitakt: using the parallel port " + device + " (its address is unknown)"
                  : "lumitakt: using the parallel port " + c.address + " (" + device + ")")
        << c.name;
  }
}

// LUMITAKT_PORT on a machine with LPT1 at 0x378 as parport0 and a card at 0xd010 as parport1,
// whose firmware also lists LPT1 (so direct I/O would be possible for root).
TEST(PortSelection, LumitaktPortChoosesThePort) {
  struct Case {
    const char* value;
    const char* opened;  // the device ppdev opens, or "" for none
    bool emulated;
    const char* notice;  // with {} for the device
  };
  // A port named by the user is confirmed by a notice even when it is the one at 0x378, which gets
  // none when found automatically. "emulated" gives no notice either, for the user asked for it;
  // the fallback has to explain itself.
  const Case cases[] = {
      {"/dev/parport1", "parport1", false, "lumitakt: using the parallel port at 0xd010 ({})"},
      {"/dev/parport0", "parport0", false, "lumitakt: using the parallel port at 0x378 ({})"},
      {"emulated", "", true, ""},
      {"", "parport0", false, ""},  // empty is unset: the port at 0x378, as always
  };
  for (const Case& c : cases) {
    PortRoot root;
    root.parport(0, "888\t1912\n");
    root.parport(1, "53264\t53248\n");
    root.pnpDevice("00:05", "PNP0400\n", lpt1Resources);
    FakeAccess access;
    // The value says /dev/parport1, yet the path opened lies under the test's root. The name is
    // matched to a port of the driver and the device path is then formed from the root.
    const SelectedPort selected = selectPort(root.path(), true, access, c.value);
    const std::string device = root.device(c.opened);
    ASSERT_NE(selected.port, nullptr) << c.value;
    EXPECT_EQ(dynamic_cast<EmulatedPort*>(selected.port.get()) != nullptr, c.emulated) << c.value;
    // *c.opened is the first character, so an empty string gives '\0' and expects no attempt at
    // all. The device string built from it above is then not compared with anything.
    EXPECT_EQ(access.ppdevOpened,
              *c.opened ? std::vector<std::string>{device} : std::vector<std::string>{})
        << c.value;
    EXPECT_EQ(access.directIoOpened, 0) << c.value;
    std::string notice = c.notice;
    // Notices without the placeholder skip the replacement, since calling replace with npos would
    // throw std::out_of_range.
    if (const auto at = notice.find("{}"); at != std::string::npos) notice.replace(at, 2, device);
    EXPECT_EQ(selected.notice, notice) << c.value;
    EXPECT_EQ(selected.error, "") << c.value;
  }
}

TEST(PortSelection, LumitaktPortThatNamesNoUsablePortIsAnErrorAndOpensNothing) {
  struct Case {
    const char* name;
    bool withParports;
    const char* value;
    int openError;      // what opening the device fails with, 0 for success
    std::string error;  // with {} for the named device
  };
  const Case cases[] = {
      {"a port the driver does not have", true, "/dev/parport2", 0,
       "lumitakt: LUMITAKT_PORT names {}, but the parport driver has no such port (it has "
       "parport0 at 0x378, parport1 at 0xd010); name one of those, or unset LUMITAKT_PORT"},
      {"a port, with no driver loaded", false, "/dev/parport0", 0,
       "lumitakt: LUMITAKT_PORT names {}, but the parport driver has registered no port; load "
       "the drivers (sudo modprobe parport_pc ppdev), or unset LUMITAKT_PORT"},
      {"a port without permission", true, "/dev/parport1", EACCES,
       "lumitakt: cannot open the parallel port {}: Permission denied; add your user to the lp "
       "group: sudo usermod -aG lp $USER, then log in again"},
      {"garbage", true, "parport1", 0,
       "lumitakt: LUMITAKT_PORT=\"parport1\" is not a port Lumitakt knows; set it to "
       "/dev/parportN (a parallel port, N its number) or gpiochipN:LINE (a GPIO line, LINE its "
       "offset on the chip) or emulated (no hardware), or unset it to use the machine's own "
       "port"},
  };
  for (const Case& c : cases) {
    PortRoot root;
    if (c.withParports) {
      root.parport(0, "888\t1912\n");
      root.parport(1, "53264\t53248\n");
    }
    root.pnpDevice("00:05", "PNP0400\n", lpt1Resources);
    root.withSudo();
    FakeAccess access;
    // With openError 0 the fake would open the port successfully. In those rows the error must
    // therefore come from selectPort checking the name before it opens anything, which the empty
    // ppdevOpened below confirms.
    access.ppdevFailure = {PpdevFailure::Step::open, c.openError};
    const SelectedPort selected = selectPort(root.path(), false, access, c.value);
    std::string error = c.error;
    // Drops the five characters of "/dev/". For "parport1" this yields the meaningless "rt1",
    // which does no harm because that row's error has no {} and expects no open. A value shorter
    // than five characters would make substr throw.
    const std::string device = root.device(std::string(c.value).substr(5));
    if (const auto at = error.find("{}"); at != std::string::npos) error.replace(at, 2, device);
    EXPECT_EQ(selected.port, nullptr) << c.name;
    EXPECT_EQ(selected.error, error) << c.name;
    EXPECT_EQ(selected.notice, "") << c.name;
    EXPECT_EQ(access.ppdevOpened,
              c.openError ? std::vector<std::string>{device} : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(access.directIoOpened, 0) << c.name;
  }
}

// A GPIO line is used only when named, whatever else the machine has.
TEST(PortSelection, LumitaktPortNamingAGpioLineRequestsThatLineAndNothingElse) {
  struct Case {
    const char* value;
    GpioFailure failure;
    std::string notice;
    std::string error;
  };
  // An empty {} leaves the error at 0, so the line opens and a notice is expected. The rows with
  // an error expect the reverse: no port, no notice and a message built from the failure,
  // including the holder's name when the line is busy.
  const Case cases[] = {
      {"gpiochip0:17", {}, "lumitakt: using line 17 of gpiochip0", ""},
      {"/dev/gpiochip1:4", {}, "lumitakt: using line 4 of /dev/gpiochip1", ""},
      {"gpiochip0:17",
       {GpioFailure::Step::busy, EBUSY, "spi0 CS1", 54},
       "",
       "lumitakt: line 17 of gpiochip0 is in use by \"spi0 CS1\"; choose a free line (gpioinfo "
       "lists them) or stop what holds it"},
      {"gpiochip9:0",
       {GpioFailure::Step::chip, ENOENT, "", 0},
       "",
       "lumitakt: there is no GPIO chip gpiochip9 (No such file or directory); gpiodetect "
       "(package gpiod) lists the chips"},
  };
  for (const Case& c : cases) {
    PortRoot root;
    // This port at 0x378 would be picked if LUMITAKT_PORT were unset. It is here to show that a
    // named GPIO line replaces it, and that a GPIO failure does not fall back to it.
    root.parport(0, "888\t1912\n");
    FakeAccess access;
    access.gpioFailure = c.failure;
    const SelectedPort selected = selectPort(root.path(), true, access, c.value);
    const std::string value = c.value;
    EXPECT_EQ(access.gpioOpened, std::vector<std::string>{value}) << c.value;
    EXPECT_TRUE(access.ppdevOpened.empty()) << c.value;
    EXPECT_EQ(access.directIoOpened, 0) << c.value;
    EXPECT_EQ(selected.port != nullptr, c.error.empty()) << c.value;
    EXPECT_EQ(selected.notice, c.notice) << c.value;
    EXPECT_EQ(selected.error, c.error) << c.value;
  }
}

TEST(PortSelection, APortThatCannotBeUsedIsAnErrorWithTheDeviceTheReasonAndTheRemedy) {
  struct Case {
    PpdevFailure failure;
    std::string remedy;
  };
  // The remedies start with their own "; " because they follow the strerror text directly. An
  // empty remedy then leaves the message ending cleanly after the reason.
  const std::string lpGroup =
      "; add your user to the lp group: sudo usermod -aG lp $USER, then log in again";
  const std::string claimed =
      "; another program or driver has claimed it (the printer driver lp, for one: sudo "
      "modprobe -r lp)";
  // The remedy depends on both step and error. EACCES and EPERM on opening lead to the lp group
  // and ENOENT to the driver, while EIO has no advice. Once the device is open, EBUSY and ENXIO
  // both mean that something else holds the port.
  const Case cases[] = {
      {{PpdevFailure::Step::open, EACCES}, lpGroup},
      {{PpdevFailure::Step::open, EPERM}, lpGroup},
      {{PpdevFailure::Step::open, ENOENT}, "; load its driver: sudo modprobe ppdev"},
      {{PpdevFailure::Step::open, EIO}, ""},
      {{PpdevFailure::Step::claim, EBUSY}, claimed},
      {{PpdevFailure::Step::claim, ENXIO}, claimed},
      {{PpdevFailure::Step::exclusive, EBUSY}, claimed},
  };
  for (const Case& c : cases) {
    PortRoot root;
    root.parport(0, "888\t1912\n");
    root.withSudo();
    FakeAccess access;
    access.ppdevFailure = c.failure;
    const SelectedPort selected = selectPort(root.path(), false, access, nullptr);
    // Exclusive and claim share one wording, as both mean the device opened but could not be had.
    // For open with ENOENT the whole message is "lumitakt: cannot open the parallel port
    // <root>/dev/parport0: No such file or directory; load its driver: sudo modprobe ppdev".
    const std::string what =
        c.failure.step == PpdevFailure::Step::open ? "cannot open" : "cannot claim";
    EXPECT_EQ(selected.port, nullptr);
    EXPECT_EQ(selected.error, "lumitakt: " + what + " the parallel port " +
                                  root.device("parport0") + ": " + std::strerror(c.failure.error) +
                                  c.remedy);
    EXPECT_EQ(access.directIoOpened, 0);
  }
}

// Root is told the command itself, and nothing of groups, which keep no one out for root; a
// user on a system without sudo is told to run it as root, with the user's name, for $USER
// is root's own after su -.
TEST(PortSelection, NoRemedySaysSudoToRootOrWhereThereIsNone) {
  struct Case {
    const char* name;
    PpdevFailure failure;
    bool asRoot;
    std::string remedy;
  };
  // The name depends on who runs the test, so it is asked of the same helper that phrases the
  // commands and not written into the expected text.
  const std::string user = rootCommandPhrasingAt("/", false).user;
  const Case cases[] = {
      {"no permission, as root", {PpdevFailure::Step::open, EACCES}, true, ""},
      {"no permission, no sudo",
       {PpdevFailure::Step::open, EACCES},
       false,
       "; add your user to the lp group (as root: usermod -aG lp " + user + "), then log in again"},
      {"no driver, as root",
       {PpdevFailure::Step::open, ENOENT},
       true,
       "; load its driver: modprobe ppdev"},
      {"no driver, no sudo",
       {PpdevFailure::Step::open, ENXIO},
       false,
       "; load its driver: as root: modprobe ppdev"},
      {"claimed, as root",
       {PpdevFailure::Step::claim, EBUSY},
       true,
       "; another program or driver has claimed it (the printer driver lp, for one: modprobe -r "
       "lp)"},
  };
  for (const Case& c : cases) {
    // withSudo is not called in this test, so the root has no usr/bin/sudo. The non-root rows must
    // therefore say "as root:".
    PortRoot root;
    root.parport(0, "888\t1912\n");
    FakeAccess access;
    access.ppdevFailure = c.failure;
    const SelectedPort selected = selectPort(root.path(), c.asRoot, access, nullptr);
    const std::string what =
        c.failure.step == PpdevFailure::Step::open ? "cannot open" : "cannot claim";
    EXPECT_EQ(selected.error, "lumitakt: " + what + " the parallel port " +
                                  root.device("parport0") + ": " + std::strerror(c.failure.error) +
                                  c.remedy)
        << c.name;
  }
  // An empty root has no parport entries, so naming a port leads to the advice to load both
  // drivers. The search covers just the command, because the full sentence is checked in an
  // earlier test and the point here is that root sees no sudo.
  PortRoot noDriver;
  FakeAccess access;
  const SelectedPort named = selectPort(noDriver.path(), true, access, "/dev/parport0");
  EXPECT_NE(named.error.find("load the drivers (modprobe parport_pc ppdev)"), std::string::npos)
      << named.error;
}

TEST(PortSelection, DirectIoThatIsRefusedIsAnError) {
  PortRoot root;
  root.pnpDevice("00:05", "PNP0400\n", lpt1Resources);
  FakeAccess access;
  // Direct I/O has been chosen by this point, since the user is root, the firmware lists the port
  // and no driver has it. A refusal must then be reported and not hidden by falling back to
  // emulation.
  access.directIoError = EPERM;
  const SelectedPort selected = selectPort(root.path(), true, access, nullptr);
  EXPECT_EQ(selected.port, nullptr);
  EXPECT_EQ(selected.error,
            "lumitakt: cannot write the parallel port at 0x378 directly: Operation not "
            "permitted; load its driver instead: modprobe parport_pc ppdev");
}

// Found slow as it opened: said before anything else happens, naming the port, the time a
// write took and what to look at, and the port closed again.
TEST(PortSelection, APortSlowerThanAnyLedPortIsAnErrorNamingItAndTheTime) {
  struct Case {
    const char* name;
    const char* lumitaktPort;
    bool pnpPortWithoutDriver;
    long long writeCost;
    std::string error;  // "" when the port is used
  };
  const std::string parallelPortHint =
      " (a parallel port takes about 1 us); check what else keeps this machine busy, and "
      "whether the port is emulated (a virtual machine's can be this slow)";
  // The bound is inclusive: 100 us passes and one nanosecond more fails, shown as 100.001 us. It
  // equals the shortest flash, 5 % of the 2 ms period at 500 Hz. The rows also cover the units of
  // the message, from microseconds through 15.4 ms to 2 s.
  const Case cases[] = {
      {"ppdev at the bound", nullptr, false, slowestWriteNanoseconds, ""},
      {"ppdev beyond it", nullptr, false, slowestWriteNanoseconds + 1,
       "lumitakt: the parallel port %ROOT%/dev/parport0 is too slow to flash the LED: a write "
       "takes 100.001 us (timed as it opened), and 100 us, the shortest flash, is the most "
       "that works" +
           parallelPortHint},
      {"ppdev of 15.4 ms", nullptr, false, 15'400'000,
       "lumitakt: the parallel port %ROOT%/dev/parport0 is too slow to flash the LED: a write "
       "takes 15.4 ms (timed as it opened), and 100 us, the shortest flash, is the most that "
       "works" +
           parallelPortHint},
      {"direct I/O of 2 s", nullptr, true, 2'000'000'000,
       "lumitakt: the parallel port at 0x378 is too slow to flash the LED: a write takes 2 s "
       "(timed as it opened), and 100 us, the shortest flash, is the most that works" +
           parallelPortHint},
      // A guest's emulated GPIO controller, slow but able to flash.
      {"a GPIO line of 65 us", "gpiochip0:17", false, 65'000, ""},
      {"a GPIO line at the bound", "gpiochip0:17", false, slowestWriteNanoseconds, ""},
      {"a GPIO line of 300 us", "gpiochip0:17", false, 300'000,
       "lumitakt: line 17 of gpiochip0 is too slow to flash the LED: a write takes 300 us "
       "(timed as it opened), and 100 us, the shortest flash, is the most that works (a GPIO "
       "line of the board's own takes a few us); check what else keeps this machine busy, and "
       "whether the line sits behind an I2C or USB expander"},
  };
  for (const Case& c : cases) {
    PortRoot root;
    // Picks the route to be timed. A firmware entry without a driver leads to direct I/O;
    // otherwise parport0 is opened through ppdev, unless the row names a GPIO line.
    if (c.pnpPortWithoutDriver)
      root.pnpDevice("00:05", "PNP0400\n", lpt1Resources);
    else
      root.parport(0, "888\t1912\n");
    FakeAccess access;
    access.writeCost = c.writeCost;
    const SelectedPort selected = selectPort(root.path(), true, access, c.lumitaktPort);
    // The three counts together must be 1: the port was opened once, and after a slow one was
    // turned down no other route was tried.
    EXPECT_EQ(access.ppdevOpened.size() + access.gpioOpened.size() +
                  static_cast<std::size_t>(access.directIoOpened),
              1u)
        << c.name;
    if (c.error.empty()) {
      ASSERT_NE(selected.port, nullptr) << c.name;
      // The fake's port is an EmulatedPort here, so its type proves nothing. Its write time is
      // compared instead with the cost the fake was given.
      EXPECT_EQ(selected.port->writeNanoseconds(), c.writeCost) << c.name;
      EXPECT_EQ(selected.error, "") << c.name;
      continue;
    }
    EXPECT_EQ(selected.port, nullptr) << c.name;
    EXPECT_EQ(selected.notice, "") << c.name;
    std::string expected = c.error;
    // The root's path is known only once PortRoot exists, so the table holds a marker. The 6 is
    // the length of "%ROOT%"; messages about direct I/O and GPIO name no device path and have no
    // marker.
    if (const auto at = expected.find("%ROOT%"); at != std::string::npos)
      expected.replace(at, 6, root.path().string());
    EXPECT_EQ(selected.error, expected) << c.name;
  }
}

}  // namespace

namespace {

// ENOTTY from the ppdev ioctls: what stands at the port's name is no ppdev device at all, not a
// port another program has claimed.
void expectNoPpdevPort(const SelectedPort& selected, const std::string& device,
                       const std::string& load) {
  EXPECT_EQ(selected.port, nullptr);
  EXPECT_EQ(selected.error, "lumitakt: " + device +
                                " is no ppdev parallel port (Inappropriate ioctl for device): "
                                "a file or another device stands at its name; remove it and "
                                "load the drivers: " +
                                load);
}

TEST(PortSelection, ENottyFromThePpdevIoctlsMeansNoPpdevPort) {
  // Open is left out because ENOTTY is an answer to an ioctl, and exclusive and claim are the
  // steps after opening. Both must give the same message, not the "cannot claim" used for EBUSY.
  for (const auto step : {PpdevFailure::Step::exclusive, PpdevFailure::Step::claim}) {
    PortRoot root;
    root.parport(0, "888\t1912\n");
    root.withSudo();
    FakeAccess access;
    access.ppdevFailure = {step, ENOTTY};
    expectNoPpdevPort(selectPort(root.path(), false, access, nullptr), root.device("parport0"),
                      "sudo modprobe parport_pc ppdev");
  }
}

// Real opens of a file, a FIFO and /dev/null at the port's name, which take no ppdev ioctl and
// are never written.
TEST(PortSelection, AFileOrOtherDeviceAtThePortsNameIsSaidToBeNoPpdevPort) {
  PortRoot probe;
  probe.write("file", "");
  const int file = open((probe.path() / "file").c_str(), O_RDWR);
  ASSERT_GE(file, 0);
  // errno has a meaning only after a failed call, so the ioctl result is tested first. The outcome
  // is kept in a bool because close may change errno.
  const bool notty = ioctl(file, PPEXCL) != 0 && errno == ENOTTY;
  close(file);
  // qemu-user passes on no ioctl it does not know, and says ENOSYS for all of them.
  if (!notty) GTEST_SKIP() << "a ppdev ioctl on a file does not give ENOTTY here (qemu-user?)";
  enum Stand { regularFile, fifo, devNull };
  for (const Stand stand : {regularFile, fifo, devNull}) {
    PortRoot root;
    root.parport(0, "888\t1912\n");
    const std::string device = root.device("parport0");
    // mkfifo and create_symlink do not create missing parent directories, so dev has to exist
    // before either runs.
    fs::create_directories(root.path() / "dev");
    if (stand == regularFile) root.write("dev/parport0", "not a port\n");
    if (stand == fifo) {
      ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
    }
    // A link to the real /dev/null puts a character device at the port's name without the
    // privileges that creating a device node would need.
    if (stand == devNull) fs::create_symlink("/dev/null", device);
    // systemPortAccess really opens the path, so the ENOTTY comes from the kernel this time. This
    // root has no sudo, hence the "as root:" form of the command.
    expectNoPpdevPort(selectPort(root.path(), false, systemPortAccess(), nullptr), device,
                      "as root: modprobe parport_pc ppdev");
  }
}

}  // namespace
