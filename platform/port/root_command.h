// How a remedy tells the user to run a command that needs root, in a form they can type: the
// command itself when they are root, after sudo where the system has it, else "as root: ..."
// (a system installed with a root password has no sudo, and after su - $USER is root's own,
// so the user is named).
#pragma once

#include <filesystem>
#include <string>

struct RootCommandPhrasing {
  bool runningAsRoot = false;
  bool sudoThere = false;
  std::string user;  // to name where $USER would not be theirs
};

// The machine under `root` (standing for "/"): sudo where Debian installs it; the user whose
// identity the process has.
RootCommandPhrasing rootCommandPhrasingAt(const std::filesystem::path& root, bool runningAsRoot);

// "sudo modprobe ppdev"; "modprobe ppdev" for root; "as root: modprobe ppdev" without sudo.
std::string rootCommand(const RootCommandPhrasing& phrasing, const std::string& command);

// "add your user to the lp group: sudo usermod -aG lp $USER, then log in again", or "(as root:
// usermod -aG lp NAME)" without sudo; "" for root, whom no group keeps out.
std::string joinGroupRemedy(const RootCommandPhrasing& phrasing, const std::string& group);

// How a user gets real-time priority: a limit that lets them have it, in a file of its own,
// "then log in again"; written through sudo tee (sudo does not reach a redirection), or as
// root with the user named. Root whom the kernel refuses has no such limit to raise: it lacks
// CAP_SYS_NICE, as in a container.
std::string realTimeRemedy(const RootCommandPhrasing& phrasing);
