/*
 * Sends the task's own messages to the shared logger with the task as sender, and clears its codec
 * names.
 */
#include "engine/task.h"

#include "engine/logger.h"

namespace quillon {

void TCustomFFmpeg::Log(int level, const std::string& msg) const {
  TFFLogger::Instance().Log(this, static_cast<TLogLevel>(level), msg);
}

void TCustomFFmpeg::FreeCodecNames() {
  Opt.VideoCodecName.reset();
  Opt.AudioCodecName.reset();
  Opt.SubtitleCodecName.reset();
}

}  // namespace quillon
