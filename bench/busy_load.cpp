/*
 * Forks children that burn CPU time until they are killed, and narrows the CPU affinity of the
 * calling process for a while. Both classes work by scope: the constructor starts or pins, the
 * destructor ends the children or puts the old mask back. twoCpus() yields a list that either
 * constructor takes.
 */
#include "bench/busy_load.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

cpu_set_t cpuSet(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  return set;
}

[[noreturn]] void spinForever(const std::vector<int>& cpus, int maximumSeconds) {
  // Gone with the benchmark, and gone by itself should nobody end it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  alarm(static_cast<unsigned>(maximumSeconds));
  if (!cpus.empty()) {
    const cpu_set_t set = cpuSet(cpus);
    sched_setaffinity(0, sizeof set, &set);
  }
  // volatile forces a real load and store each time round, so the loop is not optimised away.
  volatile unsigned long long spins = 0;
  for (;;) spins = spins + 1;
}

}  // namespace

BusyLoad::BusyLoad(int processes, const std::vector<int>& cpus, int maximumSeconds) {
  for (int i = 0; i < processes; ++i) {
    const pid_t child = fork();
    if (child == 0) spinForever(cpus, maximumSeconds);
    // A failed fork (-1) is passed over, so running() can be below `processes`.
    if (child > 0) children_.push_back(child);
  }
}

BusyLoad::~BusyLoad() {
  // All are killed before the first wait, so none spins on while another is reaped.
  for (pid_t child : children_) kill(child, SIGKILL);
  for (pid_t child : children_) waitpid(child, nullptr, 0);
}

CpuPinning::CpuPinning(const std::vector<int>& cpus) {
  sched_getaffinity(0, sizeof previous_, &previous_);
  const cpu_set_t set = cpuSet(cpus);
  pinned_ = sched_setaffinity(0, sizeof set, &set) == 0;
}

CpuPinning::~CpuPinning() {
  if (pinned_) sched_setaffinity(0, sizeof previous_, &previous_);
}

std::vector<int> twoCpus() {
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  // Counts down but inserts at the front, so the list ascends: CPUs 0 to 7 give {6, 7}.
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && cpus.size() < 2; --cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.insert(cpus.begin(), cpu);
  return cpus;
}
