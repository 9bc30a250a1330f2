#include "tools/headless/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/machine.h"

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

constexpr int linkLimit = 40;  // as the kernel's own

// A stream whose writes go on after a signal cut them short (EINTR), as a pipe whose reader is
// slow makes them wait: glibc's own would drop what was not yet written and fail for good.
std::FILE* streamRetryingWrites(int descriptor) {
  cookie_io_functions_t functions{};
  functions.write = [](void* cookie, const char* bytes, std::size_t size) -> ssize_t {
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
    std::size_t done = 0;
    while (done < size) {
      const ssize_t written = ::write(fd, bytes + done, size - done);
      if (written > 0) {
        done += static_cast<std::size_t>(written);
      } else if (written < 0 && errno != EINTR) {
        return done > 0 ? static_cast<ssize_t>(done) : -1;
      }
    }
    return static_cast<ssize_t>(done);
  };
  functions.close = [](void* cookie) {
    return ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)));
  };
  return fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor)), "w",
                     functions);
}

// The descriptor a path spells out as it stands, or -1.
int descriptorSpelt(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (text == "/dev/stdout") return STDOUT_FILENO;
  if (text == "/dev/stderr") return STDERR_FILENO;
  const std::string ownProcess = "/proc/" + std::to_string(getpid()) + "/fd/";
  const std::string_view prefixes[] = {"/dev/fd/", "/proc/self/fd/", ownProcess};
  for (const std::string_view prefix : prefixes) {
    if (!text.starts_with(prefix)) continue;
    const std::string_view number = std::string_view(text).substr(prefix.size());
    int descriptor = -1;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), descriptor);
    if (error == std::errc{} && end == number.data() + number.size() && !number.empty())
      return descriptor;
  }
  return -1;
}

}  // namespace

int namedDescriptor(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path current = fs::path(path).lexically_normal();
  for (int links = 0; links <= linkLimit; ++links) {
    if (const int descriptor = descriptorSpelt(current); descriptor >= 0) return descriptor;
    // The first link on the way is followed, and the rest of the path goes on from where it
    // leads; a descriptor's own link (/proc/PID/fd/N) is that descriptor, not followed.
    fs::path walked;
    bool followed = false;
    for (auto part = current.begin(); part != current.end() && !followed; ++part) {
      walked /= *part;
      std::error_code failed;
      if (!fs::is_symlink(fs::symlink_status(walked, failed))) continue;
      if (const int descriptor = descriptorSpelt(walked); descriptor >= 0) return descriptor;
      const fs::path next = fs::read_symlink(walked, failed);
      if (failed) return -1;
      fs::path resolved = next.is_absolute() ? next : walked.parent_path() / next;
      for (++part; part != current.end(); ++part) resolved /= *part;
      current = resolved.lexically_normal();
      followed = true;
    }
    if (!followed) return -1;
  }
  return -1;
}

bool namedDescriptorOpen(const std::string& path) {
  const int descriptor = namedDescriptor(path);
  return descriptor < 0 || fcntl(descriptor, F_GETFD) >= 0;
}

namespace {

// The path a file is written at once the symbolic links of its last part are followed, the
// last one possibly dangling (its file is then made); false with ELOOP for a loop.
bool followLinks(const std::string& path, std::string& target, int& error) {
  std::filesystem::path current = path;
  for (int links = 0; links <= linkLimit; ++links) {
    std::error_code failed;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, failed))) {
      target = current.string();
      return true;
    }
    const std::filesystem::path next = std::filesystem::read_symlink(current, failed);
    if (failed) {
      target = current.string();
      return true;
    }
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  error = ELOOP;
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
  if (const int inherited = namedDescriptor(path_); inherited >= 0)
    return openDescriptor(inherited);
  int error = 0;
  if (!followLinks(path_, target_, error)) {
    fail(std::strerror(error));
    return false;
  }
  struct stat status {};
  if (stat(target_.c_str(), &status) != 0 || S_ISREG(status.st_mode))
    return openTemporaryBeside(target_);
  // A pipe or a device, appended to. Opening a FIFO waits for its reader; a signal that ends
  // the run meanwhile ends the wait too, without a word: the caller ends the run.
  int descriptor = -1;
  while ((descriptor = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) < 0) {
    if (errno == EINTR && requestedProgramEnd() != 0) return false;
    if (errno != EINTR) {
      fail(std::strerror(errno));
      return false;
    }
  }
  return openStream(descriptor);
}

bool OutputFile::openStream(int descriptor) {
  if (!(stream_ = streamRetryingWrites(descriptor))) {
    fail(std::strerror(errno));
    ::close(descriptor);
    return false;
  }
  return true;
}

bool OutputFile::openDescriptor(int inherited) {
  const int descriptor = fcntl(inherited, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) {
    fail(std::strerror(errno));
    return false;
  }
  return openStream(descriptor);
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
  // One not there yet, perhaps behind a dangling link: the files the two would make.
  std::string firstTarget = first, secondTarget = second;
  int ignoredError = 0;
  followLinks(first, firstTarget, ignoredError);
  followLinks(second, secondTarget, ignoredError);
  std::error_code ignored;
  return std::filesystem::weakly_canonical(std::filesystem::absolute(firstTarget, ignored),
                                           ignored) ==
         std::filesystem::weakly_canonical(std::filesystem::absolute(secondTarget, ignored),
                                           ignored);
}

void removeTemporaryOutputs() noexcept {
  for (const char* path : pendingTemporaries)
    if (path != nullptr) unlink(path);
}
