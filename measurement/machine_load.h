// What a machine says about the causes of late edges: whether it is a virtual machine, the CPU
// frequency governor, whether the kernel keeps CPUs free of other work, and which process took
// the most CPU while the check ran. Read from proc/ and sys/ under a root that stands for "/",
// so that tests can lay out a machine of their own.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// "" on bare metal; else what gave it away: "the CPU's hypervisor flag", "DMI: QEMU", "the
// device tree: linux,dummy-virt", "Xen".
std::string virtualMachineSign(const std::filesystem::path& root);

// The scaling governor of the first of `cpus` that has one; "" where none says.
std::string frequencyGovernor(const std::filesystem::path& root, const std::vector<int>& cpus);

// Whether the kernel's command line already sets CPUs apart (isolcpus= or nohz_full=).
bool kernelIsolatesCpus(const std::filesystem::path& root);

// The CPUs this thread may run on.
std::vector<int> allowedCpus();

struct ProcessCpu {
  std::string name;     // comm
  long long ticks = 0;  // user and system time, in clock ticks
  int lastCpu = -1;     // where it ran last
};

// Every process's CPU time so far, by pid.
std::map<int, ProcessCpu> processCpuTimes(const std::filesystem::path& root);

struct TopProcess {
  int pid = 0;  // 0: none took any CPU
  std::string name;
  double cpuShare = 0;     // of one CPU over the interval
  bool onOurCpus = false;  // it last ran on one of the CPUs asked about
};

// The process, other than `self`, that took the most CPU between the two snapshots, `seconds`
// apart; among those that last ran on one of `cpus`, where any did.
TopProcess topProcessBetween(const std::map<int, ProcessCpu>& before,
                             const std::map<int, ProcessCpu>& after, double seconds, int self,
                             const std::vector<int>& cpus);
