// The lumitakt-headless tool as its users run it: a separate process, files on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string tool = LUMITAKT_BINARY_DIR "/tools/lumitakt-headless";

struct Outcome {
  int status = -1;
  std::string errorOutput;
};

std::string fileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream input(text);
  for (std::string line; std::getline(input, line);) result.push_back(line);
  return result;
}

// The number after "name": in one JSON line, or the string for "text".
std::string jsonField(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t start = line.find(key);
  if (start == std::string::npos) return "<missing>";
  const std::size_t value = start + key.size();
  if (line[value] == '"') return line.substr(value + 1, line.find('"', value + 1) - value - 1);
  return line.substr(value, line.find_first_of(",}", value) - value);
}

class HeadlessDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lumitakt-headless-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
  }
  void TearDown() override { fs::remove_all(directory); }

  // Runs the tool with `arguments`, its standard error kept, its exit status returned.
  Outcome runTool(const std::vector<std::string>& arguments) {
    return finishTool(startTool(arguments));
  }

  // Starts the tool; its standard error goes to a file beside the test's directory. In a
  // process group of its own, whose parent (this test) is outside it, the group is never
  // orphaned, so the kernel does not discard a stop however the test itself was started.
  pid_t startTool(const std::vector<std::string>& arguments, bool groupOfItsOwn = false) {
    const pid_t child = fork();
    if (child == 0) {
      if (groupOfItsOwn) setpgid(0, 0);
      const int errorFile = open(errorPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int nothing = open("/dev/null", O_RDWR);
      dup2(errorFile, STDERR_FILENO);
      dup2(nothing, STDOUT_FILENO);
      dup2(nothing, STDIN_FILENO);
      std::vector<char*> argv{const_cast<char*>(tool.c_str())};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      _exit(127);
    }
    return child;
  }

  Outcome finishTool(pid_t child) {
    Outcome outcome;
    int status = 0;
    waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.errorOutput = fileText(errorPath());
    fs::remove(errorPath());
    return outcome;
  }

  // Whether the --state file `name`, written under a temporary name while the run lasts,
  // holds `text` yet.
  bool stateSoFarHas(const std::string& name, const std::string& text) const {
    for (const auto& entry : fs::directory_iterator(directory))
      if (entry.path().filename().string().starts_with("." + name + ".") &&
          fileText(entry.path()).find(text) != std::string::npos)
        return true;
    return false;
  }

  // Outside the directory, which the tests expect to hold their files alone.
  fs::path errorPath() const { return directory.string() + ".stderr"; }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string path(const std::string& name) const { return (directory / name).string(); }

  // The first line the tool wrote under the temporary name beside the file `name`, once it is
  // there (waiting up to 10 s): the run has begun. "" when it never came.
  std::string firstTemporaryLine(const std::string& name) const {
    for (int wait = 0; wait < 1000; ++wait, usleep(10'000)) {
      for (const auto& entry : fs::directory_iterator(directory)) {
        if (!entry.path().filename().string().starts_with("." + name + ".")) continue;
        const std::string text = fileText(entry.path());
        if (text.find('\n') != std::string::npos) return text.substr(0, text.find('\n'));
      }
    }
    return "";
  }

  fs::path directory;
};

// The PNG's pixels as RGB, after checking it is 640 x 480.
std::vector<std::uint8_t> readRgbPng(const std::string& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (image.width != 640 || image.height != 480 ||
      !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    pixels.clear();
  return pixels;
}

TEST_F(HeadlessDriver, EscThenIExitsZeroLeavingTheScreenCleared) {
  const Outcome outcome =
      runTool({"--calibration-seconds", "1.5", "--keys", "Esc I", "--screenshot", path("end.png")});
  EXPECT_EQ(outcome.status, 0) << outcome.errorOutput;
  const std::vector<std::uint8_t> pixels = readRgbPng(path("end.png"));
  ASSERT_EQ(pixels.size(), 640u * 480u * 3u);
  std::size_t lit = 0;
  for (const std::uint8_t component : pixels) lit += component != 0;
  EXPECT_EQ(lit, 0u);
}

TEST_F(HeadlessDriver, ScreenshotOfTheStrobeScreenShowsItsColours) {
  const Outcome outcome = runTool(
      {"--calibration-seconds", "1.5", "--keys", "Right", "--screenshot", path("strobe.png")});
  EXPECT_EQ(outcome.status, 0) << outcome.errorOutput;
  const std::vector<std::uint8_t> pixels = readRgbPng(path("strobe.png"));
  ASSERT_EQ(pixels.size(), 640u * 480u * 3u);
  const auto rgb = [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 640 + x) * 3;
    return (pixels[at] << 16) | (pixels[at + 1] << 8) | pixels[at + 2];
  };
  // 15 %: red from x 1 to 95, black from 96, the dark grey outline around.
  EXPECT_EQ(rgb(1, 355), 0xAA0000);
  EXPECT_EQ(rgb(95, 355), 0xAA0000);
  EXPECT_EQ(rgb(96, 355), 0x000000);
  EXPECT_EQ(rgb(0, 355), 0x555555);
  EXPECT_EQ(rgb(320, 349), 0x555555);
  // The big 5's top bar: grid row 11, columns 18-23, in yellow.
  EXPECT_EQ(rgb(8 * 17 + 3, 16 * 10 + 8), 0xFFFF55);
}

TEST_F(HeadlessDriver, UnknownKeyNameRunsNothingAndWritesNothing) {
  const Outcome outcome = runTool({"--keys", "Up Foo", "--screenshot", path("shot.png"), "--state",
                                   path("state.jsonl"), "--trace", path("t.vcd")});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.errorOutput.find("\"Foo\""), std::string::npos) << outcome.errorOutput;
  EXPECT_TRUE(fs::is_empty(directory));
}

TEST_F(HeadlessDriver, BadCommandLinesAreUsageErrors) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"--frobnicate"},
      {"--keys"},
      {"--calibration-seconds", "soon"},
      {"--calibration-seconds", "-1"},
      {"--calibration-seconds", "1.5s"},
      {"--calibration-seconds", "nan"},
      {"--calibration-seconds", "1e308"},   // no single holds it
      {"--calibration-seconds", "1e-320"},  // below the smallest positive single
      {"--calibration-seconds", "1e-45"},   // so is this, though it rounds to that single
      {"--calibration-seconds", "1e-400"},  // which strtod underflows to 0
      {"--calibration-seconds", "0x1p-1100"},
      {"--keys", "wait:99999999999999"},
      {"--version", "--frobnicate"},
      {"--screenshot", ""},
      {"--state", "a", "--trace", "a"},  // two outputs into one file
      {"--trace-buffer", "0"},
      {"--trace-buffer", "-1"},
      {"--trace-buffer", "1e3"},
      {"--trace-buffer", "16777217"},
      {"--trace-buffer", "99999999999999999999"},
  };
  for (const auto& arguments : commandLines) {
    const Outcome outcome = runTool(arguments);
    EXPECT_EQ(outcome.status, 2) << arguments[0];
    EXPECT_NE(outcome.errorOutput.find("usage: lumitakt-headless"), std::string::npos);
  }
}

// Too small for a single, a calibration time is refused by name, however strtod takes it.
TEST_F(HeadlessDriver, ACalibrationTimeBelowTheSmallestSingleIsRefusedAsSuch) {
  for (const char* seconds : {"1e-45", "1e-320", "1e-400", "7e-46"}) {
    const Outcome outcome = runTool({"--calibration-seconds", seconds, "--keys", "Esc I"});
    EXPECT_EQ(outcome.status, 2) << seconds;
    EXPECT_NE(outcome.errorOutput.find(std::string("--calibration-seconds ") + seconds +
                                       " is below a single's smallest positive value (1.4e-45)"),
              std::string::npos)
        << outcome.errorOutput;
  }
}

// The largest the refusal names is taken, though above the largest single as written: it
// rounds to that single. What rounds to infinity is refused, naming that bound.
// Its pass lasts ages, so the first flash lasts for as long as the program runs: the test ends
// it by a signal once the state shows the single, and the signal cuts the wait short.
// Taken, and the flashes keep the rate shown whatever counts it makes, so the run ends.
TEST_F(HeadlessDriver, TheLargestCalibrationTimeTheRefusalNamesIsTaken) {
  const Outcome taken = runTool(
      {"--calibration-seconds", "3.40282347e+38", "--keys", "Esc I", "--state", path("s.jsonl")});
  EXPECT_EQ(taken.status, 0) << taken.errorOutput;
  const std::vector<std::string> states = lines(fileText(path("s.jsonl")));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(jsonField(states.front(), "calibrationSeconds"), "3.40282347e+38") << states.front();
  const Outcome refused = runTool({"--calibration-seconds", "3.4028236e38", "--keys", "Esc I"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errorOutput.find("--calibration-seconds 3.4028236e38 does not fit a single "
                                     "(at most 3.40282347e+38)"),
            std::string::npos)
      << refused.errorOutput;
}

// The smallest that --help gives runs: its loop counts are as large as they go, and the
// flashes keep the rate shown all the same: the keys are answered, and the run ends when the
// script does.
TEST_F(HeadlessDriver, TheSmallestCalibrationTimeIsTakenAndRuns) {
  const Outcome outcome = runTool(
      {"--calibration-seconds", "1.4e-45", "--keys", "Up wait:200", "--state", path("s.jsonl")});
  EXPECT_EQ(outcome.status, 0) << outcome.errorOutput;
  const std::vector<std::string> states = lines(fileText(path("s.jsonl")));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(jsonField(states[0], "calibrationSeconds"), "1.40129846e-45");
  EXPECT_EQ(jsonField(states[1], "frequency"), "50.0999985");
}

TEST_F(HeadlessDriver, HelpAndVersionGoToStandardOutputWithStatusZero) {
  for (const char* option : {"--help", "--version"}) {
    const int output = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t child = fork();
    if (child == 0) {
      dup2(output, STDOUT_FILENO);
      execl(tool.c_str(), tool.c_str(), option, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(output);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << option;
    const std::string text = fileText(path("out"));
    if (std::string(option) == "--help") {
      EXPECT_TRUE(text.starts_with("usage: lumitakt-headless ")) << text;
    } else {
      EXPECT_EQ(text, "lumitakt-headless " LUMITAKT_VERSION "\n");
    }
  }
}

TEST_F(HeadlessDriver, AFileThatCannotBeWrittenIsNamedAndCostsNoRun) {
  const std::string unwritable = path("no-such-directory/shot.png");
  fs::create_directory(directory / "kept");
  std::ofstream(directory / "kept" / "state.jsonl") << "earlier\n";
  const Outcome outcome = runTool({"--state", path("kept/state.jsonl"), "--trace", path("new.vcd"),
                                   "--screenshot", unwritable});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.errorOutput.find(unwritable), std::string::npos) << outcome.errorOutput;
  EXPECT_EQ(fileText(directory / "kept" / "state.jsonl"), "earlier\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"kept"});
  EXPECT_EQ(fs::directory_iterator(directory / "kept")->path().filename(), "state.jsonl");
  // Named once, as the failure happened.
  const std::string named = "cannot write " + unwritable + ": No such file or directory\n";
  EXPECT_EQ(outcome.errorOutput, "lumitakt-headless: " + named) << outcome.errorOutput;
}

TEST_F(HeadlessDriver, TwoOutputsNamingOneFileAreRefusedBeforeAnythingIsWritten) {
  fs::create_directory(directory / "sub");
  for (const auto& [state, trace] :
       {std::pair{path("one"), path("one")}, std::pair{path("one"), path("sub/../one")},
        std::pair{path("one"), path("./one")}}) {
    const Outcome outcome = runTool({"--keys", "Esc I", "--state", state, "--trace", trace});
    EXPECT_EQ(outcome.status, 2) << trace;
    EXPECT_NE(outcome.errorOutput.find("--state and --trace name the same file"), std::string::npos)
        << outcome.errorOutput;
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"sub"});
}

// A failed write is reported as it happens, once, and the run's status says so.
TEST_F(HeadlessDriver, AWriteThatFailsMidRunIsNamedOnceAndGivesStatusTwo) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const Outcome outcome =
      runTool({"--calibration-seconds", "1.5", "--keys", "Up Up Up Esc I", "--state", "/dev/full"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.errorOutput,
            "lumitakt-headless: cannot write /dev/full: No space left on device\n");
}

// Pipes and devices are written as streams: a process substitution's /dev/fd/N, /dev/null.
TEST_F(HeadlessDriver, PipesAndDevicesAreWrittenAsStreams) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const std::string pipePath = "/dev/fd/" + std::to_string(pipeFds[1]);
  const Outcome outcome = runTool({"--calibration-seconds", "1.5", "--keys", "Up Esc I", "--state",
                                   pipePath, "--trace", "/dev/null"});
  close(pipeFds[1]);
  EXPECT_EQ(outcome.status, 0) << outcome.errorOutput;
  std::string piped;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    piped.append(buffer, static_cast<std::size_t>(got));
  close(pipeFds[0]);
  const std::vector<std::string> shown = lines(piped);
  ASSERT_EQ(shown.size(), 2u) << piped;  // at the start and after Up
  EXPECT_EQ(jsonField(shown[1], "text"), "  50,1 Hz");
  EXPECT_TRUE(fs::is_empty(directory));
}

// Standard output and error, and /dev/fd/N, are written through the descriptor the tool got:
// its file's offset is shared with the shell, so what the shell writes before and after
// stays around the tool's lines, none of it written over.
TEST_F(HeadlessDriver, StandardOutputAndInheritedDescriptorsAreWrittenWhereTheyStand) {
  const std::string run = tool + " --calibration-seconds 1.5 --keys Up --state ";
  const std::string script =
      "cd '" + directory.string() + "' && ( echo header; " + run +
      "/dev/stdout; echo footer ) >out" + " && ( echo header >&2; " + run +
      "/dev/stderr; echo footer >&2 ) 2>err" + " && exec 3>fd3 && echo header >&3 && " + run +
      "/dev/fd/3 && echo footer >&3" + " && exec 4>proc4 && echo header >&4 && " + run +
      "/proc/self/fd/4 && echo footer >&4";
  ASSERT_EQ(std::system(("bash -c \"" + script + "\"").c_str()), 0);
  for (const char* name : {"out", "err", "fd3", "proc4"}) {
    const std::vector<std::string> written = lines(fileText(directory / name));
    ASSERT_EQ(written.size(), 4u) << name << ": " << fileText(directory / name);
    EXPECT_EQ(written[0], "header") << name;
    EXPECT_EQ(jsonField(written[1], "text"), "  50,0 Hz") << name;
    EXPECT_EQ(jsonField(written[2], "text"), "  50,1 Hz") << name;
    EXPECT_EQ(written[3], "footer") << name;
  }
  const Outcome closed = runTool({"--keys", "Esc I", "--state", "/dev/fd/9"});
  EXPECT_EQ(closed.status, 2);
  EXPECT_EQ(closed.errorOutput, "lumitakt-headless: cannot write /dev/fd/9: Bad file descriptor\n");
}

// Runs `script` in bash in the test's directory, with TOOL for the tool: its exit status.
int runShell(const fs::path& directory, std::string script) {
  for (std::size_t at; (at = script.find("TOOL")) != std::string::npos;)
    script.replace(at, 4, "'" + tool + "'");
  const std::string command = "cd '" + directory.string() + "' && " + script;
  const int status = std::system(("bash -c \"" + command + "\"").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard output however it is spelt, through a link too, is the descriptor: a log it is
// appended to keeps what it held (a link followed to the file behind it once replaced it),
// and a pipe is written to (once "No such file or directory").
TEST_F(HeadlessDriver, EverySpellingOfStandardOutputIsWrittenThroughTheDescriptor) {
  fs::create_symlink("/dev/stdout", path("to-stdout"));
  fs::create_symlink("to-stdout", path("to-link"));
  for (const std::string& spelling :
       std::vector<std::string>{"/dev/./stdout", "//dev/stdout", "/dev/fd/../fd/1",
                                path("to-stdout"), path("to-link")}) {
    const std::string run = "TOOL --calibration-seconds 1.5 --keys Up --state " + spelling;
    ASSERT_EQ(
        runShell(directory, "echo earlier >log && " + run + " >>log && " + run + " | cat >piped"),
        0)
        << spelling;
    const std::vector<std::string> logged = lines(fileText(path("log")));
    ASSERT_EQ(logged.size(), 3u) << spelling << ": " << fileText(path("log"));
    EXPECT_EQ(logged[0], "earlier") << spelling;
    EXPECT_EQ(jsonField(logged[2], "text"), "  50,1 Hz") << spelling;
    EXPECT_EQ(lines(fileText(path("piped"))).size(), 2u) << spelling;
  }
  EXPECT_TRUE(fs::is_symlink(path("to-stdout")));
  EXPECT_EQ(entries(), (std::vector<std::string>{"log", "piped", "to-link", "to-stdout"}));
}

// A descriptor the tool did not inherit is refused before anything is opened: else the first
// file the tool made for itself would take its number, and get that output too.
TEST_F(HeadlessDriver, ADescriptorNotInheritedIsRefusedBeforeAnythingIsOpened) {
  struct Case {
    std::string options, named;
  };
  const Case cases[] = {{"--state s.json --trace /dev/fd/3 3>&-", "/dev/fd/3"},
                        {"--screenshot p.png --state /proc/self/fd/3 3>&-", "/proc/self/fd/3"},
                        {"--state s.json --trace /dev/stdout >&-", "/dev/stdout"}};
  for (const Case& c : cases) {
    EXPECT_EQ(runShell(directory, "TOOL --keys 'Esc I' " + c.options + " 2>err"), 2) << c.options;
    EXPECT_EQ(fileText(path("err")),
              "lumitakt-headless: cannot write " + c.named + ": Bad file descriptor\n")
        << c.options;
    EXPECT_EQ(entries(), std::vector<std::string>{"err"}) << c.options;
    for (const char* output : {"s.json", "p.png"}) fs::remove(path(output));
  }
}

// Only a whole number names a descriptor: /dev/fd/1x is a file that cannot be made there, and
// standard output gets nothing.
TEST_F(HeadlessDriver, OnlyAWholeNumberNamesADescriptor) {
  EXPECT_EQ(runShell(directory, "TOOL --keys 'Esc I' --state /dev/fd/1x >out 2>err"), 2);
  EXPECT_EQ(fileText(path("out")), "");
  EXPECT_TRUE(fileText(path("err")).starts_with("lumitakt-headless: cannot write /dev/fd/1x: "))
      << fileText(path("err"));
}

// A file replaced keeps its mode; a symbolic link stays a link, and the file it leads to is
// the one replaced, or made when the link dangles; a loop of links is refused.
TEST_F(HeadlessDriver, AReplacedFileKeepsItsModeAndALinkKeepsPointingToIt) {
  std::ofstream(path("kept.jsonl")) << "earlier\n";
  fs::permissions(path("kept.jsonl"), fs::perms(0640));
  std::ofstream(path("real.vcd")) << "earlier\n";
  fs::create_symlink("real.vcd", path("link.vcd"));
  fs::create_symlink("made.png", path("dangling.png"));
  const Outcome outcome =
      runTool({"--calibration-seconds", "1.5", "--keys", "Up", "--state", path("kept.jsonl"),
               "--trace", path("link.vcd"), "--screenshot", path("dangling.png")});
  EXPECT_EQ(outcome.status, 0) << outcome.errorOutput;
  EXPECT_EQ(fs::status(path("kept.jsonl")).permissions(), fs::perms(0640));
  EXPECT_EQ(lines(fileText(path("kept.jsonl"))).size(), 2u);
  EXPECT_TRUE(fs::is_symlink(path("link.vcd")));
  EXPECT_TRUE(fileText(path("real.vcd")).starts_with("$version")) << fileText(path("real.vcd"));
  EXPECT_TRUE(fs::is_symlink(path("dangling.png")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("made.png"))));
  EXPECT_EQ(readRgbPng(path("made.png")).size(), 640u * 480u * 3u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"dangling.png", "kept.jsonl", "link.vcd",
                                                 "made.png", "real.vcd"}));

  // Link to link to file: the file replaced, both links kept.
  fs::create_symlink("link.vcd", path("chain.vcd"));
  const Outcome chained = runTool({"--keys", "Esc I", "--trace", path("chain.vcd")});
  EXPECT_EQ(chained.status, 0) << chained.errorOutput;
  EXPECT_TRUE(fs::is_symlink(path("chain.vcd")));
  EXPECT_TRUE(fs::is_symlink(path("link.vcd")));
  EXPECT_EQ(fs::read_symlink(path("chain.vcd")), "link.vcd");
  EXPECT_TRUE(fileText(path("real.vcd")).starts_with("$version")) << fileText(path("real.vcd"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"chain.vcd", "dangling.png", "kept.jsonl",
                                                 "link.vcd", "made.png", "real.vcd"}));

  fs::create_symlink("loop-b", path("loop-a"));
  fs::create_symlink("loop-a", path("loop-b"));
  const Outcome looping = runTool({"--keys", "Esc I", "--state", path("loop-a")});
  EXPECT_EQ(looping.status, 2);
  EXPECT_NE(looping.errorOutput.find("Too many levels of symbolic links"), std::string::npos)
      << looping.errorOutput;
  EXPECT_TRUE(fs::is_symlink(path("loop-a")));
}

// A link that dangles towards another output's file names that file too.
TEST_F(HeadlessDriver, ADanglingLinkToAnotherOutputsFileIsTheSameFile) {
  fs::create_symlink("z", path("zlink"));
  const Outcome outcome =
      runTool({"--keys", "Esc I", "--state", path("z"), "--trace", path("zlink")});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.errorOutput.find("--state and --trace name the same file"), std::string::npos)
      << outcome.errorOutput;
  EXPECT_EQ(entries(), std::vector<std::string>{"zlink"});
  EXPECT_TRUE(fs::is_symlink(path("zlink")));
}

// Opening a FIFO waits for its reader; a SIGTERM meanwhile ends the run as it ends any run.
TEST_F(HeadlessDriver, ASignalWhileAFifoWaitsForItsReaderEndsTheRunWithItsStatus) {
  ASSERT_EQ(mkfifo(path("fifo.vcd").c_str(), 0600), 0);
  const pid_t child = startTool({"--keys", "Esc I", "--trace", path("fifo.vcd")});
  // The tool is waiting in open once the FIFO is all that stops it; give it the moment to get
  // there, which the outcome does not depend on: a signal before the open ends it alike.
  usleep(200'000);
  kill(child, SIGTERM);
  const Outcome outcome = finishTool(child);
  EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.errorOutput;
  EXPECT_EQ(outcome.errorOutput, "");
}

// Files that were there before are replaced only by whole ones: a run cut short by a second
// signal leaves them as they were, no temporary file beside them, and says so in its status.
// A target that was not there is still not there.
TEST_F(HeadlessDriver, ASecondSignalMidRunLeavesEveryFileAsItWasWithStatusThree) {
  const auto cutShort = [&](const std::string& state, const std::string& trace) {
    const pid_t child = startTool({"--calibration-seconds", "1.5", "--keys", "wait:600000",
                                   "--state", path(state), "--trace", path(trace)});
    // Running once its state, under a temporary name, has the first redraw's line.
    EXPECT_NE(firstTemporaryLine(state), "") << "the run never began";
    // Two kinds, as two of one kind sent at once arrive as one; the 20 ms period at 50 Hz
    // leaves no poll between them.
    kill(child, SIGTERM);
    kill(child, SIGHUP);
    const Outcome outcome = finishTool(child);
    EXPECT_EQ(outcome.status, 3) << outcome.errorOutput;
  };
  std::ofstream(path("state.jsonl")) << "earlier state\n";
  std::ofstream(path("d0.vcd")) << "earlier trace\n";
  cutShort("state.jsonl", "d0.vcd");
  EXPECT_EQ(fileText(path("state.jsonl")), "earlier state\n");
  EXPECT_EQ(fileText(path("d0.vcd")), "earlier trace\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"d0.vcd", "state.jsonl"}));
  cutShort("new.jsonl", "new.vcd");
  EXPECT_EQ(entries(), (std::vector<std::string>{"d0.vcd", "state.jsonl"}));
}

TEST_F(HeadlessDriver, CalibrationOfZeroSecondsEndsWithDivisionByZeroAndStatusOne) {
  const Outcome outcome =
      runTool({"--calibration-seconds", "0", "--keys", "Up", "--state", path("state.jsonl")});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.errorOutput.find("Division by zero"), std::string::npos);
  EXPECT_EQ(fileText(path("state.jsonl")), "");  // no strobe screen was ever drawn
}

TEST_F(HeadlessDriver, StateHasOneLinePerRedrawWithValuesThatReadBackExactly) {
  const Outcome outcome = runTool(
      {"--calibration-seconds", "1.5", "--keys", "Up Right Esc I", "--state", path("state.jsonl")});
  EXPECT_EQ(outcome.status, 0) << outcome.errorOutput;
  const std::vector<std::string> shown = lines(fileText(path("state.jsonl")));
  ASSERT_EQ(shown.size(), 3u);  // at the start, after Up, after Right; Esc ends the run
  const struct {
    float frequency;
    const char* dutySteps;
    const char* periodLoops;
    float onLoops;
    const char* offLoops;
    const char* text;
  } expected[] = {
      {50.0f, "2", "4000", 400.0f, "3600", "  50,0 Hz"},
      {50.1f, "2", "3992", 399.2f, "3593", "  50,1 Hz"},
      {50.1f, "3", "3992", 598.8f, "3393", "  50,1 Hz"},
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::string& line = shown[i];
    SCOPED_TRACE(line);
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    EXPECT_EQ(std::strtof(jsonField(line, "frequency").c_str(), nullptr), expected[i].frequency);
    EXPECT_EQ(jsonField(line, "dutySteps"), expected[i].dutySteps);
    EXPECT_EQ(jsonField(line, "calibrationSeconds"), "1.5");
    EXPECT_EQ(jsonField(line, "periodLoops"), expected[i].periodLoops);
    EXPECT_EQ(std::strtof(jsonField(line, "onLoops").c_str(), nullptr), expected[i].onLoops);
    EXPECT_EQ(jsonField(line, "offLoops"), expected[i].offLoops);
    EXPECT_EQ(jsonField(line, "text"), expected[i].text);
  }

  // More than six significant digits, which a shorter format would round to another single.
  ASSERT_EQ(runTool({"--calibration-seconds", "0.0487", "--keys", "Right Esc I", "--state",
                     path("fine.jsonl")})
                .status,
            0);
  const std::vector<std::string> fine = lines(fileText(path("fine.jsonl")));
  ASSERT_EQ(fine.size(), 2u);
  EXPECT_EQ(std::strtof(jsonField(fine[0], "calibrationSeconds").c_str(), nullptr), 0.0487f);
  EXPECT_EQ(jsonField(fine[1], "periodLoops"), "123203");
  EXPECT_EQ(std::strtof(jsonField(fine[1], "onLoops").c_str(), nullptr), 18480.44921875f)
      << fine[1];
}

TEST_F(HeadlessDriver, TraceIsAValueChangeDumpOfD0EndingLow) {
  const Outcome outcome =
      runTool({"--calibration-seconds", "1.5", "--keys", "F5 wait:50", "--trace", path("d0.vcd")});
  EXPECT_EQ(outcome.status, 0) << outcome.errorOutput;
  const std::vector<std::string> dump = lines(fileText(path("d0.vcd")));
  const std::vector<std::string> header = {"$version lumitakt-headless $end",
                                           "$comment D0 of the emulated parallel port $end",
                                           "$timescale 1 ns $end",
                                           "$scope module lumitakt $end",
                                           "$var wire 1 ! D0 $end",
                                           "$upscope $end",
                                           "$enddefinitions $end",
                                           "#0",
                                           "$dumpvars",
                                           "0!",
                                           "$end"};
  ASSERT_GT(dump.size(), header.size());
  EXPECT_EQ(std::vector<std::string>(dump.begin(), dump.begin() + header.size()), header);

  // Then strictly later times, each with the value D0 changed to, alternating from 0.
  long long lastTime = 0;
  char lastValue = '0';
  int rises = 0;
  for (std::size_t i = header.size(); i < dump.size(); ++i) {
    const std::string& line = dump[i];
    ASSERT_EQ(line[0], '#') << "line " << i << ": " << line;
    const long long time = std::stoll(line.substr(1));
    EXPECT_GT(time, lastTime) << "line " << i;
    lastTime = time;
    if (i + 1 == dump.size()) break;  // the closing time
    const std::string& change = dump[++i];
    ASSERT_EQ(change.size(), 2u) << "line " << i;
    EXPECT_EQ(change[1], '!');
    EXPECT_NE(change[0], lastValue) << "line " << i;
    lastValue = change[0];
    rises += lastValue == '1';
  }
  EXPECT_EQ(lastValue, '0');
  // 50 Hz for one period, then 500 Hz for at least 50 ms.
  EXPECT_GE(rises, 2);
}

// A run of many times more edges than the writer takes at a time: the trace has all of them,
// in order, each period whole.
TEST_F(HeadlessDriver, ALongTraceHasEveryEdgeInOrder) {
  // Three seconds at 500 Hz: some three thousand edges, each in its place.
  const Outcome outcome = runTool({"--keys", "F5 wait:3000", "--trace", path("d0.vcd")});
  ASSERT_EQ(outcome.status, 0) << outcome.errorOutput;
  const std::vector<std::string> dump = lines(fileText(path("d0.vcd")));
  std::size_t at = 0;
  while (at < dump.size() && dump[at] != "$end") ++at;  // the header and the starting value
  ASSERT_LT(at, dump.size());
  long long lastTime = 0;
  char level = '0';
  std::size_t edges = 0;
  for (++at; at + 1 < dump.size(); at += 2) {
    ASSERT_EQ(dump[at][0], '#') << at;
    const long long time = std::stoll(dump[at].substr(1));
    ASSERT_GT(time, lastTime) << at;
    ASSERT_EQ(dump[at + 1], std::string(1, level == '0' ? '1' : '0') + "!") << at;
    level = dump[at + 1][0];
    lastTime = time;
    ++edges;
  }
  EXPECT_EQ(level, '0');
  EXPECT_EQ(at + 1, dump.size());  // the closing time last
  EXPECT_GT(edges, 2500u);
}

// Room for one edge, at 500 Hz, while the writer takes the trace every few tens of
// milliseconds: edges are lost, and the run says how many, with status 1; the file holds what
// was kept.
TEST_F(HeadlessDriver, ATraceThatOutgrowsItsBufferEndsTheRunWithStatusOne) {
  const Outcome outcome = runTool({"--calibration-seconds", "1.5", "--keys", "F5 wait:500",
                                   "--trace", path("d0.vcd"), "--trace-buffer", "1"});
  EXPECT_EQ(outcome.status, 1) << outcome.errorOutput;
  const std::string said = "lumitakt-headless: the trace lost ";
  ASSERT_TRUE(outcome.errorOutput.starts_with(said)) << outcome.errorOutput;
  // At 500 Hz, far more than the one edge the ring holds between two of the writer's looks.
  EXPECT_GT(std::stoll(outcome.errorOutput.substr(said.size())), 100) << outcome.errorOutput;
  EXPECT_NE(outcome.errorOutput.find(" edges: its writer fell behind the --trace-buffer of 1, so " +
                                     path("d0.vcd") + " lacks them\n"),
            std::string::npos)
      << outcome.errorOutput;
  EXPECT_TRUE(fileText(path("d0.vcd")).starts_with("$version lumitakt-headless $end\n"));
}

// Asked for, real time is offered as lumitakt offers it, in its words: granted or refused,
// the run goes on.
TEST_F(HeadlessDriver, RealTimeAskedForPrintsLumitaktsTimingLine) {
  const Outcome outcome =
      runTool({"--calibration-seconds", "1.5", "--keys", "F5 wait:100", "--real-time"});
  EXPECT_EQ(outcome.status, 0) << outcome.errorOutput;
  const std::vector<std::string> said = lines(outcome.errorOutput);
  ASSERT_EQ(said.size(), 1u) << outcome.errorOutput;
  EXPECT_TRUE(said[0].starts_with("lumitakt: timing: real-time (") ||
              said[0].starts_with("lumitakt: timing: ordinary class ("))
      << said[0];
  EXPECT_EQ(runTool({"--calibration-seconds", "1.5", "--keys", "F5 wait:100"}).errorOutput, "");
}

// An independent reader agrees: sigrok-cli, sampling at 1 MHz, sees the same rising edges.
TEST_F(HeadlessDriver, SigrokReadsTheTraceWithEveryRisingEdge) {
  if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "sigrok-cli is not installed";
  const Outcome outcome =
      runTool({"--calibration-seconds", "1.5", "--keys", "F5 wait:30", "--trace", path("d0.vcd")});
  ASSERT_EQ(outcome.status, 0) << outcome.errorOutput;
  int ourRises = 0;
  for (const std::string& line : lines(fileText(path("d0.vcd")))) ourRises += line == "1!";

  const std::string command =
      "sigrok-cli -I vcd:downsample=1000 -i '" + path("d0.vcd") + "' -O vcd 2>&1";
  FILE* reader = popen(command.c_str(), "r");
  ASSERT_NE(reader, nullptr);
  std::string seen;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, reader)) > 0;)
    seen.append(buffer, got);
  EXPECT_EQ(pclose(reader), 0) << seen;
  int sigrokRises = 0;
  for (std::size_t at = seen.find("1!"); at != std::string::npos; at = seen.find("1!", at + 2))
    ++sigrokRises;
  EXPECT_GE(ourRises, 2);
  EXPECT_EQ(sigrokRises, ourRises) << seen.substr(0, 2000);
  EXPECT_EQ(seen.substr(seen.rfind('!') - 1, 2), "0!");
}

// D0's changes in a trace: the starting value at time 0, then each change with its time.
std::vector<std::pair<long long, char>> d0Changes(const std::vector<std::string>& dump) {
  std::vector<std::pair<long long, char>> changes;
  long long time = 0;
  for (const std::string& line : dump) {
    if (line.starts_with("#")) time = std::stoll(line.substr(1));
    if (line == "0!" || line == "1!") changes.emplace_back(time, line[0]);
  }
  return changes;
}

// Stopped (SIGTSTP) while lit at 100 %, the port is at 0 for the whole stop, written by the
// handler: so is D0 in the trace, and lit again once continued.
TEST_F(HeadlessDriver, TheTraceShowsD0DarkForTheWholeStop) {
  std::string keys;
  for (int i = 0; i < 18; ++i) keys += "Right ";  // 10 % to 100 %
  keys += "wait:600000";
  const pid_t child = startTool({"--calibration-seconds", "1.5", "--keys", keys, "--state",
                                 path("state.jsonl"), "--trace", path("d0.vcd")},
                                true);
  // Lit for good once its state has reached 100 %.
  const auto atFullDuty = [&] { return stateSoFarHas("state.jsonl", "\"dutySteps\":20"); };
  for (int wait = 0; wait < 1000 && !atFullDuty(); ++wait) usleep(10'000);
  ASSERT_TRUE(atFullDuty()) << "never reached 100 %";
  usleep(100'000);
  kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  constexpr long long stopped = 500'000'000;
  usleep(stopped / 1000);
  kill(child, SIGCONT);
  usleep(200'000);
  kill(child, SIGTERM);
  const Outcome outcome = finishTool(child);
  EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.errorOutput;

  // After the first flash (the calibration before it is dark too), the longest time at 0
  // that ends lit again: the stop, at least as long as the test held it.
  const std::vector<std::pair<long long, char>> changes =
      d0Changes(lines(fileText(path("d0.vcd"))));
  ASSERT_GE(changes.size(), 4u);
  long long longestDark = 0;
  bool lit = false;
  for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
    lit = lit || changes[i].second == '1';
    if (lit && changes[i].second == '0' && changes[i + 1].second == '1')
      longestDark = std::max(longestDark, changes[i + 1].first - changes[i].first);
  }
  EXPECT_GE(longestDark, stopped);
  EXPECT_EQ(changes.back().second, '0');
}

// Every output that can arrive does: the screenshot's file gone before it could be renamed
// into place (its temporary taken away while a FIFO held the run up) costs the state nothing.
TEST_F(HeadlessDriver, AFailedRenameOfOneOutputLeavesTheOthersArriving) {
  ASSERT_EQ(mkfifo(path("fifo.vcd").c_str(), 0600), 0);
  const pid_t child =
      startTool({"--calibration-seconds", "1.5", "--keys", "Up Esc I", "--screenshot",
                 path("shot.png"), "--state", path("state.jsonl"), "--trace", path("fifo.vcd")});
  // The outputs open in order, the FIFO last: once the state's temporary is there, the
  // screenshot's is too and the tool waits for the FIFO's reader.
  const auto temporaryOf = [&](const std::string& name) {
    for (const auto& entry : fs::directory_iterator(directory))
      if (entry.path().filename().string().starts_with("." + name + ".")) return entry.path();
    return fs::path();
  };
  for (int wait = 0; wait < 1000 && temporaryOf("state.jsonl").empty(); ++wait) usleep(10'000);
  const fs::path screenshotTemporary = temporaryOf("shot.png");
  ASSERT_FALSE(screenshotTemporary.empty()) << "the outputs never opened";
  fs::remove(screenshotTemporary);
  EXPECT_FALSE(fileText(path("fifo.vcd")).empty());  // read to its end, as the run ends
  const Outcome outcome = finishTool(child);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.errorOutput, "lumitakt-headless: cannot write " + path("shot.png") +
                                     ": No such file or directory\n");
  EXPECT_EQ(lines(fileText(path("state.jsonl"))).size(), 2u);  // at the start and after Up
  EXPECT_EQ(entries(), (std::vector<std::string>{"fifo.vcd", "state.jsonl"}));
}

// A stream whose last lines fail only as it closes (/dev/full takes nothing, and a short run's
// trace fits the stream's buffer until then) fails the run as a failure on the way does.
TEST_F(HeadlessDriver, AFailureAsAnOutputClosesGivesStatusTwo) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const Outcome outcome =
      runTool({"--calibration-seconds", "1.5", "--keys", "Esc I", "--trace", "/dev/full"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.errorOutput,
            "lumitakt-headless: cannot write /dev/full: No space left on device\n");
}

// The LED goes dark when the ending signal comes, not before. At 2 Hz and 100 % each period
// is 500 ms lit (and a moment dark at its end): a signal sent 150 ms into the first period
// after the last redraw ends its flash no sooner.
TEST_F(HeadlessDriver, TheTracesLastFallComesAfterTheEndingSignal) {
  std::string keys;
  for (int i = 0; i < 18; ++i) keys += "Right ";  // 10 % to 100 %
  keys += "1 ";                                   // 10 Hz
  for (int i = 0; i < 8; ++i) keys += "PgDn ";    // 2 Hz
  keys += "wait:600000";
  const pid_t child = startTool({"--calibration-seconds", "1.5", "--keys", keys, "--state",
                                 path("state.jsonl"), "--trace", path("d0.vcd")});
  // The state's line for 2 Hz is written as the screen is redrawn, before the train lights the
  // LED; it is seen here within a look's 10 ms of that.
  const auto atLastRedraw = [&] {
    return stateSoFarHas("state.jsonl", "{\"frequency\":2,\"dutySteps\":20,");
  };
  for (int wait = 0; wait < 1000 && !atLastRedraw(); ++wait) usleep(10'000);
  ASSERT_TRUE(atLastRedraw()) << "never reached 2 Hz at 100 %";
  usleep(150'000);
  kill(child, SIGTERM);
  const Outcome outcome = finishTool(child);
  EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.errorOutput;
  const std::vector<std::pair<long long, char>> changes =
      d0Changes(lines(fileText(path("d0.vcd"))));
  ASSERT_GE(changes.size(), 2u);
  const auto [lastRise, risen] = changes[changes.size() - 2];
  const auto [lastFall, fallen] = changes.back();
  ASSERT_EQ(risen, '1');
  ASSERT_EQ(fallen, '0');
  // Less a margin for the look and the redraw between the state's line and the rise.
  EXPECT_GE(lastFall - lastRise, 100'000'000);
  EXPECT_LT(lastFall - lastRise, 500'000'000);  // within the one flash
}

}  // namespace
