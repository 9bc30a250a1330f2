// Signal handlers that keep the LED from being left lit: the port register keeps its last
// value when a process dies, so every way out writes 0 first.
#pragma once

// For the installed machine (installMachine comes first):
// - SIGTERM, SIGHUP, SIGINT, SIGQUIT: the port at 0 at once, then the orderly end at the next
//   keyboard poll with status 128 + signal, which restores the display as "I" does. A second
//   such signal does not wait: display restored from the handler, _exit(128 + signal).
// - SIGSEGV, SIGBUS, SIGFPE, SIGABRT: the port at 0, the display restored from the handler,
//   then the signal's default action (a core dump where enabled).
void installExitGuards();
