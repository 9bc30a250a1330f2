// Busy processes that compete with the strobe for the CPU, as other programs do on a desktop:
// each spins in a loop of its own, optionally pinned to given CPUs. They are bounded in time
// (each ends itself after `maximumSeconds`, and dies with the benchmark) and ended by their
// own process ids when the load goes out of scope.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <string>
#include <vector>

class BusyLoad {
 public:
  // `cpus` empty: anywhere the scheduler likes.
  BusyLoad(int processes, const std::vector<int>& cpus, int maximumSeconds);
  ~BusyLoad();
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

  std::size_t running() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

// Pins the calling process to `cpus` for its lifetime, then restores what it had.
class CpuPinning {
 public:
  explicit CpuPinning(const std::vector<int>& cpus);
  ~CpuPinning();
  CpuPinning(const CpuPinning&) = delete;
  CpuPinning& operator=(const CpuPinning&) = delete;

  bool pinned() const { return pinned_; }

 private:
  cpu_set_t previous_{};
  bool pinned_ = false;
};

// The two highest-numbered CPUs this process may run on: a two-core laptop inside this machine.
std::vector<int> twoCpus();
