#include "engine/unicode_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/utils.h"

namespace quillon {

namespace {
constexpr int kBufferSize = 32768;
// Writing back what has been written since, so that the sync at the end waits for the tail only.
constexpr int64_t kWritebackBytes = 8 << 20;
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
  if (context_ && context_->write_flag) ff.avio_flush(context_);
  FreeContext();
  if (fd_ >= 0) ::close(fd_);
}

void TFileIo::FreeContext() {
  if (!context_) return;
  ff.av_freep(&context_->buffer);
  ff.avio_context_free(&context_);
}

int TFileIo::Finish() {
  int error = 0;
  if (context_) {
    if (context_->write_flag) ff.avio_flush(context_);
    error = context_->error;
    FreeContext();
  }
  if (fd_ < 0) return error;
  // A file system may report a full disk only when the data reaches it.
  if (error == 0 && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) error = AVERROR(errno);
  if (::close(fd_) != 0 && error == 0) error = AVERROR(errno);
  fd_ = -1;
  return error;
}

std::unique_ptr<TFileIo> TFileIo::ForWritingTo(int fd) { return std::unique_ptr<TFileIo>(new TFileIo(fd, true)); }

std::unique_ptr<TFileIo> TFileIo::OpenForReading(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = AVERROR(errno);
    return nullptr;
  }
  return std::unique_ptr<TFileIo>(new TFileIo(fd, false));
}

int TFileIo::Read(void* opaque, uint8_t* buffer, int size) {
  const ssize_t n = ::read(static_cast<TFileIo*>(opaque)->fd_, buffer, static_cast<size_t>(size));
  if (n < 0) return AVERROR(errno);
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int TFileIo::Write(void* opaque, uint8_t* buffer, int size) {
  // The library does not retry a short write: a disk that fills up takes the rest of the buffer
  // short, then refuses.
  const int fd = static_cast<TFileIo*>(opaque)->fd_;
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR(ENOSPC);
    done += static_cast<int>(n);
  }
  TFileIo& file = *static_cast<TFileIo*>(opaque);
  file.unsynced_ += done;
  if (file.unsynced_ >= kWritebackBytes) {
    // Starts the writing out without waiting for it; a file system that cannot is left to the sync.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    file.unsynced_ = 0;
  }
  return done;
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
