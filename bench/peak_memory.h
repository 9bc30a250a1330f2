// Peak resident memory: of this process, and of a program run as a child.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// VmHWM of a process in kB, from /proc/<pid>/status (pid 0: this process); -1 if unreadable.
long peakMemoryKb(pid_t pid = 0);

struct ChildMemory {
  long peakKb = -1;     // the child's VmHWM after it ran for the time asked
  int exitStatus = -1;  // its exit status once told to end (128 + signal if it died of one)
  std::string error;    // why there is no figure, or ""
};

// Starts `argv` with `environment` added and its output thrown away, lets it run
// `runSeconds`, reads its VmHWM and then ends it with SIGTERM (SIGKILL if it lingers).
// VmHWM counts only what the program itself touched after exec; wait4's ru_maxrss would
// also count this benchmark's own pages, which the forked child held before exec. When this
// process is root the child runs as the user nobody, so a program that chooses its own
// parallel port can never take the real one.
ChildMemory measureChildPeakMemory(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& environment, double runSeconds);
