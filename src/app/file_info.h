#pragma once

#include <string>

#include "app/conversion_list.h"

namespace quillon {

// The texts of the file information window, control by control.
struct TFileInfoTexts {
  std::string SourceName;    // lblSourceName: the path, shortened
  std::string FileLength;    // lblFileLength: "5.025 Second", "N/A" when the file does not tell
  std::string Format;        // edtFormat: the container's short name
  std::string Resolution;    // edtResloution: "720x576"
  std::string BitRate;       // edtBitRate: bit/s of the first video stream
  std::string FrameRate;     // edtFrameRate: numerator of its real base frame rate
  std::string TotalFrame;    // edtTotalFrame: the denominator
  std::string AudioFormat;   // edtAudioForamt: the bare codec name ("aac")
  std::string AudioBitRate;  // edtAudioBitRate
  std::string SampleRate;    // edtSampleRate
  std::string Channel;       // edtChannel
};

// What the window shows for a row, from the facts probed when the row was added. Every field is
// filled anew: a file without video shows its audio facts with the video fields empty, and one
// without audio empty audio fields, so nothing of an earlier file is left standing.
TFileInfoTexts FileInfoTexts(const TListRow& row);

// Probes the row's file again, so that a file changed since the row was added shows what it
// holds now; the row keeps the new facts. False with the reason, naming the file, when it has
// gone or can no longer be read (the row's facts then stay).
bool ProbeRowAgain(TListRow& row, std::string& problem);

// Whole seconds, "." and three digits of milliseconds, then " Second"; "N/A" when unknown.
std::string FileLengthText(int64_t durationUs);
// The frame rate in frames a second ("29.97"), and the frames of the whole length ("N/A" unknown).
std::string FrameRateText(int num, int den);
std::string FrameCountText(int64_t durationUs, int num, int den);

}  // namespace quillon
