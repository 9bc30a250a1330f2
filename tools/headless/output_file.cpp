#include "tools/headless/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

// The temporary files a cut-short run must not leave behind, for the signal handler to read.
std::array<const char* volatile, 4> pendingTemporaries{};

void registerTemporary(const char* path) {
  for (auto& slot : pendingTemporaries) {
    if (slot == nullptr) {
      slot = path;
      return;
    }
  }
}

void unregisterTemporary(const char* path) {
  for (auto& slot : pendingTemporaries)
    if (slot == path) slot = nullptr;
}

// Names of a descriptor already open (a redirection, a process substitution): written to as
// they are, whatever file stands behind them.
bool namesADescriptor(std::string_view path) {
  for (std::string_view prefix : {"/dev/fd/", "/dev/stdout", "/dev/stderr", "/proc/self/fd/"})
    if (path.starts_with(prefix)) return true;
  return false;
}

// What a file made afresh gets: 0666 less the umask, as fopen would give it.
mode_t modeForNewFile() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() {
  if (stream_) std::fclose(stream_);
  removeTemporary();
}

bool OutputFile::open() {
  struct stat status {};
  const bool exists = stat(path_.c_str(), &status) == 0;
  if (!namesADescriptor(path_) && (!exists || S_ISREG(status.st_mode))) {
    char resolved[PATH_MAX];
    target_ = exists && realpath(path_.c_str(), resolved) ? resolved : path_;
    return openTemporaryBeside(target_);
  }
  // Appending, so a redirection's file that stands behind /dev/stdout is not emptied.
  stream_ = std::fopen(path_.c_str(), "a");
  if (!stream_) fail(std::strerror(errno));
  return stream_ != nullptr;
}

bool OutputFile::openTemporaryBeside(const std::string& target) {
  const std::filesystem::path targetPath(target);
  const std::filesystem::path directory =
      targetPath.has_parent_path() ? targetPath.parent_path() : ".";
  std::string name = (directory / ("." + targetPath.filename().string() + ".XXXXXX")).string();
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) {
    fail(std::strerror(errno));
    return false;
  }
  temporary_ = std::move(name);
  registerTemporary(temporary_.c_str());
  struct stat existing {};
  const mode_t mode =
      stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : modeForNewFile();
  fchmod(descriptor, mode);
  stream_ = fdopen(descriptor, "w");
  if (!stream_) {
    fail(std::strerror(errno));
    ::close(descriptor);
  }
  return stream_ != nullptr;
}

bool OutputFile::flush() {
  if (failed_ || !stream_) return false;
  if (std::fflush(stream_) != 0) fail(std::strerror(errno));
  return !failed_;
}

void OutputFile::fail(const std::string& reason) {
  if (failed_) return;
  failed_ = true;
  std::fprintf(stderr, "lumitakt-headless: cannot write %s: %s\n", path_.c_str(), reason.c_str());
  removeTemporary();
}

bool OutputFile::close() {
  if (!stream_) return false;
  flush();
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!closed) fail(std::strerror(errno));
  return !failed_;
}

bool OutputFile::commit() {
  if (failed_) return false;
  if (temporary_.empty()) return true;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    fail(std::strerror(errno));
    return false;
  }
  unregisterTemporary(temporary_.c_str());
  temporary_.clear();
  return true;
}

void OutputFile::removeTemporary() {
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  unregisterTemporary(temporary_.c_str());
  temporary_.clear();
}

bool sameOutputFile(const std::string& first, const std::string& second) {
  struct stat a {
  }, b{};
  if (stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0)
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  std::error_code ignored;
  return std::filesystem::weakly_canonical(std::filesystem::absolute(first, ignored), ignored) ==
         std::filesystem::weakly_canonical(std::filesystem::absolute(second, ignored), ignored);
}

void removeTemporaryOutputs() noexcept {
  for (const char* path : pendingTemporaries)
    if (path != nullptr) unlink(path);
}
