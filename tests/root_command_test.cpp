/*
 * Checks the advice worded for root, for a user with sudo and for one without, then the detection
 * that picks between them. The wording tests pass hand-built phrasings, so the machine's own user
 * and sudo don't matter. The detection test probes a scratch directory as it gains a sudo file.
 */
#include "platform/port/root_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(RootCommand, EachWayOfRunningACommandAsRoot) {
  struct Case {
    RootCommandPhrasing phrasing;
    std::string command, group;
  };
  // Root gets the bare command even with sudo present, and an empty group remedy. Without sudo the
  // user's name is spelled out, since $USER in a root shell would name root.
  const Case cases[] = {
      {{true, true, "root"}, "modprobe ppdev", ""},
      {{false, true, "strobe"},
       "sudo modprobe ppdev",
       "add your user to the lp group: sudo usermod -aG lp $USER, then log in again"},
      {{false, false, "strobe"},
       "as root: modprobe ppdev",
       "add your user to the lp group (as root: usermod -aG lp strobe), then log in again"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rootCommand(c.phrasing, "modprobe ppdev"), c.command);
    EXPECT_EQ(joinGroupRemedy(c.phrasing, "lp"), c.group) << c.command;
  }
}

// Each as it can be typed where it is read: sudo only where there is sudo.
TEST(RootCommand, TheRealTimeRemedyForEachWayOfBeingRoot) {
  EXPECT_EQ(realTimeRemedy({true, true, "root"}),
            "run it where root has CAP_SYS_NICE (outside this container)");
  // The write goes through tee because a plain > would be opened by the user's own shell, without
  // sudo's rights.
  EXPECT_EQ(realTimeRemedy({false, true, "strobe"}),
            "echo \"$USER - rtprio 20\" | sudo tee /etc/security/limits.d/lumitakt.conf, then log "
            "in again");
  EXPECT_EQ(realTimeRemedy({false, false, "strobe"}),
            "as root: echo \"strobe - rtprio 20\" > /etc/security/limits.d/lumitakt.conf, then "
            "log in again");
}

// sudo is looked for where Debian installs it, under the root given, and must be executable.
TEST(RootCommand, SudoIsThereOnlyAsAProgram) {
  // A writable array, as mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/lumitakt-sudo-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  EXPECT_FALSE(rootCommandPhrasingAt(root, false).sudoThere);
  fs::create_directories(root / "usr/bin");
  // The temporary stream closes at the end of this statement.
  std::ofstream(root / "usr/bin/sudo") << "#!/bin/sh\n";
  fs::permissions(root / "usr/bin/sudo", fs::perms(0644));
  EXPECT_FALSE(rootCommandPhrasingAt(root, false).sudoThere);  // no execute bit, for root too
  fs::permissions(root / "usr/bin/sudo", fs::perms(0755));
  const RootCommandPhrasing found = rootCommandPhrasingAt(root, true);
  EXPECT_TRUE(found.sudoThere);
  EXPECT_TRUE(found.runningAsRoot);
  EXPECT_FALSE(found.user.empty());
  fs::remove_all(root);
}

}  // namespace
