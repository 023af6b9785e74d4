/*
 * Decodes JPEG data in memory with libjpeg into 24-bit bitmaps and encodes bitmaps into a growing
 * memory block. libjpeg errors, and warnings about corrupt data, jump with longjmp back to the
 * setjmp of whichever helper is running. That helper returns false, and the caller throws
 * PictureError with the text left in TJpegErrors. TJpegReader and TJpegWriter own the libjpeg
 * objects and the output block and free them in their destructors, which run after the jump has
 * returned.
 */
#include "platform/jpeg_file.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>
// clang-format on

#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

namespace {

// libjpeg's default error exit ends the process. Ours jumps back to the helper that started the
// failing call; the helpers hold no C++ objects with destructors, since the jump skips them.
struct TJpegErrors {
  jpeg_error_mgr Base;  // first, so libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<TJpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->Message);
  std::longjmp(errors->Jump, 1);
}

// libjpeg reports corrupt or truncated data as warnings and goes on with grey blocks; such a
// picture is refused instead. Two warnings about harmless header details are let through.
void JpegEmitMessage(j_common_ptr info, int level) {
  // Levels 0 and above are trace messages; only -1, a warning, goes on.
  if (level >= 0) return;
  const int code = info->err->msg_code;
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
  JpegErrorExit(info);
}

void InstallErrors(TJpegErrors& errors) {
  jpeg_std_error(&errors.Base);
  errors.Base.error_exit = JpegErrorExit;
  errors.Base.emit_message = JpegEmitMessage;
  errors.Message[0] = '\0';
}

struct TJpegReader {
  jpeg_decompress_struct Info{};
  TJpegErrors Errors{};

  TJpegReader() {
    InstallErrors(Errors);
    Info.err = &Errors.Base;
  }
  ~TJpegReader() { jpeg_destroy_decompress(&Info); }  // a no-op before creation
  TJpegReader(const TJpegReader&) = delete;
  TJpegReader& operator=(const TJpegReader&) = delete;
};

bool ReadJpegHeader(TJpegReader* reader, const uint8_t* data, size_t size) {
  // setjmp returns 0 at first; a later longjmp from JpegErrorExit returns here with 1, and the
  // helper reports failure.
  if (setjmp(reader->Errors.Jump)) return false;
  jpeg_create_decompress(&reader->Info);
  jpeg_mem_src(&reader->Info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&reader->Info, TRUE);
  const bool cmyk = reader->Info.jpeg_color_space == JCS_CMYK || reader->Info.jpeg_color_space == JCS_YCCK;
  // CMYK and YCCK come out as CMYK and are converted below. Every other space is decoded straight
  // to JCS_EXT_BGR, the libjpeg-turbo layout of 3 bytes per pixel that bitmap rows take directly.
  reader->Info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  return true;
}

// Adobe writes CMYK inverted; the marker tells which kind the file holds.
void CmykRowToBgr(const JSAMPLE* cmyk, uint8_t* bgr, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x) {
    unsigned c = cmyk[x * 4], m = cmyk[x * 4 + 1], y = cmyk[x * 4 + 2], k = cmyk[x * 4 + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    // Without the Adobe marker, c=255 (full cyan) and k=0 become 0, 255, 255 and 255. That gives
    // blue 255, green 255 and red 0, which is cyan; the +127 rounds.
    bgr[x * 3] = static_cast<uint8_t>((y * k + 127) / 255);
    bgr[x * 3 + 1] = static_cast<uint8_t>((m * k + 127) / 255);
    bgr[x * 3 + 2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

bool ReadJpegPixels(TJpegReader* reader, TBitmap24* picture) {
  if (setjmp(reader->Errors.Jump)) return false;
  j_decompress_ptr info = &reader->Info;
  jpeg_start_decompress(info);
  const bool cmyk = info->out_color_space == JCS_CMYK;
  JSAMPARRAY cmykRow =
      cmyk ? (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, info->output_width * 4, 1)
           : nullptr;
  while (info->output_scanline < info->output_height) {
    // y is taken before jpeg_read_scanlines advances output_scanline.
    const int y = static_cast<int>(info->output_scanline);
    if (!cmyk) {
      JSAMPROW row = picture->Row(y);
      jpeg_read_scanlines(info, &row, 1);
      continue;
    }
    jpeg_read_scanlines(info, cmykRow, 1);
    CmykRowToBgr(cmykRow[0], picture->Row(y), info->output_width, info->saw_Adobe_marker);
  }
  jpeg_finish_decompress(info);
  return true;
}

// Collects the compressed bytes in one growing block, freed by its owner whatever happens.
struct TJpegDestination {
  jpeg_destination_mgr Base;  // first, as with the errors
  unsigned char* Buffer = nullptr;
  size_t Capacity = 0;
  size_t Size = 0;
};

void InitDestination(j_compress_ptr info) {
  auto* dest = reinterpret_cast<TJpegDestination*>(info->dest);
  dest->Capacity = 64 * 1024;
  dest->Buffer = static_cast<unsigned char*>(std::malloc(dest->Capacity));
  // ERREXIT1 calls error_exit, which jumps back to WriteJpeg's setjmp.
  if (!dest->Buffer) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
  dest->Base.next_output_byte = dest->Buffer;
  dest->Base.free_in_buffer = dest->Capacity;
}

boolean EmptyDestination(j_compress_ptr info) {
  auto* dest = reinterpret_cast<TJpegDestination*>(info->dest);
  // libjpeg calls this only when free_in_buffer reaches 0, so the whole old block is used. A full
  // 64 KiB becomes 128 KiB, with writing resumed at byte 65536 and 65536 bytes free. If realloc
  // fails, the old block stays in Buffer for the destructor.
  const size_t capacity = dest->Capacity * 2;
  auto* grown = static_cast<unsigned char*>(std::realloc(dest->Buffer, capacity));
  if (!grown) ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
  dest->Buffer = grown;
  dest->Base.next_output_byte = grown + dest->Capacity;
  dest->Base.free_in_buffer = capacity - dest->Capacity;
  dest->Capacity = capacity;
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* dest = reinterpret_cast<TJpegDestination*>(info->dest);
  // The bytes used: the capacity less what is still free.
  dest->Size = dest->Capacity - dest->Base.free_in_buffer;
}

struct TJpegWriter {
  jpeg_compress_struct Info{};
  TJpegErrors Errors{};
  TJpegDestination Destination{};

  TJpegWriter() {
    InstallErrors(Errors);
    Info.err = &Errors.Base;
    Destination.Base.init_destination = InitDestination;
    Destination.Base.empty_output_buffer = EmptyDestination;
    Destination.Base.term_destination = TermDestination;
  }
  ~TJpegWriter() {
    jpeg_destroy_compress(&Info);
    std::free(Destination.Buffer);
  }
  TJpegWriter(const TJpegWriter&) = delete;
  TJpegWriter& operator=(const TJpegWriter&) = delete;
};

bool WriteJpeg(TJpegWriter* writer, const TBitmap24* picture, int quality) {
  if (setjmp(writer->Errors.Jump)) return false;
  j_compress_ptr info = &writer->Info;
  jpeg_create_compress(info);
  info->dest = &writer->Destination.Base;
  info->image_width = static_cast<JDIMENSION>(picture->Width());
  info->image_height = static_cast<JDIMENSION>(picture->Height());
  info->input_components = 3;
  info->in_color_space = JCS_EXT_BGR;
  // jpeg_set_defaults reads in_color_space, so it must come after it is set.
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  // TRUE writes complete tables, so the output stands on its own.
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    // libjpeg only reads the rows, whatever its prototype says.
    JSAMPROW row = const_cast<JSAMPROW>(picture->Row(static_cast<int>(info->next_scanline)));
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

[[noreturn]] void ThrowJpegError(const std::string& fileName, const char* message) {
  throw PictureError(Format("\"%s\" is not a valid JPEG file: %s", fileName.c_str(), message));
}

}  // namespace

TBitmap24 DecodeJpeg(const uint8_t* data, size_t size, const std::string& fileName) {
  if (size == 0) ThrowJpegError(fileName, "the file is empty");
  TJpegReader reader;
  if (!ReadJpegHeader(&reader, data, size)) ThrowJpegError(fileName, reader.Errors.Message);
  const int64_t width = reader.Info.image_width;
  const int64_t height = reader.Info.image_height;
  // The 64-bit product keeps 65536 × 65536 from overflowing; it is checked before the bitmap is
  // made.
  if (width * height > kMaxPicturePixels) ThrowJpegError(fileName, "the picture is too large");
  // Without scaling the output has the image's own size.
  TBitmap24 picture(static_cast<int>(width), static_cast<int>(height));
  if (!ReadJpegPixels(&reader, &picture)) ThrowJpegError(fileName, reader.Errors.Message);
  return picture;
}

TBitmap24 ReadJpegFile(const std::string& path) {
  const std::string content = ReadPictureFileBytes(path);
  return DecodeJpeg(reinterpret_cast<const uint8_t*>(content.data()), content.size(), path);
}

std::string EncodeJpeg(const TBitmap24& picture, int quality) {
  if (picture.Empty()) throw PictureError("An empty picture cannot be written as a JPEG file");
  if (quality < kMinJpegQuality) quality = kMinJpegQuality;
  if (quality > kMaxJpegQuality) quality = kMaxJpegQuality;
  TJpegWriter writer;
  if (!WriteJpeg(&writer, &picture, quality)) {
    throw PictureError(Format("Cannot compress the picture as JPEG: %s", writer.Errors.Message));
  }
  // Copied out before the writer's destructor frees the block.
  return std::string(reinterpret_cast<const char*>(writer.Destination.Buffer), writer.Destination.Size);
}

void WriteJpegFile(const std::string& path, const TBitmap24& picture, int quality) {
  // Encoding finishes before the file is touched, so a picture that fails to encode leaves the old
  // file as it was.
  WriteFileAtomically(path, EncodeJpeg(picture, quality));
}

}  // namespace quillon
