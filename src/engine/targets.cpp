/*
 * Turns a target name and a TV norm into the option settings of a VCD, SVCD, DVD or DV output. An
 * unknown norm comes from the fallback when no input has a video stream; otherwise from
 * Opt.FrameRate, then from the first recognized video stream rate, then from the fallback.
 */
#include <cmath>

#include "engine/ffmpeg_exception.h"
#include "engine/logger.h"
#include "engine/task.h"
#include "platform/text.h"

namespace quillon {

namespace {

// The first three values index kNormRates, so their order must match it; nmUnknown is always
// resolved before any indexing.
enum TNorm { nmPal, nmNtsc, nmFilm, nmUnknown };

constexpr const char* kNormRates[] = {"25", "30000/1001", "24000/1001"};

// Takes the rate in thousandths, rounded: 30000/1001 gives 29970 and 24000/1001 gives 23976, both
// NTSC; only 25000 gives PAL, so detection never yields film.
TNorm NormFromRate(long long millirate) {
  if (millirate == 23976 || millirate == 29970) return nmNtsc;
  if (millirate == 25000) return nmPal;
  return nmUnknown;
}

}  // namespace

void TCustomFFmpeg::ExpandTarget(const std::string& type, const std::string& norm, const std::string& fallbackNorm) {
  // An unknown type is reported as such, whatever the frame rate.
  if (type != "vcd" && type != "svcd" && type != "dvd" && type != "dv" && type != "dv50") {
    throw FFmpegException("Unknown target type");
  }
  TNorm n = norm == "pal" ? nmPal : norm == "ntsc" ? nmNtsc : norm == "film" ? nmFilm : nmUnknown;
  // Inputs without any picture have no rate to tell the norm by: the fallback decides.
  bool pictures = InputFiles.empty();
  for (const TInputFile& input : InputFiles) {
    for (unsigned i = 0; i < input.Context->nb_streams; ++i) {
      pictures = pictures || input.Context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    }
  }
  // "film" or "ntsc" picks that norm; any other fallback picks PAL.
  if (n == nmUnknown && !pictures) n = fallbackNorm == "film" ? nmFilm : fallbackNorm == "ntsc" ? nmNtsc : nmPal;
  if (n == nmUnknown) {
    if (Opt.FrameRate.den == 0) throw FFmpegException("frame_rate is invalid.");
    n = NormFromRate(std::llround(1000.0 * Opt.FrameRate.num / Opt.FrameRate.den));
    for (const TInputFile& input : InputFiles) {
      // The condition ends the search at the first recognized video rate; later files are only
      // iterated.
      for (unsigned i = 0; n == nmUnknown && i < input.Context->nb_streams; ++i) {
        const AVStream* stream = input.Context->streams[i];
        const AVRational rate = stream->r_frame_rate;
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || rate.den == 0) continue;
        n = NormFromRate(std::llround(1000.0 * rate.num / rate.den));
      }
    }
    if (n == nmUnknown) n = fallbackNorm == "film" ? nmFilm : fallbackNorm == "ntsc" ? nmNtsc : nmPal;
    if (Opt.Verbose > 0) Log(llVerbose, Format("Assuming %s for target.", n == nmPal ? "PAL" : "NTSC"));
  }
  // Film shares the NTSC sizes and GOP length; only its frame rate differs.
  const bool pal = n == nmPal;
  const auto generic = [this](const char* name, const char* value) { SetGenericOption(name, value); };

  if (type == "vcd" || type == "svcd" || type == "dvd") {
    const bool vcd = type == "vcd", svcd = type == "svcd";
    Dispatch("vcodec", vcd ? "mpeg1video" : "mpeg2video");
    Dispatch("acodec", type == "dvd" ? "ac3" : "mp2");
    Dispatch("f", type);
    Dispatch("s", vcd ? (pal ? "352x288" : "352x240") : svcd ? (pal ? "480x576" : "480x480") : (pal ? "720x576" : "720x480"));
    Dispatch("r", kNormRates[n]);
    generic("g", pal ? "15" : "18");
    generic("b", vcd ? "1150000" : svcd ? "2040000" : "6000000");
    generic("maxrate", vcd ? "1150000" : svcd ? "2516000" : "9000000");
    // Only VCD sets a floor equal to its bit rate, making it constant.
    generic("minrate", vcd ? "1150000" : "0");
    generic("bufsize", vcd ? "327680" : "1835008");
    if (svcd) generic("flags", "+scan_offset");
    generic("ab", type == "dvd" ? "448000" : "224000");
    Opt.AudioSampleRate = type == "dvd" ? 48000 : 44100;
    // VCD is always stereo; the others only turn mono into stereo.
    if (vcd || Opt.AudioChannels == 1) Opt.AudioChannels = 2;
    generic("packetsize", type == "dvd" ? "2048" : "2324");
    if (!svcd) generic("muxrate", vcd ? "1411200" : "10080000");
    if (vcd) Opt.MuxPreload = 0.44f;
    // Zero means no aspect was asked: DVD assumes 16:9, VCD and SVCD 4:3.
    if (Opt.FrameAspectRatio == 0) {
      const char* aspect = type == "dvd" ? "16:9" : "4:3";
      Log(llInfo, Format("Assuming %s for aspect ratio", aspect));
      Dispatch("aspect", aspect);
    }
    return;
  }
  Dispatch("f", "dv");
  Dispatch("s", pal ? "720x576" : "720x480");
  // dv50 always uses 4:2:2; plain DV uses 4:2:0 for PAL, 4:1:1 otherwise.
  Dispatch("pix_fmt", type == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
  Dispatch("r", kNormRates[n]);
  Opt.AudioSampleRate = 48000;
  Opt.AudioChannels = 2;
}

}  // namespace quillon
