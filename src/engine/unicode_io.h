#pragma once

#include <memory>
#include <string>

#include "engine/ffmpeg_api.h"

namespace quillon {

// A file opened by the engine itself and handed to the libraries as an I/O context, for
// addresses that begin "unicode:utf8:".
class TFileIo {
public:
  ~TFileIo();
  TFileIo(const TFileIo&) = delete;
  TFileIo& operator=(const TFileIo&) = delete;

  // Null with error set to a library error code when the file cannot be opened.
  static std::unique_ptr<TFileIo> OpenForReading(const std::string& path, int& error);
  // Writes into a file the caller opened; the object closes it.
  static std::unique_ptr<TFileIo> ForWritingTo(int fd);

  // Writes out what is buffered, makes it durable and closes the file: 0, or the first write
  // error as a library error code. The context is gone afterwards.
  int Finish();

  AVIOContext* Context() const { return context_; }

private:
  TFileIo(int fd, bool writable);
  static int Read(void* opaque, uint8_t* buffer, int size);
  static int Write(void* opaque, uint8_t* buffer, int size);  // the libraries of this generation pass no const
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  void FreeContext();

  int fd_;
  AVIOContext* context_ = nullptr;
  int64_t unsynced_ = 0;  // bytes written since the last start of a writeback
};

// True for "unicode:utf8:..." addresses; path then holds the file name.
bool IsUnicodeAddress(const std::string& name, std::string* path = nullptr);

}  // namespace quillon
