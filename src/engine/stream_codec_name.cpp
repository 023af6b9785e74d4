/*
 * Looks up a stream's codec id in the probe's open file and returns the libraries' name for it, or
 * empty when the index is out of range.
 */
#include "engine/stream_codec_name.h"

#include "engine/ffmpeg_api.h"

namespace quillon {

std::string StreamCodecShortName(const TCustomAVProbe& probe, int streamIndex) {
  const AVFormatContext* context = probe.Context();
  if (!context || streamIndex < 0 || streamIndex >= static_cast<int>(context->nb_streams)) return {};
  const char* name = ff.avcodec_get_name(context->streams[streamIndex]->codecpar->codec_id);
  return name ? name : "";
}

}  // namespace quillon
