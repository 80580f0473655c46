// Where a program's output goes, worked out before any work is done, as the
// audio tools people know do it: "-" is standard output; a regular file, or
// a new name in a folder we may write to, is written under a temporary name
// beside it and renamed into place only when complete; an existing
// character device or FIFO (/dev/null, /dev/stdout, a named pipe) is written
// straight. A directory, a missing folder or a place we may not write to is
// refused at once, so a long render or compile never ends in "cannot write".
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vellamorn {

enum class OutputKind {
  kStandardOutput,  // "-"
  kReplacedFile,    // a temporary beside it, renamed into place on commit
  kDevice,          // written straight: no temporary, never removed
};

struct OutputTarget {
  OutputKind kind = OutputKind::kReplacedFile;
  // The name to write to; for a symbolic link to a file, the file it names,
  // so that the link survives the rename.
  std::string path;
  // How messages name it: the path as given, or "standard output".
  std::string shownName;
};

// Classifies `path`. Refused: nothing, with `error` set to one line
// "<path>: <what is wrong>" ("out/: is a directory",
// "x/y.wav: cannot write there: No such file or directory").
std::optional<OutputTarget> classifyOutput(const std::string& path, std::string& error);

// Whether `target` is the program's standard output by any name: "-",
// /dev/stdout, /proc/self/fd/1, or the very file or pipe standard output is
// redirected to. Text meant for the user must then go elsewhere.
bool isStandardOutput(const OutputTarget& target);

// Removes every temporary file an OutputFile holds open right now, with
// nothing but the system's unlink: safe inside a signal handler, for a
// program that must end at once (a second Ctrl+C, a hang-up) and still leave
// nothing half-written behind.
void removeTemporaryFilesNow();

// A folder made for output (a new stems folder), for removeTemporaryFilesNow
// to take away too if it is still empty then; remember the deepest first.
// The entry to forget it by once it is kept or gone, or -1 when there is no
// room to remember it.
int rememberFolder(const std::string& path);
void forgetFolder(int entry);

// One output opened as its target says. Everything it writes lands under the
// final name only on commit; abandon (or destruction before commit) removes
// the temporary file. A device or standard output is never removed.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the temporary file, or opens the device; false with error() set.
  bool open(const OutputTarget& target);
  // The descriptor to write to, or -1 when nothing is open.
  int descriptor() const { return fd_; }
  // Writes all of `bytes`. False with error() set on failure; readerGone()
  // then tells whether the reader of a pipe had closed its end.
  bool write(const void* data, std::size_t bytes);
  bool readerGone() const { return readerGone_; }
  // Whether the output can be rewritten in place (a file, not a pipe): a
  // header can then be completed once the length is known.
  bool seekableFile() const;
  // Whether the output is a terminal (where audio has no business).
  bool isTerminal() const;
  // Moves back to the first byte of a seekable file, to rewrite a header.
  bool rewind();
  // Closes the descriptor (standard output stays open), keeping the
  // temporary file for commit.
  bool close();
  // Closes if need be and gives a temporary file its final name.
  bool commit();
  // Closes and removes the temporary file; a device is left as it is.
  void abandon();

  const OutputTarget& target() const { return target_; }
  // One line "<name>: <what went wrong>".
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what);

  void rememberTemporary();
  void forgetTemporary();

  OutputTarget target_;
  std::string tempPath_;
  int registered_ = -1;  // this file's entry among the temporaries a signal may remove
  int fd_ = -1;
  bool readerGone_ = false;
  std::string error_;
};

}  // namespace vellamorn
