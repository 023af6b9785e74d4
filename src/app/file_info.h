#pragma once

#include <optional>
#include <string>

#include "app/conversion_list.h"

namespace quillon {

// The texts of the file information window, control by control.
struct TFileInfoTexts {
  std::string SourceName;    // lblSourceName: the path, shortened
  std::string FileLength;    // lblFileLength: "5.025 Second"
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

// What the window shows for a row, from the facts probed when the row was added. Nothing for a
// file without a video stream: the window then keeps what it showed before. The audio fields
// are empty without an audio stream.
std::optional<TFileInfoTexts> FileInfoTexts(const TListRow& row);

}  // namespace quillon
