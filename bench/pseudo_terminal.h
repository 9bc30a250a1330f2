// A pseudo-terminal for the terminal front end to run on, its output read and thrown away
// by a thread so that the front end's writes never block.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class PseudoTerminal {
 public:
  PseudoTerminal(int rows, int columns);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ready() const { return terminal_ >= 0; }
  int fd() const { return terminal_; }  // the terminal side, for the front end
  const std::string& error() const { return error_; }

 private:
  void drain();

  int controller_ = -1;
  int terminal_ = -1;
  std::string error_;
  std::atomic<bool> stopping_{false};
  std::thread drainer_;
};
