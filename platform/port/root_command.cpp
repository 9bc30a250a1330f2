/*
 * Turns what the machine offers into remedy text: rootCommandPhrasingAt does the probing, and the
 * other functions only build strings from its result.
 */
#include "platform/port/root_command.h"

#include <pwd.h>
#include <unistd.h>

RootCommandPhrasing rootCommandPhrasingAt(const std::filesystem::path& root, bool runningAsRoot) {
  const passwd* account = getpwuid(getuid());
  // "usr/bin/sudo" has no leading slash, since an absolute path would replace `root` in the join.
  return {runningAsRoot, access((root / "usr/bin/sudo").c_str(), X_OK) == 0,
          account ? account->pw_name : "USER"};
}

std::string rootCommand(const RootCommandPhrasing& phrasing, const std::string& command) {
  if (phrasing.runningAsRoot) return command;
  return (phrasing.sudoThere ? "sudo " : "as root: ") + command;
}

std::string joinGroupRemedy(const RootCommandPhrasing& phrasing, const std::string& group) {
  if (phrasing.runningAsRoot) return "";
  const std::string who = phrasing.sudoThere ? "$USER" : phrasing.user;
  const std::string command = rootCommand(phrasing, "usermod -aG " + group + " " + who);
  // Without sudo the command already begins with "as root: ", so parentheses set it off instead of
  // a second colon.
  return "add your user to the " + group + " group" +
         (phrasing.sudoThere ? ": " + command : " (" + command + ")") + ", then log in again";
}

std::string realTimeRemedy(const RootCommandPhrasing& phrasing) {
  if (phrasing.runningAsRoot) return "run it where root has CAP_SYS_NICE (outside this container)";
  const std::string limits = "/etc/security/limits.d/lumitakt.conf";
  // Double quotes let the user's own shell expand $USER before tee writes the line as root.
  if (phrasing.sudoThere)
    return "echo \"$USER - rtprio 20\" | sudo tee " + limits + ", then log in again";
  return rootCommand(phrasing, "echo \"" + phrasing.user + " - rtprio 20\" > " + limits) +
         ", then log in again";
}
