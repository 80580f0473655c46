#include "tools/common/output_target.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Plain system calls rather than std::filesystem: the standalone player
// links this, and on Windows std::filesystem brings the C++ library's whole
// locale machinery into every song program.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <chrono>
#else
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vellamorn {

namespace {

constexpr int kStandardOutputFd = 1;

std::string cannotWrite(int error) { return std::string("cannot write there: ") + std::strerror(error); }

// The folder a new file would be made in: the path up to its last
// separator ("." for a bare name, "/" for a file in the root).
std::string folderOf(const std::string& path) {
#ifdef _WIN32
  const std::size_t last = path.find_last_of("/\\");
#else
  const std::size_t last = path.find_last_of('/');
#endif
  if (last == std::string::npos) return ".";
  if (last == 0) return path.substr(0, 1);
  return path.substr(0, last);
}

// A file is written under a temporary name in its own folder: a folder that
// takes no new file (a system file's, such as /proc, or a full or read-only
// disk) cannot hold the output, whatever the file's own permissions say.
std::string cannotCreateBeside(const std::string& path, int error) {
  return "cannot write there: the folder " + folderOf(path) + " takes no new file (" + std::strerror(error) + ")";
}

// The temporary files open now, by name, where a signal handler can read
// them: fixed storage (no allocation), an entry's name published by its flag
// once complete. A render holds the mix and one file per stem.
constexpr int kMaxTemporaries = 32;
constexpr std::size_t kMaxPathBytes = 4096;
struct Temporary {
  std::atomic<bool> taken{false};  // belongs to an OutputFile, or to a folder made for output
  std::atomic<bool> live{false};   // `path` names a file (or folder) to remove
  bool folder = false;
  char path[kMaxPathBytes];
};
std::array<Temporary, kMaxTemporaries> temporaries;

// An entry for one OutputFile, or -1 when all are taken (its temporary file
// is then removed only the ordinary way).
int claimTemporary() {
  for (int i = 0; i < kMaxTemporaries; ++i) {
    bool expected = false;
    if (temporaries[i].taken.compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

}  // namespace

void removeTemporaryFilesNow() {
  for (Temporary& t : temporaries) {
    if (!t.live.load() || t.folder) continue;
#ifdef _WIN32
    ::_unlink(t.path);
#else
    ::unlink(t.path);
#endif
  }
  // Then the folders, in the order they were remembered (deepest first):
  // each goes only if nothing else is in it.
  for (Temporary& t : temporaries) {
    if (!t.live.load() || !t.folder) continue;
#ifdef _WIN32
    ::_rmdir(t.path);
#else
    ::rmdir(t.path);
#endif
  }
}

int rememberFolder(const std::string& path) {
  if (path.size() >= kMaxPathBytes) return -1;
  const int entry = claimTemporary();
  if (entry < 0) return -1;
  temporaries[entry].folder = true;
  std::memcpy(temporaries[entry].path, path.c_str(), path.size() + 1);
  temporaries[entry].live.store(true);
  return entry;
}

void forgetFolder(int entry) {
  if (entry < 0) return;
  temporaries[entry].live.store(false);
  temporaries[entry].folder = false;
  temporaries[entry].taken.store(false);
}

void OutputFile::rememberTemporary() {
  if (registered_ < 0) registered_ = claimTemporary();
  if (registered_ < 0 || tempPath_.size() >= kMaxPathBytes) return;
  std::memcpy(temporaries[registered_].path, tempPath_.c_str(), tempPath_.size() + 1);
  temporaries[registered_].live.store(true);
}

void OutputFile::forgetTemporary() {
  if (registered_ >= 0) temporaries[registered_].live.store(false);
}

#ifdef _WIN32

std::optional<OutputTarget> classifyOutput(const std::string& path, std::string& error) {
  if (path == "-") return OutputTarget{OutputKind::kStandardOutput, path, "standard output"};
  if (path.empty()) {
    error = "no output named";
    return std::nullopt;
  }
  // A device (NUL, CON) is written straight.
  struct _stat st = {};
  if (::_stat(path.c_str(), &st) == 0 && (st.st_mode & _S_IFCHR)) return OutputTarget{OutputKind::kDevice, path, path};
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      error = path + ": is a directory";
      return std::nullopt;
    }
    return OutputTarget{OutputKind::kReplacedFile, path, path};
  }
  const DWORD folder = GetFileAttributesA(folderOf(path).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES || !(folder & FILE_ATTRIBUTE_DIRECTORY)) {
    error = path + ": " + cannotWrite(ENOENT);
    return std::nullopt;
  }
  return OutputTarget{OutputKind::kReplacedFile, path, path};
}

#else

std::optional<OutputTarget> classifyOutput(const std::string& path, std::string& error) {
  if (path == "-") return OutputTarget{OutputKind::kStandardOutput, path, "standard output"};
  if (path.empty()) {
    error = "no output named";
    return std::nullopt;
  }
  auto refuse = [&error, &path](const std::string& what) {
    error = path + ": " + what;
    return std::nullopt;
  };
  struct stat st = {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return refuse("is a directory");
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      if (::access(path.c_str(), W_OK) != 0) return refuse(cannotWrite(errno));
      return OutputTarget{OutputKind::kDevice, path, path};
    }
    if (!S_ISREG(st.st_mode)) return refuse("is neither a file nor a character device or FIFO");
    // The temporary file is made in the folder of the file itself, which for
    // a symbolic link is where the link points.
    std::string file = path;
    struct stat link = {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char* resolved = ::realpath(path.c_str(), nullptr);
      if (!resolved) return refuse(cannotWrite(errno));
      file = resolved;
      std::free(resolved);
    }
    if (::access(file.c_str(), W_OK) != 0) return refuse(cannotWrite(errno));
    if (::access(folderOf(file).c_str(), W_OK | X_OK) != 0) return refuse(cannotWrite(errno));
    return OutputTarget{OutputKind::kReplacedFile, file, path};
  }
  if (errno != ENOENT) return refuse(cannotWrite(errno));
  const std::string folder = folderOf(path);
  struct stat dir = {};
  if (::stat(folder.c_str(), &dir) != 0) return refuse(cannotWrite(errno));
  if (!S_ISDIR(dir.st_mode)) return refuse(cannotWrite(ENOTDIR));
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return refuse(cannotWrite(errno));
  return OutputTarget{OutputKind::kReplacedFile, path, path};
}

#endif

OutputFile::~OutputFile() {
  abandon();
  if (registered_ >= 0) temporaries[registered_].taken.store(false);
}

bool OutputFile::fail(const std::string& what) {
  error_ = target_.shownName + ": " + what;
  return false;
}

bool OutputFile::open(const OutputTarget& target) {
  abandon();
  target_ = target;
  readerGone_ = false;
  error_.clear();
  switch (target.kind) {
    case OutputKind::kStandardOutput:
#ifdef _WIN32
      // Samples are bytes: no line-ending translation.
      _setmode(kStandardOutputFd, _O_BINARY);
#endif
      fd_ = kStandardOutputFd;
      return true;
    case OutputKind::kDevice:
#ifdef _WIN32
      fd_ = ::_open(target.path.c_str(), _O_WRONLY | _O_BINARY);
#else
      fd_ = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC);
#endif
      if (fd_ < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
      return true;
    case OutputKind::kReplacedFile:
      break;
  }
    // The temporary file lives beside the target, so that the final rename
    // stays within one file system.
#ifdef _WIN32
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char unique[16];
    std::snprintf(unique, sizeof unique, "%06llx", (stamp ^ (counter++ * 2654435761ull)) & 0xFFFFFFull);
    tempPath_ = target.path + ".partial-" + unique;
    fd_ = ::_open(tempPath_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    tempPath_.clear();
    return fail(cannotCreateBeside(target.path, errno));
  }
#else
  std::string pattern = target.path + ".partial-XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) return fail(cannotCreateBeside(target.path, errno));
  tempPath_ = pattern;
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  // mkstemp makes the file private; give it the permissions a new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
#endif
  rememberTemporary();
  return true;
}

bool OutputFile::write(const void* data, std::size_t bytes) {
  if (fd_ < 0) return fail("not open");
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
#ifdef _WIN32
    const int chunk = bytes > (1u << 30) ? (1 << 30) : static_cast<int>(bytes);
    const long written = ::_write(fd_, p, static_cast<unsigned>(chunk));
#else
    const ssize_t written = ::write(fd_, p, bytes);
#endif
    if (written < 0) {
      if (errno == EINTR) continue;
      readerGone_ = errno == EPIPE;
      return fail(std::string("write failed: ") + std::strerror(errno));
    }
    p += written;
    bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

bool OutputFile::seekableFile() const {
  if (fd_ < 0) return false;
  struct stat st = {};
#ifdef _WIN32
  return ::fstat(fd_, &st) == 0 && (st.st_mode & _S_IFREG) != 0;
#else
  return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(fd_, 0, SEEK_CUR) >= 0;
#endif
}

bool OutputFile::isTerminal() const {
#ifdef _WIN32
  return fd_ >= 0 && ::_isatty(fd_);
#else
  return fd_ >= 0 && ::isatty(fd_);
#endif
}

bool OutputFile::rewind() {
#ifdef _WIN32
  if (fd_ >= 0 && ::_lseek(fd_, 0, SEEK_SET) == 0) return true;
#else
  if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0) return true;
#endif
  return fail(std::string("cannot finish the file: ") + std::strerror(errno));
}

bool OutputFile::close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  if (fd == kStandardOutputFd) return true;
#ifdef _WIN32
  const int closed = ::_close(fd);
#else
  const int closed = ::close(fd);
#endif
  if (closed != 0) return fail(std::string("cannot finish the file: ") + std::strerror(errno));
  return true;
}

bool OutputFile::commit() {
  if (!close()) {
    abandon();
    return false;
  }
  if (tempPath_.empty()) return true;
#ifdef _WIN32
  if (!MoveFileExA(tempPath_.c_str(), target_.path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    fail("cannot rename into place: system error " + std::to_string(GetLastError()));
    abandon();
    return false;
  }
#else
  if (::rename(tempPath_.c_str(), target_.path.c_str()) != 0) {
    fail(std::string("cannot rename into place: ") + std::strerror(errno));
    abandon();
    return false;
  }
#endif
  forgetTemporary();
  tempPath_.clear();
  return true;
}

void OutputFile::abandon() {
  if (fd_ >= 0 && fd_ != kStandardOutputFd) {
#ifdef _WIN32
    ::_close(fd_);
#else
    ::close(fd_);
#endif
  }
  fd_ = -1;
  if (!tempPath_.empty()) {
    forgetTemporary();
    std::remove(tempPath_.c_str());
    tempPath_.clear();
  }
}

bool isStandardOutput(const OutputTarget& target) {
  if (target.kind == OutputKind::kStandardOutput) return true;
#ifdef _WIN32
  return false;
#else
  // The same object as descriptor 1: one device and inode (a pipe has one
  // too). A target that does not exist yet cannot be it.
  struct stat named = {};
  struct stat standard = {};
  if (::stat(target.path.c_str(), &named) != 0 || ::fstat(STDOUT_FILENO, &standard) != 0 ||
      named.st_dev != standard.st_dev || named.st_ino != standard.st_ino) {
    return false;
  }
  // Audio and text both thrown away (`/dev/null >/dev/null`) spoil nothing.
  struct stat null = {};
  return !(S_ISCHR(named.st_mode) && ::stat("/dev/null", &null) == 0 && named.st_rdev == null.st_rdev);
#endif
}

}  // namespace vellamorn
