/*
 * Reads small text files beneath a given root and treats a missing or empty one as having nothing
 * to say, so a lookup falls through to its next source or to an empty answer. Process load takes
 * two steps: processCpuTimes makes a snapshot before and another after the interval, and
 * topProcessBetween subtracts them. allowedCpus uses no root but asks the kernel, and its list has
 * the form that frequencyGovernor and topProcessBetween take.
 */
#include "measurement/machine_load.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool cpuInfoHasHypervisorFlag(const fs::path& root) {
  std::ifstream in(root / "proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("flags")) continue;
    // Splitting into words matches the flag whole, not as part of a longer one. Without a colon,
    // npos + 1 wraps to 0 and the whole line is read.
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string flag;
    while (words >> flag)
      if (flag == "hypervisor") return true;
  }
  return false;
}

// The firmware tables a hypervisor fills in: the vendor or product of the machine it makes.
std::string dmiVirtualMachine(const fs::path& root) {
  static constexpr std::array<std::string_view, 9> names = {
      "QEMU", "KVM",   "VMware",    "VirtualBox",     "innotek",
      "Xen",  "Bochs", "Parallels", "Virtual Machine"};
  for (const char* field : {"sys_vendor", "product_name"}) {
    const std::string value = firstLine(root / "sys/class/dmi/id" / field);
    // The name may stand anywhere in the field, in this exact case; the answer is the whole field,
    // not the name matched.
    for (std::string_view name : names)
      if (value.find(name) != std::string::npos) return value;
  }
  return "";
}

bool inList(const std::vector<int>& cpus, int cpu) {
  return std::find(cpus.begin(), cpus.end(), cpu) != cpus.end();
}

}  // namespace

std::string virtualMachineSign(const fs::path& root) {
  if (cpuInfoHasHypervisorFlag(root)) return "the CPU's hypervisor flag";
  if (const std::string dmi = dmiVirtualMachine(root); !dmi.empty()) return "DMI: " + dmi;
  // QEMU's arm64 `virt` board: no DMI without UEFI firmware, and no hypervisor flag.
  std::ifstream tree(root / "sys/firmware/devicetree/base/compatible");
  // The property is a run of strings separated by NUL bytes, so the whole file is read and
  // searched.
  std::string compatible((std::istreambuf_iterator<char>(tree)), std::istreambuf_iterator<char>());
  if (compatible.find("linux,dummy-virt") != std::string::npos)
    return "the device tree: linux,dummy-virt";
  if (const std::string xen = firstLine(root / "sys/hypervisor/type"); !xen.empty())
    return "sys/hypervisor: " + xen;
  return "";
}

std::string frequencyGovernor(const fs::path& root, const std::vector<int>& cpus) {
  for (int cpu : cpus) {
    const std::string governor =
        firstLine(root / "sys/devices/system/cpu" / ("cpu" + std::to_string(cpu)) /
                  "cpufreq/scaling_governor");
    if (!governor.empty()) return governor;
  }
  return "";
}

bool kernelIsolatesCpus(const fs::path& root) {
  std::istringstream words(firstLine(root / "proc/cmdline"));
  std::string word;
  // The = belongs to the prefix: isolcpus=2,3 counts, a bare isolcpus does not.
  while (words >> word)
    if (word.starts_with("isolcpus=") || word.starts_with("nohz_full=")) return true;
  return false;
}

std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  // Pid 0 stands for the calling thread; on failure the list comes back empty.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

// proc/PID/stat: "pid (comm) state ..." where comm may hold spaces and parentheses, so the
// fields are counted from the last ')': utime and stime are the 14th and 15th, the CPU the
// 39th.
std::map<int, ProcessCpu> processCpuTimes(const fs::path& root) {
  std::map<int, ProcessCpu> processes;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "proc", error)) {
    const std::string pidText = entry.path().filename().string();
    // Processes are the entries named by digits alone; others, such as self or meminfo, are passed
    // over.
    if (pidText.empty() || !std::all_of(pidText.begin(), pidText.end(), ::isdigit)) continue;
    const std::string stat = firstLine(entry.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    // A process that ended after it was listed gives an empty line, which has no parentheses and
    // is skipped here.
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    ProcessCpu process;
    process.name = stat.substr(open + 1, close - open - 1);
    // The first word after the ')' is the state, field 3, so the count starts there.
    for (int number = 3; fields >> field; ++number) {
      if (number == 14 || number == 15) process.ticks += std::atoll(field.c_str());
      if (number == 39) {
        process.lastCpu = std::atoi(field.c_str());
        break;
      }
    }
    processes[std::atoi(pidText.c_str())] = process;
  }
  return processes;
}

TopProcess topProcessBetween(const std::map<int, ProcessCpu>& before,
                             const std::map<int, ProcessCpu>& after, double seconds, int self,
                             const std::vector<int>& cpus) {
  TopProcess top;
  long long topTicks = 0;
  bool topOnOurCpus = false;
  for (const auto& [pid, process] : after) {
    if (pid == self) continue;
    const auto earlier = before.find(pid);
    // A process missing from the first snapshot counts with all its ticks. A pid reused in between
    // can give a negative difference, which is dropped below.
    const long long ticks = process.ticks - (earlier == before.end() ? 0 : earlier->second.ticks);
    if (ticks <= 0) continue;
    // With cpus {2}, 5 ticks last run on CPU 2 beat 900 on CPU 0. On equal ticks the lower pid
    // stays, since the map is ordered by pid.
    const bool onOurCpus = inList(cpus, process.lastCpu);
    // One that shares our CPUs beats any that does not.
    if (onOurCpus < topOnOurCpus || (onOurCpus == topOnOurCpus && ticks <= topTicks)) continue;
    top = {pid, process.name, 0, onOurCpus};
    topTicks = ticks;
    topOnOurCpus = onOurCpus;
  }
  // 50 ticks at 100 a second over 2 seconds give 0.25; a process with several busy threads can
  // pass 1.
  if (top.pid != 0 && seconds > 0)
    top.cpuShare =
        static_cast<double>(topTicks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
  return top;
}
