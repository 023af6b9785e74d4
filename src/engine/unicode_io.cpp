#include "engine/unicode_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/utils.h"

namespace quillon {

namespace {
constexpr int kBufferSize = 32768;
}

bool IsUnicodeAddress(const std::string& name, std::string* path) {
  const std::string prefix = kUnicodePrefix;
  if (name.size() < 14 || name.compare(0, prefix.size(), prefix) != 0) return false;
  if (path) *path = FromLibraryName(name);
  return true;
}

TFileIo::TFileIo(int fd, bool writable) : fd_(fd) {
  auto* buffer = static_cast<unsigned char*>(ff.av_malloc(kBufferSize));
  context_ = ff.avio_alloc_context(buffer, kBufferSize, writable ? 1 : 0, this, writable ? nullptr : &Read,
                                   writable ? &Write : nullptr, &Seek);
}

TFileIo::~TFileIo() {
  if (context_) {
    if (context_->write_flag) ff.avio_flush(context_);
    ff.av_freep(&context_->buffer);
    ff.avio_context_free(&context_);
  }
  ::close(fd_);
}

std::unique_ptr<TFileIo> TFileIo::OpenForReading(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = AVERROR(ENOENT);
    return nullptr;
  }
  return std::unique_ptr<TFileIo>(new TFileIo(fd, false));
}

std::unique_ptr<TFileIo> TFileIo::OpenForWriting(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = AVERROR(errno);
    return nullptr;
  }
  return std::unique_ptr<TFileIo>(new TFileIo(fd, true));
}

int TFileIo::Read(void* opaque, uint8_t* buffer, int size) {
  const ssize_t n = ::read(static_cast<TFileIo*>(opaque)->fd_, buffer, static_cast<size_t>(size));
  if (n < 0) return AVERROR(errno);
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int TFileIo::Write(void* opaque, uint8_t* buffer, int size) {
  const ssize_t n = ::write(static_cast<TFileIo*>(opaque)->fd_, buffer, static_cast<size_t>(size));
  return n < 0 ? AVERROR(errno) : static_cast<int>(n);
}

int64_t TFileIo::Seek(void* opaque, int64_t offset, int whence) {
  const int fd = static_cast<TFileIo*>(opaque)->fd_;
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  const off_t position = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

}  // namespace quillon
