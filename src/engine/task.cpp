#include "engine/task.h"

#include "engine/logger.h"

namespace quillon {

TCustomFFmpeg::TCustomFFmpeg() = default;

TCustomFFmpeg::~TCustomFFmpeg() = default;

void TCustomFFmpeg::Reset() {
  OutputFiles.clear();
  OutputCodecs.clear();
  InputFiles.clear();
  InputCodecs.clear();
  TotalDuration = -1;
  Join = false;
  UseFilterGraph = false;
  LastErrorText.clear();
  Opt.Reset();
}

void TCustomFFmpeg::Log(int level, const std::string& msg) const {
  TFFLogger::Instance().Log(this, static_cast<TLogLevel>(level), msg);
}

void TCustomFFmpeg::FreeCodecNames() {
  Opt.VideoCodecName.reset();
  Opt.AudioCodecName.reset();
  Opt.SubtitleCodecName.reset();
}

}  // namespace quillon
