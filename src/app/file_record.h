#pragma once

#include <cstdint>
#include <string>

#include "editing/effects.h"

namespace quillon {

// Everything the user has set for one file of the conversion list. The effect and watermark
// fields come from TEffectRecord (Brightness, Contrast, Saturation, Exposure, Watermarks, ...).
struct TlvFilesRecord : TEffectRecord {
  int32_t PickIndex = 0;
  std::string SourceFile;
  std::string DestFile;
  int32_t LengthSec = 0;
  int64_t TrimStart = 0;   // µs from the start of the source; 0: from the beginning
  int64_t TrimLength = 0;  // µs; 0: up to the end
  std::string ZoomMode = "lbox";
  int32_t CropTop = 0, CropLeft = 0, CropBottom = 0, CropRight = 0;
  int32_t CropTopEntered = 0, CropLeftEntered = 0, CropBottomEntered = 0, CropRightEntered = 0;
};

}  // namespace quillon
