/*
 * Wraps POSIX calls for the program's file work: reading whole files, reading its own text files
 * under a size limit, replacing files, claiming names exclusively, and splitting path strings.
 * Reads and writes go through the Fd holder, which closes a descriptor on every exit, and
 * WriteAll, which finishes partial writes. WriteFileAtomically follows one level of symbolic link.
 * It then either writes a temporary file beside the target and renames it over, or, for a file
 * with several hard links, truncates and rewrites it in place. Failures come back as false, -1, an
 * errno value or a TReadResult, or are thrown as FileError with the system's text.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/text.h"

namespace quillon {

namespace {

// Owns one descriptor and closes it when destroyed, unless it is negative or was handed out by
// release(). Copying is deleted so that only one holder closes it.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor back so the caller can close it itself and check close's result, as the
  // writers below do.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

// write may take fewer bytes than asked, so the loop drops what went out and writes the rest. A
// call interrupted by a signal is repeated; any other error returns false with errno left by
// write.
bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

[[noreturn]] void ThrowFileError(const char* what, const std::string& path, int error) {
  throw FileError(std::string(what) + " " + path + ": " + SystemErrorText(error));
}

// Writes into a symbolic link's target, not over the link.
std::string ResolveLink(const std::string& path) {
  std::vector<char> buffer(4096);
  // readlink adds no terminating NUL, so the count n sizes the string. A path that is not a link
  // makes readlink return -1 and comes back unchanged; only one level of link is followed.
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
  if (n <= 0) return path;
  std::string target(buffer.data(), static_cast<size_t>(n));
  if (!target.empty() && target[0] == '/') return target;
  // A relative target is relative to the link's own folder: link "/a/b/cfg" pointing to "real/cfg"
  // gives "/a/b/real/cfg".
  return ExtractFilePath(path) + target;
}

}  // namespace

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns a pointer that may lead into buffer or to a static string; the text
  // is copied either way.
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  content.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    content.append(buffer, static_cast<size_t>(n));
  }
}

namespace {

std::string FileKindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe (FIFO)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

bool IsDanglingLink(const std::string& path) {
  struct stat st {};
  // lstat sees the link itself and stat follows it, so only a link whose target stat cannot find
  // (ENOENT) counts as dangling.
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Truncates and writes the file itself: not atomic, but the price of keeping its other names.
void WriteInPlace(const std::string& target, std::string_view content) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) ThrowFileError("Cannot write", target, errno);
  const bool ok = WriteAll(fd.get(), content) && ::fsync(fd.get()) == 0;
  // errno is saved before close, which may overwrite it. When close fails its own errno is
  // reported; otherwise the error from writing or fsync is reported.
  const int writeError = errno;
  if (::close(fd.release()) != 0 || !ok) ThrowFileError("Cannot write", target, ok ? errno : writeError);
}

}  // namespace

TReadResult ReadTextFile(const std::string& path, size_t maxBytes, std::string& content, std::string& problem) {
  content.clear();
  problem.clear();
  // A FIFO would block an ordinary open until a writer came.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    const int error = errno;
    // ENOENT also comes from a link whose target is gone; lstat tells that case apart so it is
    // reported as such instead of as Missing.
    if (error == ENOENT && IsDanglingLink(path)) {
      problem = path + " is a symbolic link to " + ResolveLink(path) + ", which does not exist";
      return TReadResult::Refused;
    }
    if (error == ENOENT) return TReadResult::Missing;
    problem = "Cannot read " + path + ": " + SystemErrorText(error);
    return TReadResult::Refused;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    problem = "Cannot read " + path + ": " + SystemErrorText(errno);
    return TReadResult::Refused;
  }
  // Checked on the open descriptor, so it describes the very file that would be read.
  if (!S_ISREG(st.st_mode)) {
    problem = path + " is " + FileKindText(st.st_mode) + ", not a file that can be read";
    return TReadResult::Refused;
  }
  const auto tooLarge = [&] {
    // The limit is shown in whole KiB, rounded down: kTextFileLimitBytes of 1 << 20 gives "1024
    // KiB".
    problem = Format("%s is larger than %zu KiB, too large to be a file of this program", path.c_str(), maxBytes / 1024);
    return TReadResult::Refused;
  };
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) return tooLarge();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      problem = "Cannot read " + path + ": " + SystemErrorText(errno);
      content.clear();
      return TReadResult::Refused;
    }
    if (n == 0) return TReadResult::Read;
    // The size may grow while it is read.
    if (content.size() + static_cast<size_t>(n) > maxBytes) {
      content.clear();
      return tooLarge();
    }
    content.append(buffer, static_cast<size_t>(n));
  }
}

void WriteFileAtomically(const std::string& path, std::string_view content) {
  // Checked before resolving, so no folder is made and nothing is renamed toward a target that
  // does not exist.
  if (IsDanglingLink(path)) {
    throw FileError("Cannot write " + path + ": it is a symbolic link to " + ResolveLink(path) + ", which does not exist");
  }
  const std::string target = ResolveLink(path);
  const std::string folder = ExtractFilePath(target);
  if (!folder.empty() && !ForceDirectories(folder)) ThrowFileError("Cannot create folder for", target, errno);

  mode_t mode = 0666;
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed) mode = st.st_mode & 07777;
  if (existed && IsReadOnlyFile(target)) throw FileError("Cannot write " + target + ": the file is read-only");
  // A rename would give only this name the new content and leave the other names on the old file,
  // so such a file is rewritten in place.
  if (existed && S_ISREG(st.st_mode) && st.st_nlink > 1) return WriteInPlace(target, content);

  std::string temp = target + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) ThrowFileError("Cannot write", target, errno);
  // fchmod ignores the umask, so a new file gets NewFileMode, the mode an ordinary create would
  // give; with umask 022 that is 0644.
  if (!existed) mode = static_cast<mode_t>(NewFileMode());
  const bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), content) && ::fsync(fd.get()) == 0;
  const int writeError = errno;
  if (::close(fd.release()) != 0 || !ok) {
    ::unlink(temp.c_str());
    ThrowFileError("Cannot write", target, ok ? errno : writeError);
  }
  // The temporary file sits in the target's folder, so rename stays within one file system and
  // swaps the name in one step. The fsync before it puts the data on disk first.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int renameError = errno;
    ::unlink(temp.c_str());
    ThrowFileError("Cannot replace", target, renameError);
  }
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !(st.st_mode & S_IWUSR) || (::access(path.c_str(), W_OK) != 0 && errno != ENOENT);
}

int CreateExclusive(const std::string& path) {
  // O_CREAT with O_EXCL fails with EEXIST for any existing name. The descriptor is closed at once,
  // since only the name is wanted.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) { return RenameNoReplaceAt(AT_FDCWD, from, to); }

int RenameNoReplaceAt(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the flag is not supported here; any other errno, EEXIST included, is
  // returned as it is.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link claims the name just as exclusively.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, from.c_str(), 0);
  return 0;
}

unsigned NewFileMode() {
  std::string status;
  if (ReadWholeFile("/proc/self/status", status)) {
    const size_t at = status.find("\nUmask:");
    // The offset 7 is the length of "\nUmask:". strtoul skips the tab after it and reads octal:
    // 0022 gives 0666 & ~0022 = 0644.
    if (at != std::string::npos) return 0666 & ~static_cast<unsigned>(std::strtoul(status.c_str() + at + 7, nullptr, 8));
  }
  return 0644;
}

std::string TruncateUtf8(std::string_view name, size_t maxBytes) {
  if (name.size() <= maxBytes) return std::string(name);
  size_t end = maxBytes;
  // Step back over continuation bytes to the start of the character that does not fit.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NotAFileText(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "No such file";
  if (S_ISDIR(st.st_mode)) return "Is a folder, not a file";
  return "Is " + FileKindText(st.st_mode) + ", not a file";
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string current;
  size_t pos = 0;
  // Creates each slash-ended prefix in turn: "/a/b" skips the empty prefix, then tries "/a", then
  // "/a/b".
  while (pos <= path.size()) {
    const size_t slash = path.find('/', pos);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    current = path.substr(0, end);
    if (!current.empty() && !DirectoryExists(current)) {
      if (::mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return DirectoryExists(path);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

long long FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

std::string ExtractFilePath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot);
}

std::string IncludeTrailingSlash(std::string_view folder) {
  std::string result(folder);
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

}  // namespace quillon
