/*
 * Writes small proc and sys trees under a FakeRoot and checks what the functions under test read
 * from them, with root.path() standing in for the real root. Process load takes two steps:
 * processCpuTimes takes a snapshot before and after the stat files are rewritten, and
 * topProcessBetween compares the two.
 */
#include "measurement/machine_load.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fake_root.h"

namespace {

// A root with processes in its proc/.
class ProcRoot final : public FakeRoot {
 public:
  // proc/PID/stat with `ticks` of user time, last on `cpu`.
  void process(int pid, const std::string& name, long long ticks, int cpu) const {
    // The state letter R is field 3, so ticks land in field 14, user time, followed by a zero
    // system time. The loop fills fields 16 to 38, which puts cpu in field 39; one zero more or
    // less would shift it.
    std::string stat = std::to_string(pid) + " (" + name + ") R 1 1 1 0 -1 0 0 0 0 0 " +
                       std::to_string(ticks) + " 0";
    for (int field = 16; field < 39; ++field) stat += " 0";
    write("proc/" + std::to_string(pid) + "/stat", stat + " " + std::to_string(cpu) + " 0 0\n");
  }
};

TEST(MachineLoad, AVirtualMachineIsToldByEachOfItsSigns) {
  struct Case {
    const char* file;
    std::string content;
    const char* sign;
  };
  // The length 26 is 9 + 1 + 16 and keeps the NUL between the two device tree entries; without it
  // the string would end at qemu,virt.
  const Case cases[] = {
      {"proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu vme hypervisor lahf_lm\n",
       "the CPU's hypervisor flag"},
      {"sys/class/dmi/id/sys_vendor", "QEMU\n", "DMI: QEMU"},
      {"sys/class/dmi/id/product_name", "VMware Virtual Platform\n",
       "DMI: VMware Virtual Platform"},
      {"sys/firmware/devicetree/base/compatible", std::string("qemu,virt\0linux,dummy-virt", 26),
       "the device tree: linux,dummy-virt"},
      {"proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu vme lahf_lm\n", ""},
      {"sys/class/dmi/id/sys_vendor", "Dell Inc.\n", ""},
  };
  for (const Case& c : cases) {
    ProcRoot root;
    root.write(c.file, c.content);
    EXPECT_EQ(virtualMachineSign(root.path()), c.sign) << c.file << ": " << c.content;
  }
}

TEST(MachineLoad, GovernorAndIsolatedCpusAreRead) {
  ProcRoot root;
  EXPECT_EQ(frequencyGovernor(root.path(), {0, 1}), "");
  root.write("sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "powersave\n");
  EXPECT_EQ(frequencyGovernor(root.path(), {0, 1}), "powersave");
  // CPU 1 alone has a governor file, so asking for CPU 0 alone finds none.
  EXPECT_EQ(frequencyGovernor(root.path(), {0}), "");

  root.write("proc/cmdline", "BOOT_IMAGE=/vmlinuz root=/dev/sda1 quiet\n");
  EXPECT_FALSE(kernelIsolatesCpus(root.path()));
  root.write("proc/cmdline", "root=/dev/sda1 isolcpus=3 quiet\n");
  EXPECT_TRUE(kernelIsolatesCpus(root.path()));
  root.write("proc/cmdline", "root=/dev/sda1 nohz_full=2-3\n");
  EXPECT_TRUE(kernelIsolatesCpus(root.path()));
}

// The busiest process is the one that took the most CPU in between, among those on our CPUs
// first; ourselves and processes that took nothing are never named. A name may hold spaces
// and parentheses.
TEST(MachineLoad, TheBusiestProcessOnOurCpusIsNamed) {
  ProcRoot root;
  root.process(10, "idle thing", 500, 3);
  root.process(20, "sh", 100, 3);
  root.process(30, "busy (elsewhere)", 100, 0);
  root.process(40, "lumitakt", 100, 3);
  const auto before = processCpuTimes(root.path());
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before.at(30).name, "busy (elsewhere)");
  EXPECT_EQ(before.at(30).lastCpu, 0);
  root.process(20, "sh", 100 + 490, 3);
  root.process(30, "busy (elsewhere)", 100 + 1000, 0);
  root.process(40, "lumitakt", 100 + 1000, 3);
  root.process(50, "newcomer", 10, 3);
  const auto after = processCpuTimes(root.path());

  // Process 40 gained 1000 ticks but is passed as ourselves, and 30 gained as many on CPU 0,
  // outside the set. That leaves 20 with 490 ticks, a share of 0.49 at 100 ticks a second.
  const TopProcess top = topProcessBetween(before, after, 10.0, 40, {2, 3});
  EXPECT_EQ(top.pid, 20);
  EXPECT_EQ(top.name, "sh");
  EXPECT_NEAR(top.cpuShare, 490.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / 10.0, 1e-9);
  EXPECT_TRUE(top.onOurCpus);
  // Nothing last ran on CPU 1, so the choice falls back to all the others, where 1000 ticks beat
  // 490.
  const TopProcess elsewhere = topProcessBetween(before, after, 10.0, 40, {1});
  EXPECT_EQ(elsewhere.pid, 30);
  EXPECT_FALSE(elsewhere.onOurCpus);
  EXPECT_EQ(topProcessBetween(after, after, 10.0, 40, {3}).pid, 0);
}

}  // namespace
