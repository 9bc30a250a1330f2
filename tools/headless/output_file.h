// The headless driver's output files, each whole or absent. A regular file, or one not there
// yet, is written under a temporary name beside it and renamed over it once complete, so an
// existing file is never emptied or cut short; a symbolic link stays, and the file it leads
// to, there or not, is the one replaced. A pipe, a terminal or a device (/dev/null) is written
// as a stream, as it goes; /dev/stdout, /dev/stderr and /dev/fd/N through the descriptor the
// tool inherited.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  ~OutputFile();  // a temporary file not yet renamed is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Every failure below is reported on standard error at once, naming the file, and only the
  // first: later calls then do nothing and return false.
  bool open();
  std::FILE* stream() const { return stream_; }
  // Sends what was written on its way; false when it could not be.
  bool flush();
  // A failure found by the caller, such as the PNG writer's.
  void fail(const std::string& reason);
  // Closes the stream; then a regular file is complete under its temporary name.
  bool close();
  // Renames the temporary file over the target (for a stream, nothing is left to do).
  bool commit();
  bool failed() const { return failed_; }
  const std::string& path() const { return path_; }

 private:
  bool openTemporaryBeside(const std::string& target);
  bool openDescriptor(int inherited);
  // A stream on `descriptor` (a pipe, a device, an inherited descriptor), taken over.
  bool openStream(int descriptor);
  void removeTemporary();

  std::string path_;
  std::string target_;     // the path a temporary file is renamed to: path_, links followed
  std::string temporary_;  // "" for a stream
  std::FILE* stream_ = nullptr;
  bool failed_ = false;
};

// The descriptor of its own that `path` names, written through rather than opened afresh (so
// its offset is the one the caller shares): /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N, however spelt (/dev/./stdout, //dev/stdout) and through links to them; -1
// for any other path.
int namedDescriptor(const std::string& path);

// False when `path` names a descriptor that is not open: not inherited, it would be taken by
// the first file the tool opens, and the output written into that. Checked before anything
// is opened.
bool namedDescriptorOpen(const std::string& path);

// Whether two paths name one file: the same existing file, or the same path once resolved,
// dangling links followed.
bool sameOutputFile(const std::string& first, const std::string& second);

// Removes every temporary file not yet renamed; async-signal-safe, for a run cut short.
void removeTemporaryOutputs() noexcept;
