/*
 * Runs a program as a child for a set time and reads its peak memory from /proc while it is still
 * alive. The parent forks, the child gives up root and execs, and the parent polls for its end
 * without blocking. Outliving the run time is the good case: the figure is read before the first
 * signal, because it is gone once the process has ended.
 */
#include "bench/peak_memory.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace {

constexpr uid_t nobody = 65534;

double secondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

void sleepBriefly() {
  const timespec tenMilliseconds{0, 10'000'000};
  nanosleep(&tenMilliseconds, nullptr);
}

[[noreturn]] void execChild(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment) {
  const int devNull = open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
  }
  // Groups go first, then the gid, then the uid: once the uid is given up, the process may no
  // longer change the others. If one of them fails, the child ends with 126 instead of running the
  // program as root.
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
    _exit(126);
  for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  execv(arguments[0], arguments.data());
  // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from the
  // parent by fork.
  _exit(127);
}

// Waits up to `seconds` for the child to end; its exit status, or -1 while it still runs.
int awaitExit(pid_t child, double seconds) {
  const double deadline = secondsNow() + seconds;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (secondsNow() >= deadline) return -1;
    sleepBriefly();
  }
  // A child ended by SIGTERM, signal 15, gives 128 + 15 = 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

long peakMemoryKb(pid_t pid) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                : "/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

ChildMemory measureChildPeakMemory(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& environment, double runSeconds) {
  ChildMemory result;
  // Checked before the fork, so a missing program is reported with its reason and not as exit
  // status 127.
  if (access(argv.at(0).c_str(), X_OK) != 0) {
    result.error = argv[0] + ": " + std::strerror(errno);
    return result;
  }
  const pid_t child = fork();
  if (child < 0) {
    result.error = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (child == 0) execChild(argv, environment);

  result.exitStatus = awaitExit(child, runSeconds);
  if (result.exitStatus >= 0) {
    result.error =
        "ended by itself before it was measured, status " + std::to_string(result.exitStatus);
    return result;
  }
  result.peakKb = peakMemoryKb(child);
  kill(child, SIGTERM);
  result.exitStatus = awaitExit(child, 5.0);
  if (result.exitStatus < 0) {
    kill(child, SIGKILL);
    result.exitStatus = awaitExit(child, 5.0);
  }
  return result;
}
