#pragma once

#include <cstdint>
#include <string>

#include "engine/probe.h"

namespace quillon {

// The texts of the file information window, every field filled anew for each file.
struct TFileInformation {
  std::string SourceName;   // shortened to fit
  std::string FileLength;   // "5.025 Second"
  std::string Format;       // the container's short name
  std::string Resolution;   // "720x576"
  std::string BitRate;      // bit/s
  std::string FrameRate;    // numerator of the base frame rate
  std::string TotalFrame;   // its denominator
  std::string AudioFormat;  // the codec's short name: "mp3"
  std::string AudioBitRate;
  std::string SampleRate;
  std::string Channel;
};

// A path of at most 45 characters stays whole; a longer one shows its first 40 characters, "..",
// its extension and two blanks.
std::string ShortenedSourceName(const std::string& path);
// Whole seconds, "." and three digits of milliseconds, then " Second"; "N/A" when unknown.
std::string FileLengthText(int64_t durationUs);

// Reads what the file information window shows, with a probe of its own.
class TFileInformationReader {
public:
  // libraryFolder: searched first for the FFmpeg libraries.
  explicit TFileInformationReader(std::string libraryFolder);

  // False, with LastError the loader's message, when the libraries cannot be loaded. A file that
  // cannot be opened gives only its name; a file without video its audio facts.
  bool Read(const std::string& sourceFile, TFileInformation& info);
  const std::string& LastError() const { return lastError_; }
  // Lets the file go.
  void Close() { probe_.CloseFile(); }

private:
  std::string libraryFolder_;
  std::string lastError_;
  TAVProbe probe_;
};

}  // namespace quillon
