/*
 * Builds one output container and its streams from the option state gathered so far. OpenOutput
 * refuses to write over an input, picks the muxer, and decides which media kinds to create from
 * the muxer's defaults, explicit options and what the inputs hold. It then calls NewVideoStream,
 * NewAudioStream and NewSubtitleStream in that order; each finds an encoder, adds a stream through
 * AddOutputStream, fits the codec context to what the encoder accepts, and resets its per-stream
 * options on exit. Last come metadata, opening the file through OpenOutputWriting, and muxer
 * options; in join mode the same output is listed once per input.
 */
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>

#include "engine/codec_finder.h"
#include "engine/ffmpeg_exception.h"
#include "engine/generic_options.h"
#include "engine/logger.h"
#include "engine/option_succession.h"
#include "engine/output_files.h"
#include "engine/task.h"
#include "engine/utils.h"
#include "platform/text.h"

namespace quillon {

namespace {

// An empty prefix falls back to "ffmpeg2pass", so pass one and pass two agree on the file names.
std::string StatisticsPrefix(const std::string& prefix) { return prefix.empty() ? "ffmpeg2pass" : prefix; }

// x264 and x265 keep their two-pass statistics in files of their own, named by options of
// theirs; without them they would write into the current folder.
void SetEncoderPassLog(AVCodecContext& c, const AVCodec& encoder, int pass, const std::string& prefix) {
  // The options live on the encoder's private data; a context without it has nothing to set.
  // Prefix "run" gives "run-x264.log", or "pass=2:stats=run-x265.log" for x265 in pass 2.
  if (!c.priv_data) return;
  const std::string name = encoder.name ? encoder.name : "";
  if (name == "libx264") {
    ff.av_opt_set(c.priv_data, "stats", (prefix + "-x264.log").c_str(), 0);
  } else if (name == "libx265") {
    const std::string params = Format("pass=%d:stats=%s-x265.log", pass, prefix.c_str());
    ff.av_opt_set(c.priv_data, "x265-params", params.c_str(), 0);
  }
}

// Walks a list ended by the end value; a null list contains nothing. Both format lists are enums,
// read here as ints.
bool Contains(const int* list, int value, int end) {
  for (; list && *list != end; ++list) {
    if (*list == value) return true;
  }
  return false;
}

// The requested format stays when the encoder lists none or lists it; otherwise the encoder's
// first listed format replaces it. A format of -1 (none) equals the end marker, so the loop stops
// before it and the first listed format is chosen.
void ChoosePixelFormat(AVCodecContext& context, const AVCodec& encoder) {
  if (!encoder.pix_fmts || Contains(reinterpret_cast<const int*>(encoder.pix_fmts), context.pix_fmt, AV_PIX_FMT_NONE)) {
    return;
  }
  // MJPEG takes ordinary 4:2:0 and 4:2:2 when the user allowed non-standard output.
  if (encoder.id == AV_CODEC_ID_MJPEG && context.strict_std_compliance < 0 &&
      (context.pix_fmt == AV_PIX_FMT_YUV420P || context.pix_fmt == AV_PIX_FMT_YUV422P)) {
    return;
  }
  context.pix_fmt = encoder.pix_fmts[0];
}

// Same rule as for pixel formats: keep the requested format if listed, else take the first.
void ChooseSampleFormat(AVCodecContext& context, const AVCodec& encoder) {
  if (!encoder.sample_fmts ||
      Contains(reinterpret_cast<const int*>(encoder.sample_fmts), context.sample_fmt, AV_SAMPLE_FMT_NONE)) {
    return;
  }
  context.sample_fmt = encoder.sample_fmts[0];
}

void ChooseSampleRate(AVCodecContext& context, const AVCodec& encoder, const TCustomFFmpeg& task) {
  if (!encoder.supported_samplerates) return;
  int best = 0;
  // The list is zero-terminated. With a strict less-than, an earlier rate wins a tie. Asking 44100
  // from a list of 48000 and 32000 picks 48000, which is 3900 away against 12100.
  for (const int* rate = encoder.supported_samplerates; *rate; ++rate) {
    if (!best || std::abs(*rate - context.sample_rate) < std::abs(best - context.sample_rate)) best = *rate;
  }
  if (best && best != context.sample_rate) {
    TFFLogger::Instance().LogFormat(&task, llWarning, "Requested sampling rate unsupported using closest supported (%d)",
                                    best);
    context.sample_rate = best;
  }
}

// An encoder that lists its layouts gets one of them: the same channel count when it has one,
// else the most channels below (a down-mix), else the fewest above.
void ChooseChannelLayout(AVCodecContext& context, const AVCodec& encoder, const TCustomFFmpeg& task) {
  // An encoder listing no layouts, or an empty list, leaves the context's layout as it is.
  if (!encoder.ch_layouts || !encoder.ch_layouts[0].nb_channels) return;
  const int wanted = context.ch_layout.nb_channels;
  const AVChannelLayout* best = nullptr;
  for (const AVChannelLayout* layout = encoder.ch_layouts; layout->nb_channels; ++layout) {
    // An exact match keeps the requested layout unchanged, with no warning.
    if (ff.av_channel_layout_compare(layout, &context.ch_layout) == 0) return;
    const int count = layout->nb_channels;
    const int bestCount = best ? best->nb_channels : 0;
    // First entry is always taken; then a count at or below the wanted one beats a best above it
    // or a smaller best, and among counts above, the smaller wins. Wanted 6 from 2, 8, 4: 2 is
    // taken, 8 loses to it, 4 beats it. From 8, 7: 7 wins.
    const bool better = !best || (count <= wanted && (bestCount > wanted || count > bestCount)) ||
                        (count > wanted && bestCount > wanted && count < bestCount);
    if (better) best = layout;
  }
  // best is set here, because the first entry has channels and was taken on the first pass.
  if (best->nb_channels != wanted) {
    TFFLogger::Instance().LogFormat(
        &task, llWarning, "Requested channel count unsupported using closest supported (%d)", best->nb_channels);
  }
  // The old layout is released before the copy so that any channel map it held is not leaked.
  ff.av_channel_layout_uninit(&context.ch_layout);
  ff.av_channel_layout_copy(&context.ch_layout, best);
}

// MPEG-1 lists rates beyond the standard eight that its encoder takes only with unofficial
// streams allowed.
AVRational NearestSupportedRate(const AVCodec& encoder, AVRational rate, int strictness) {
  std::vector<AVRational> rates;
  // The encoder's list ends with an entry whose numerator is 0.
  for (const AVRational* r = encoder.supported_framerates; r->num; ++r) rates.push_back(*r);
  // With strictness at or above normal, only the first eight listed rates are candidates.
  if (encoder.id == AV_CODEC_ID_MPEG1VIDEO && strictness >= 0 && rates.size() > 8) rates.resize(8);
  // av_find_nearest_q_idx needs a {0,0} entry to find the list's end.
  rates.push_back({0, 0});
  return rates[static_cast<size_t>(ff.av_find_nearest_q_idx(rate, rates.data()))];
}

// MPEG-4 writes its time base in 16 bits: at most this many ticks a second.
constexpr int kMpeg4MaxTimeBase = 65535;

// The rate the encoder is opened with. A rate that was not asked for (the input's) is fitted to
// the encoder; one that was is kept, or refused when the encoder cannot take it.
AVRational EncoderFrameRate(const AVCodec& encoder, AVRational rate, int strictness, bool forced, bool asked) {
  // A forced rate skips fitting to the encoder's list and goes on to the MPEG-4 check.
  if (encoder.supported_framerates && !forced) return NearestSupportedRate(encoder, rate, strictness);
  // Other encoders, and MPEG-4 rates of at most 65535 ticks a second, keep the rate as given.
  if (encoder.id != AV_CODEC_ID_MPEG4 || rate.num <= kMpeg4MaxTimeBase) return rate;
  AVRational fitted{0, 1};
  // av_reduce finds the nearest fraction whose numerator and denominator are both at most 65535.
  ff.av_reduce(&fitted.num, &fitted.den, rate.num, rate.den, kMpeg4MaxTimeBase);
  // A rate the user asked for is refused, with the fitting rate named, rather than changed behind
  // their back.
  if (asked) {
    throw FFmpegException(
        Format("The frame rate %d/%d does not fit MPEG-4, which counts at most %d ticks a second; "
               "%d/%d is the nearest rate that fits",
               rate.num, rate.den, kMpeg4MaxTimeBase, fitted.num, fitted.den));
  }
  return fitted;
}

// Encoders that take picture sizes only in steps: opening one with another size fails (and
// libx264 then leaks what it had made).
int SizeStep(const AVCodec& encoder) {
  // Encoders not listed get step 1, which every size fits.
  static const std::map<std::string, int> kSteps = {{"libx264", 2}, {"libx264rgb", 2}, {"libx265", 2}, {"libxvid", 2},
                                                    {"wmv1", 2},    {"wmv2", 2},       {"huffyuv", 2}, {"h263p", 4},
                                                    {"rv20", 4},    {"rv10", 16}};
  const auto step = kSteps.find(encoder.name);
  return step == kSteps.end() ? 1 : step->second;
}

// A size taken from the input goes to the nearest one the encoder takes; one that was asked for
// is kept, or refused when the encoder cannot take it.
void FitPictureSize(AVCodecContext& context, const AVCodec& encoder, bool asked) {
  const int step = SizeStep(encoder);
  // Both dimensions already multiples of the step: nothing to change.
  if (context.width % step == 0 && context.height % step == 0) return;
  if (asked) {
    throw FFmpegException(
        Format("The picture size %dx%d does not fit %s, which takes widths and heights in steps of %d", context.width,
               context.height, encoder.name, step));
  }
  // Rounds to the nearest multiple, halves up, never below one step. With step 16, width 170
  // becomes (170+8)/16*16 = 176, and width 5 becomes 0, raised to 16.
  context.width = std::max(step, (context.width + step / 2) / step * step);
  context.height = std::max(step, (context.height + step / 2) / step * step);
}

AVRational AspectToSar(float aspect, int width, int height) {
  // aspect is the display aspect; the sample aspect is aspect times height over width. With no
  // size known, a 4:3 frame is assumed. Aspect 16/9 at 720x576 gives about 1.422.
  const double ratio = (width && height) ? static_cast<double>(aspect) * height / width : aspect * 3.0 / 4.0;
  return ff.av_d2q(ratio, 255);
}

// "start,end,q/start,end,q..."
bool ParseRcOverride(const std::string& text, AVCodecContext& context) {
  std::vector<RcOverride> entries;
  size_t pos = 0;
  // Entries are split at '/'; a trailing slash ends the loop, since pos then reaches the end.
  while (pos < text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(pos, end - pos);
    pos = end + 1;
    int start = 0, stop = 0, q = 0;
    char tail = 0;
    // The trailing %c catches extra characters: "1,2,3" gives 3 and passes, "1,2,3x" gives 4 and
    // "1,2" gives 2, and both fail before anything is allocated.
    if (std::sscanf(entry.c_str(), "%d,%d,%d%c", &start, &stop, &q, &tail) != 3) return false;
    RcOverride o{};
    o.start_frame = start;
    o.end_frame = stop;
    // A positive q is a fixed quantiser with factor 1; zero or negative q sets no quantiser and a
    // factor of -q/100, so -50 gives 0.5.
    o.qscale = q > 0 ? q : 0;
    o.quality_factor = q > 0 ? 1.0f : -static_cast<float>(q) / 100.0f;
    entries.push_back(o);
  }
  // At least one element is allocated even for empty text, with the count left 0; the array is
  // handed to the codec context.
  auto* array = static_cast<RcOverride*>(ff.av_malloc(sizeof(RcOverride) * (entries.empty() ? 1 : entries.size())));
  if (!array) throw std::bad_alloc();
  std::copy(entries.begin(), entries.end(), array);
  context.rc_override = array;
  context.rc_override_count = static_cast<int>(entries.size());
  return true;
}

uint16_t* CopyMatrix(const std::array<uint16_t, 64>& matrix) {
  // The 64 entries go into av_malloc memory that the codec context then holds.
  auto* copy = static_cast<uint16_t*>(ff.av_malloc(sizeof(uint16_t) * 64));
  if (!copy) throw std::bad_alloc();
  std::copy(matrix.begin(), matrix.end(), copy);
  return copy;
}

void SetLanguage(AVStream& stream, std::string& language) {
  // Clearing the language after use applies it to one stream only.
  if (language.empty()) return;
  ff.av_dict_set(&stream.metadata, "language", language.c_str(), 0);
  language.clear();
}

// The encoder the muxer suggests for a media type and file name.
const AVCodec* SuggestedEncoder(const AVFormatContext& output, AVMediaType type, AVCodecID& id) {
  // The codec is guessed from the muxer and the container's url.
  id = ff.av_guess_codec(output.oformat, nullptr, output.url, nullptr, type);
  return id == AV_CODEC_ID_NONE ? nullptr : ff.avcodec_find_encoder(id);
}

// Strictness is read from the shared option context, since the new codec context has not had the
// options copied yet.
int Strictness(const AVCodecContext* optionContext) { return optionContext->strict_std_compliance; }

}  // namespace

// Creates the stream and its codec context together. The stream id comes from StreamIdMap at the
// stream's position, capped at kMaxFiles-1. The bitstream filters move to the setup and the source
// is cleared so the next stream starts without them.
TOutputStreamSetup& TCustomFFmpeg::AddOutputStream(TOutputFile& output, AVMediaType type, const AVCodec* encoder,
                                                   std::vector<std::string>& bitstreamFilters, uint32_t codecTag) {
  AVFormatContext* oc = output.Context.get();
  AVStream* stream = ff.avformat_new_stream(oc, nullptr);
  CodecContextPtr codec(ff.avcodec_alloc_context3(encoder));
  if (!stream || !codec) throw FFmpegException("Could not alloc stream");
  stream->id = Opt.StreamIdMap[std::min<size_t>(oc->nb_streams - 1, kMaxFiles - 1)];
  codec->codec_type = type;
  if (codecTag) codec->codec_tag = codecTag;
  TOutputStreamSetup setup;
  setup.Stream = stream;
  setup.Codec = std::move(codec);
  setup.Encoder = encoder;
  setup.BitstreamFilters = std::move(bitstreamFilters);
  bitstreamFilters.clear();
  output.Streams.push_back(std::move(setup));
  return output.Streams.back();
}

void TCustomFFmpeg::NewVideoStream(TOutputFile& output) {
  // The destructor clears these four video options on every exit, a throw included, so the next
  // stream or output starts from their defaults.
  struct Reset {
    TOptionState& Opt;
    ~Reset() {
      Opt.VideoDisable = false;
      Opt.VideoCodecName.reset();
      Opt.VideoStreamCopy = false;
      Opt.FramePixFmt = -1;
    }
  } reset{Opt};
  TOptionContexts& contexts = *Opt.OptionContexts;
  AVFormatContext* oc = output.Context.get();

  const AVCodec* encoder = nullptr;
  AVCodecID id = AV_CODEC_ID_NONE;
  // Stream copy needs no encoder; encoder and id stay null and none.
  if (!Opt.VideoStreamCopy) {
    std::string error;
    if (!FindCodecByName(Opt.VideoCodecName.value_or(""), AVMEDIA_TYPE_VIDEO, TCodecKind::Encoder,
                         Strictness(contexts.Codec(miVideo)), encoder, error)) {
      throw FFmpegException(error);
    }
    // Only an encoder found by name is recorded in OutputCodecs; without one, the muxer's
    // suggestion is used.
    if (encoder) {
      id = encoder->id;
      OutputCodecs.push_back(encoder);
    } else {
      encoder = SuggestedEncoder(*oc, AVMEDIA_TYPE_VIDEO, id);
    }
  }
  TOutputStreamSetup& setup = AddOutputStream(output, AVMEDIA_TYPE_VIDEO, encoder, Opt.VideoBitstreamFilters,
                                              Opt.VideoCodecTag);
  AVCodecContext& c = *setup.Codec;
  c.thread_count = Opt.ThreadCount;

  // Bit 1 of VideoGlobalHeader forces global headers, 0 follows the muxer's flag, and bit 2 adds
  // local headers. Each flag is also set on the shared video option context.
  const bool globalHeader = (Opt.VideoGlobalHeader & 1) ||
                            (Opt.VideoGlobalHeader == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER));
  if (globalHeader) {
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    contexts.Codec(miVideo)->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (Opt.VideoGlobalHeader & 2) {
    c.flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    contexts.Codec(miVideo)->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }

  // A copied stream only gets its sample aspect; the rest comes from the input.
  if (Opt.VideoStreamCopy) {
    setup.StreamCopy = true;
    c.sample_aspect_ratio = setup.Stream->sample_aspect_ratio =
        AspectToSar(Opt.FrameAspectRatio, Opt.FrameWidth, Opt.FrameHeight);
  } else {
    // Without a valid rate, 25 frames a second is used.
    AVRational rate = (Opt.FrameRate.num > 0 && Opt.FrameRate.den > 0) ? Opt.FrameRate : AVRational{25, 1};
    c.codec_id = id;
    // Options are copied before the rate is fitted, so the strictness EncoderFrameRate reads is
    // the user's.
    CopyGenericOptions(&c, contexts.Codec(miVideo), contexts.NamesSet,
                       AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    ApplyCodecSuccessors(c, contexts.CodecSuccessors[miVideo], contexts.NamesSet);
    if (encoder) {
      rate = EncoderFrameRate(*encoder, rate, c.strict_std_compliance, Opt.ForceFps, Opt.FrameRateAsked);
    }
    // The time base is the rate inverted: 30000/1001 gives 1001/30000, shared by stream and codec.
    c.time_base = AVRational{rate.den, rate.num};
    c.framerate = rate;
    setup.Stream->time_base = c.time_base;
    c.width = Opt.FrameWidth;
    c.height = Opt.FrameHeight;
    // Fitting runs after the size is set. The sample aspect below is still computed from the sizes
    // as given.
    if (encoder) FitPictureSize(c, *encoder, Opt.FrameSizeAsked);
    c.sample_aspect_ratio = setup.Stream->sample_aspect_ratio =
        AspectToSar(Opt.FrameAspectRatio, Opt.FrameWidth, Opt.FrameHeight);
    c.pix_fmt = static_cast<AVPixelFormat>(Opt.FramePixFmt);
    if (encoder) ChoosePixelFormat(c, *encoder);
    // NTSC DV at 25 Mbit/s is 4:1:1; the encoder refuses 4:2:0 at 720x480.
    if (encoder && encoder->id == AV_CODEC_ID_DVVIDEO && c.height == 480 && c.pix_fmt == AV_PIX_FMT_YUV420P) {
      c.pix_fmt = AV_PIX_FMT_YUV411P;
    }
    // A GOP of 0 makes every frame a key frame.
    if (Opt.IntraOnly) c.gop_size = 0;
    if (Opt.VideoQScale != 0 || Opt.SameQuality) {
      c.flags |= AV_CODEC_FLAG_QSCALE;
      // The quantiser is scaled to lambda units: FF_QP2LAMBDA is 118, so qscale 2 gives 236.
      c.global_quality = static_cast<int>(std::lround(FF_QP2LAMBDA * Opt.VideoQScale));
    }
    if (Opt.IntraMatrix) c.intra_matrix = CopyMatrix(*Opt.IntraMatrix);
    if (Opt.InterMatrix) c.inter_matrix = CopyMatrix(*Opt.InterMatrix);
    if (Opt.VideoRcOverride && !ParseRcOverride(*Opt.VideoRcOverride, c)) {
      throw FFmpegException("error parsing rc_override");
    }
    // An unset initial occupancy becomes three quarters of the buffer: 1000000 gives 750000.
    if (c.rc_initial_buffer_occupancy == 0) c.rc_initial_buffer_occupancy = c.rc_buffer_size * 3 / 4;
    // The option counts DC precision in bits, the context counts it above 8: 8 gives 0.
    c.intra_dc_precision = Opt.IntraDcPrecision - 8;
    if (Opt.DoPsnr) c.flags |= AV_CODEC_FLAG_PSNR;
    if (Opt.DoPass == 1) c.flags |= AV_CODEC_FLAG_PASS1;
    if (Opt.DoPass == 2) c.flags |= AV_CODEC_FLAG_PASS2;
    // Only a two-pass run names statistics files for x264 and x265.
    if (Opt.DoPass && encoder) SetEncoderPassLog(c, *encoder, Opt.DoPass, StatisticsPrefix(Opt.PassLogFilePrefix));
  }
  SetLanguage(*setup.Stream, Opt.VideoLanguage);
}

void TCustomFFmpeg::NewAudioStream(TOutputFile& output) {
  struct Reset {
    TOptionState& Opt;
    ~Reset() {
      Opt.AudioDisable = false;
      Opt.AudioCodecName.reset();
      Opt.AudioStreamCopy = false;
      Opt.AudioLanguage.clear();
    }
  } reset{Opt};
  TOptionContexts& contexts = *Opt.OptionContexts;
  AVFormatContext* oc = output.Context.get();

  const AVCodec* encoder = nullptr;
  AVCodecID id = AV_CODEC_ID_NONE;
  if (!Opt.AudioStreamCopy) {
    std::string error;
    if (!FindCodecByName(Opt.AudioCodecName.value_or(""), AVMEDIA_TYPE_AUDIO, TCodecKind::Encoder,
                         Strictness(contexts.Codec(miAudio)), encoder, error)) {
      throw FFmpegException(error);
    }
    if (encoder) {
      id = encoder->id;
      OutputCodecs.push_back(encoder);
    } else {
      encoder = SuggestedEncoder(*oc, AVMEDIA_TYPE_AUDIO, id);
    }
  }
  TOutputStreamSetup& setup = AddOutputStream(output, AVMEDIA_TYPE_AUDIO, encoder, Opt.AudioBitstreamFilters,
                                              Opt.AudioCodecTag);
  AVCodecContext& c = *setup.Codec;
  c.thread_count = Opt.ThreadCount;
  // Audio global headers follow only the muxer's flag; there is no option for them.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) {
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    contexts.Codec(miAudio)->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (Opt.AudioStreamCopy) {
    setup.StreamCopy = true;
    // A copied stream gets the default layout for the channel count and the rate as given.
    ff.av_channel_layout_default(&c.ch_layout, Opt.AudioChannels);
    c.sample_rate = Opt.AudioSampleRate;
  } else {
    CopyGenericOptions(&c, contexts.Codec(miAudio), contexts.NamesSet,
                       AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    ApplyCodecSuccessors(c, contexts.CodecSuccessors[miAudio], contexts.NamesSet);
    c.codec_id = id;
    // Values above -99999 count as a quality given by the user.
    if (Opt.AudioQScale > -99999) {
      c.flags |= AV_CODEC_FLAG_QSCALE;
      c.global_quality = static_cast<int>(std::lround(FF_QP2LAMBDA * Opt.AudioQScale));
    }
    // The mask gives a layout only when set; when its channel count differs from AudioChannels, or
    // no mask was given, the default layout for AudioChannels replaces it. A stereo mask with 6
    // channels becomes the default 6-channel layout.
    ff.av_channel_layout_uninit(&c.ch_layout);
    if (Opt.ChannelLayout) ff.av_channel_layout_from_mask(&c.ch_layout, static_cast<uint64_t>(Opt.ChannelLayout));
    if (c.ch_layout.nb_channels != Opt.AudioChannels) {
      ff.av_channel_layout_uninit(&c.ch_layout);
      ff.av_channel_layout_default(&c.ch_layout, Opt.AudioChannels);
    }
    c.sample_fmt = static_cast<AVSampleFormat>(Opt.AudioSampleFmt);
    c.sample_rate = Opt.AudioSampleRate;
    // Format, rate and layout are each fitted separately, in that order, each keeping the request
    // when the encoder takes it.
    if (encoder) {
      ChooseSampleFormat(c, *encoder);
      ChooseSampleRate(c, *encoder, *this);
      ChooseChannelLayout(c, *encoder, *this);
    }
  }
  // The time base is one sample; a rate of 0 or less leaves the time base unset.
  if (c.sample_rate > 0) c.time_base = setup.Stream->time_base = AVRational{1, c.sample_rate};
  SetLanguage(*setup.Stream, Opt.AudioLanguage);
}

void TCustomFFmpeg::NewSubtitleStream(TOutputFile& output) {
  struct Reset {
    TOptionState& Opt;
    ~Reset() {
      Opt.SubtitleDisable = false;
      Opt.SubtitleCodecName.reset();
      Opt.SubtitleStreamCopy = false;
      Opt.SubtitleLanguage.clear();
    }
  } reset{Opt};
  TOptionContexts& contexts = *Opt.OptionContexts;
  const AVCodec* encoder = nullptr;
  if (!Opt.SubtitleStreamCopy) {
    std::string error;
    if (!FindCodecByName(Opt.SubtitleCodecName.value_or(""), AVMEDIA_TYPE_SUBTITLE, TCodecKind::Encoder,
                         Strictness(contexts.Codec(miSubtitle)), encoder, error)) {
      throw FFmpegException(error);
    }
    if (encoder) {
      OutputCodecs.push_back(encoder);
    } else {
      // Without a name the muxer's own subtitle format carries the subtitles over.
      AVCodecID id = AV_CODEC_ID_NONE;
      encoder = SuggestedEncoder(*output.Context, AVMEDIA_TYPE_SUBTITLE, id);
    }
  }
  TOutputStreamSetup& setup = AddOutputStream(output, AVMEDIA_TYPE_SUBTITLE, encoder, Opt.SubtitleBitstreamFilters,
                                              Opt.SubtitleCodecTag);
  if (Opt.SubtitleStreamCopy) {
    setup.StreamCopy = true;
  } else {
    CopyGenericOptions(setup.Codec.get(), contexts.Codec(miSubtitle), contexts.NamesSet,
                       AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    // A stream with no encoder found or suggested gets no codec id.
    setup.Codec->codec_id = encoder ? encoder->id : AV_CODEC_ID_NONE;
  }
  SetLanguage(*setup.Stream, Opt.SubtitleLanguage);
}

// Returns the number of output entries, or -1 with LastErrorText set; allocation failure throws
// instead.
int TCustomFFmpeg::OpenOutput(const std::string& fileName, bool join) {
  // Once joined, this output stands for every input and no more can follow.
  if (Join) {
    LastErrorText = "Cannot join more than one output file.";
    return -1;
  }
  if (OutputFiles.size() >= static_cast<size_t>(kMaxFiles)) {
    LastErrorText = "Too many output files";
    return -1;
  }
  // Before anything is opened for writing: a converter never writes over its own source.
  std::vector<std::string> inputNames;
  // An input without a url contributes an empty name.
  for (const TInputFile& input : InputFiles) inputNames.push_back(input.Context->url ? input.Context->url : "");
  if (std::string same = SameFileAsInput(fileName, inputNames); !same.empty()) {
    LastErrorText = same;
    return -1;
  }
  // The filter graph is used for this output only when video filters were given.
  UseFilterGraph = !Opt.VideoFilters.empty();

  std::string path = fileName;
  // path is the local form of the name, used to guess the format and for the number test.
  IsUnicodeAddress(fileName, &path);
  const AVOutputFormat* format = nullptr;
  // An asked format is used once and cleared, so the next output guesses from its own name.
  if (!Opt.LastAskedFormat.empty()) {
    format = ff.av_guess_format(Opt.LastAskedFormat.c_str(), nullptr, nullptr);
    if (!format) {
      LastErrorText = Format("Requested output format '%s' is not a suitable output format", Opt.LastAskedFormat.c_str());
      return -1;
    }
    Opt.LastAskedFormat.clear();
  } else {
    format = ff.av_guess_format(nullptr, path.c_str(), nullptr);
    if (!format) {
      LastErrorText = Format("Unable to find a suitable output format for '%s'", fileName.c_str());
      return -1;
    }
  }

  auto output = std::make_shared<TOutputFile>();
  output->FileName = fileName;
  AVFormatContext* oc = nullptr;
  if (ff.avformat_alloc_output_context2(&oc, format, nullptr, ToLibraryName(fileName).c_str()) < 0 || !oc) {
    throw FFmpegException("avformat_alloc_context failed");
  }
  output->Context.reset(oc);

  // An audio muxer of this generation names PNG for cover pictures; that is no video to convert.
  const bool coverOnly = (format->flags & AVFMT_NOTIMESTAMPS) && format->video_codec == AV_CODEC_ID_PNG;
  // A kind is wanted when copied, named or the muxer has a default codec for it.
  bool useVideo = Opt.VideoStreamCopy || (format->video_codec != AV_CODEC_ID_NONE && !coverOnly) ||
                  Opt.VideoCodecName.has_value();
  bool useAudio = Opt.AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE || Opt.AudioCodecName.has_value();
  bool useSubtitle =
      Opt.SubtitleStreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE || Opt.SubtitleCodecName.has_value();
  // A video track without frames is left out, so that the other streams still convert.
  std::vector<std::string> frameless;
  // With inputs, a kind stays only if some scanned input has it; a join scans only the first
  // input.
  if (!InputFiles.empty()) {
    bool hasVideo = false, hasAudio = false, hasSubtitle = false;
    const size_t scanned = join ? 1 : InputFiles.size();
    for (size_t f = 0; f < scanned; ++f) {
      const AVFormatContext* ic = InputFiles[f].Context.get();
      for (unsigned s = 0; s < ic->nb_streams; ++s) {
        switch (ic->streams[s]->codecpar->codec_type) {
          case AVMEDIA_TYPE_VIDEO:
            if (HasNoVideoFrames(*ic->streams[s])) {
              frameless.push_back(Format("no video frames in stream #%d.%d", static_cast<int>(f), static_cast<int>(s)));
            } else {
              hasVideo = true;
            }
            break;
          case AVMEDIA_TYPE_AUDIO: hasAudio = true; break;
          case AVMEDIA_TYPE_SUBTITLE: hasSubtitle = true; break;
          case AVMEDIA_TYPE_DATA:
          case AVMEDIA_TYPE_ATTACHMENT:
          case AVMEDIA_TYPE_UNKNOWN: break;
          case AVMEDIA_TYPE_NB:
            LastErrorText = "check_audio_video_sub_inputs fail: invalid codec_type of input file";
            return -1;
        }
      }
    }
    // The frameless messages matter only when video was wanted and no input had frames.
    if (!useVideo || hasVideo) frameless.clear();  // reported only where video was wanted
    useVideo = useVideo && hasVideo;
    useAudio = useAudio && hasAudio;
    useSubtitle = useSubtitle && hasSubtitle;
  }
  if (Opt.AudioDisable) useAudio = false;
  if (Opt.VideoDisable) useVideo = false;
  if (Opt.SubtitleDisable) useSubtitle = false;
  if (Opt.VideoDisable) frameless.clear();
  // Frameless video fails the output only when no audio or subtitles remain to write; otherwise
  // the messages become warnings.
  if (!frameless.empty() && !useAudio && !useSubtitle) {
    LastErrorText = frameless.front();
    return -1;
  }
  for (const std::string& message : frameless) Log(llWarning, message);

  // The table's order makes video, audio and subtitles the stream order.
  const struct {
    bool Use;
    void (TCustomFFmpeg::*Create)(TOutputFile&);
    const char* Failure;
  } kinds[] = {{useVideo, &TCustomFFmpeg::NewVideoStream, "new_video_stream fail: "},
               {useAudio, &TCustomFFmpeg::NewAudioStream, "new_audio_stream fail: "},
               {useSubtitle, &TCustomFFmpeg::NewSubtitleStream, "new_subtitle_stream fail: "}};
  for (const auto& kind : kinds) {
    if (!kind.Use) continue;
    try {
      (this->*kind.Create)(*output);
    } catch (const std::exception& e) {
      // Each failure is reported with the name of the step that threw.
      LastErrorText = kind.Failure + std::string(e.what());
      return -1;
    }
  }

  if (Opt.RecordingTimestamp != 0) {
    // The timestamp is in seconds and written as UTC with zero microseconds.
    const std::time_t seconds = static_cast<std::time_t>(Opt.RecordingTimestamp);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    ff.av_dict_set(&oc->metadata, "creation_time", text, 0);
  }
  // Each key is set again on a repeat, so walking backwards lets the entry nearest the front of
  // Opt.Metadata win.
  for (auto it = Opt.Metadata.rbegin(); it != Opt.Metadata.rend(); ++it) {
    ff.av_dict_set(&oc->metadata, it->Key.c_str(), it->Value.c_str(), 0);
  }
  Opt.Metadata.clear();

  // A muxer that needs a number requires a pattern such as "img%03d.png" in the name.
  if ((format->flags & AVFMT_NEEDNUMBER) && !ff.av_filename_number_test(path.c_str())) {
    LastErrorText = ErrorText(fileName, AVERROR(EDOM));
    return -1;
  }
  // Muxers flagged as writing no file open nothing here.
  if (!(format->flags & AVFMT_NOFILE)) {
    const int error = OpenOutputWriting(*output, *oc);
    if (error < 0 || !oc->pb) {
      LastErrorText = ErrorText(fileName, error);
      // Settling as discarded removes the temporary file and any empty claimed name.
      SettleOutput(*output, TOutputFate::Discard, nullptr);
      return -1;
    }
    // The names differ only when a temporary file is written.
    if (output->WritePath != output->TargetPath) {
      // Whatever the muxer opens again by the container's name (a faststart pass) is the file
      // being written.
      ff.av_freep(&oc->url);
      oc->url = ff.av_strdup(output->WritePath.c_str());
    }
  }

  // Seconds become microseconds: 0.7 gives 700000.
  oc->max_delay = static_cast<int>(std::lround(Opt.MuxMaxDelay * AV_TIME_BASE));
  std::vector<TSuccessorOption> muxer = {{"preload", std::to_string(std::lround(Opt.MuxPreload * AV_TIME_BASE))}};
  if (Opt.LoopOutput >= 0) muxer.push_back({"loop", std::to_string(Opt.LoopOutput)});
  ApplyFormatSuccessors(*oc, muxer);
  CopyGenericOptions(oc, Opt.OptionContexts->Format(), Opt.OptionContexts->NamesSet, AV_OPT_FLAG_ENCODING_PARAM);
  ApplyFormatSuccessors(*oc, Opt.OptionContexts->FormatSuccessors);
  // The stream id map is reset so the next output starts from zero.
  Opt.StreamIdMap.fill(0);

  OutputFiles.push_back(output);
  // In a join the same output is listed once per input. The total is the sum of the durations
  // known; none known gives -1.
  if (join && InputFiles.size() > 1) {
    Join = true;
    int64_t total = 0;
    for (const TInputFile& input : InputFiles) {
      if (input.Context->duration != AV_NOPTS_VALUE) total += input.Context->duration;
    }
    TotalDuration = total == 0 ? -1 : total;
    for (size_t i = 1; i < InputFiles.size(); ++i) OutputFiles.push_back(output);
  }
  return static_cast<int>(OutputFiles.size());
}

}  // namespace quillon
