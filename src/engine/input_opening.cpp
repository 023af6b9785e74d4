/*
 * Opens one input file for TCustomFFmpeg and appends it to InputFiles, with one decoder context
 * per stream and matching entries in InputCodecs. The per-input fields of Opt (forced format,
 * program, start time, codec names, channel) are cleared after use, so each applies to a single
 * input. Each stream's parameters are written back into Opt's frame and audio fields, which later
 * options and outputs start from. Expected failures return false with LastErrorText set. An
 * unknown forced format, a failed allocation or a bad stream type throws instead.
 */
#include <cmath>

#include "engine/codec_finder.h"
#include "engine/ffmpeg_exception.h"
#include "engine/generic_options.h"
#include "engine/loader.h"
#include "engine/shown_picture.h"
#include "engine/logger.h"
#include "engine/task.h"
#include "engine/utils.h"
#include "platform/text.h"

namespace quillon {

namespace {

// Frees whatever entries the demuxer left in the list on every exit, throws included.
struct DictionaryHolder {
  AVDictionary* Dict = nullptr;
  ~DictionaryHolder() { ff.av_dict_free(&Dict); }
};

// What a raw or device demuxer needs to be told, as the old format parameters said it.
void FillFormatParameters(const TOptionState& opt, AVDictionary*& dict) {
  // Only values that were given go in: a rate of 30000/1001 becomes "30000/1001" and a size of 640
  // by 480 becomes "640x480". Zero or negative fields are left out.
  if (opt.AudioSampleRate > 0) ff.av_dict_set_int(&dict, "sample_rate", opt.AudioSampleRate, 0);
  if (opt.AudioChannels > 0) ff.av_dict_set_int(&dict, "channels", opt.AudioChannels, 0);
  if (opt.FrameRate.num > 0 && opt.FrameRate.den > 0) {
    ff.av_dict_set(&dict, "framerate", Format("%d/%d", opt.FrameRate.num, opt.FrameRate.den).c_str(), 0);
  }
  if (opt.FrameWidth > 0 && opt.FrameHeight > 0) {
    ff.av_dict_set(&dict, "video_size", Format("%dx%d", opt.FrameWidth, opt.FrameHeight).c_str(), 0);
  }
  if (opt.FramePixFmt >= 0) {
    ff.av_dict_set(&dict, "pixel_format", ff.av_get_pix_fmt_name(static_cast<AVPixelFormat>(opt.FramePixFmt)), 0);
  }
  if (opt.VideoChannel > 0) ff.av_dict_set_int(&dict, "channel", opt.VideoChannel, 0);
  if (opt.VideoStandard) ff.av_dict_set(&dict, "standard", opt.VideoStandard->c_str(), 0);
}

// The container's rate, unless it is a timing artefact of a variable-rate file (a nominal rate
// far above any real one while the mean is ordinary): the mean serves then.
AVRational SourceFrameRate(const AVStream& stream) {
  const AVRational nominal = stream.r_frame_rate;
  const AVRational mean = stream.avg_frame_rate;
  const bool valid = nominal.num > 0 && nominal.den > 0 && mean.num > 0 && mean.den > 0;
  // Example: a nominal 1000/1 (1000 > 210) with a mean of 30000/1001 (about 29.97 < 70) gives the
  // mean. If either rate has a zero part, the nominal rate is returned as is.
  if (valid && static_cast<double>(nominal.num) / nominal.den > 210 && static_cast<double>(mean.num) / mean.den < 70) {
    return mean;
  }
  return nominal;
}

double AspectOf(const AVStream& stream) {
  const double ratio = ShownSizeOf(stream).Aspect;
  // A shown size without a positive aspect falls back to 4:3.
  return ratio > 0 ? ratio : 4.0 / 3.0;
}

}  // namespace

bool TCustomFFmpeg::OpenInput(const std::string& fileName) {
  // Whatever the outcome, the codec names and the channel belong to this input only.
  struct Cleanup {
    TCustomFFmpeg& Task;
    // The destructor also runs when an exception leaves, so no exit path keeps the codec names or
    // the channel.
    ~Cleanup() {
      Task.FreeCodecNames();
      Task.Opt.VideoChannel = 0;
    }
  } cleanup{*this};

  // This is checked before anything is allocated, so refusing costs nothing.
  if (InputFiles.size() >= static_cast<size_t>(kMaxFiles)) {
    LastErrorText = "Too many input files";
    return false;
  }
  const AVInputFormat* format = nullptr;
  if (!Opt.LastAskedFormat.empty()) {
    format = ff.av_find_input_format(Opt.LastAskedFormat.c_str());
    if (!format) throw FFmpegException(Format("Unknown input format: \"%s\"", Opt.LastAskedFormat.c_str()));
    // The name is cleared only once it resolved; after an unknown name the exception leaves it
    // set.
    Opt.LastAskedFormat.clear();
  }

  TInputFile input;
  AVFormatContext* raw = ff.avformat_alloc_context();
  if (!raw) throw FFmpegException("avformat_alloc_context failed");
  // From here the context is owned by input, so every early return or throw frees it.
  input.Context.reset(raw);

  DictionaryHolder parameters;
  // Device parameters go only to a forced format, while the loop request goes to any demuxer.
  if (format) FillFormatParameters(Opt, parameters.Dict);
  if (Opt.LoopInput) ff.av_dict_set(&parameters.Dict, "loop", "1", 0);
  // Only names set earlier through the generic options that carry the decoding flag reach the
  // container.
  CopyGenericOptions(raw, Opt.OptionContexts->Format(), Opt.OptionContexts->NamesSet, AV_OPT_FLAG_DECODING_PARAM);

  const struct {
    std::optional<std::string>& Name;
    AVMediaType Type;
    AVCodecID AVFormatContext::*Id;
  } forced[] = {{Opt.VideoCodecName, AVMEDIA_TYPE_VIDEO, &AVFormatContext::video_codec_id},
                {Opt.AudioCodecName, AVMEDIA_TYPE_AUDIO, &AVFormatContext::audio_codec_id},
                {Opt.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, &AVFormatContext::subtitle_codec_id}};
  for (const auto& f : forced) {
    const AVCodec* decoder = nullptr;
    // A name that FindCodecByName rejects ends the open with the error text it wrote. A found
    // decoder fixes the codec id the demuxer uses for that media type.
    if (!FindCodecByName(f.Name.value_or(""), f.Type, TCodecKind::Decoder, 0, decoder, LastErrorText)) return false;
    if (decoder) raw->*f.Id = decoder->id;
  }
  raw->flags |= AVFMT_FLAG_NONBLOCK;
  if (Opt.PgmyuvHack) raw->video_codec_id = AV_CODEC_ID_PGMYUV;

  std::string path;
  // Such names are read through the engine's own file I/O. The custom-I/O flag keeps the library
  // from closing a reader it does not own, and input.Io keeps that reader alive as long as the
  // input.
  if (IsUnicodeAddress(fileName, &path)) {
    int error = 0;
    input.Io = TFileIo::OpenForReading(path, error);
    if (!input.Io) {
      LastErrorText = ErrorText(fileName, error);
      return false;
    }
    raw->pb = input.Io->Context();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  const int opened = ff.avformat_open_input(&raw, ToLibraryName(fileName).c_str(), format, &parameters.Dict);
  if (opened < 0) {
    input.Context.release();  // freed by the failed open
    LastErrorText = ErrorText(fileName, opened);
    return false;
  }
  // A demuxer takes the options it knows out of the list; only a still-picture reader loops.
  input.Loops = Opt.LoopInput && !ff.av_dict_get(parameters.Dict, "loop", nullptr, 0);

  if (Opt.ProgramId != 0) {
    // All streams are discarded first. The streams of the program with the asked id are then
    // restored and every other program is discarded. The id is reset only when it was found.
    for (unsigned i = 0; i < raw->nb_streams; ++i) raw->streams[i]->discard = AVDISCARD_ALL;
    bool found = false;
    for (unsigned p = 0; p < raw->nb_programs; ++p) {
      AVProgram* program = raw->programs[p];
      if (program->id != Opt.ProgramId) {
        program->discard = AVDISCARD_ALL;
        continue;
      }
      found = true;
      for (unsigned s = 0; s < program->nb_stream_indexes; ++s) {
        raw->streams[program->stream_index[s]]->discard = AVDISCARD_DEFAULT;
      }
    }
    if (!found) {
      LastErrorText = "Specified program id not found";
      return false;
    }
    Opt.ProgramId = 0;
  }

  int found;
  {
    // The probe runs under CodecLock, shared with every other user of that lock in the process.
    std::lock_guard lock(CodecLock());
    found = ff.avformat_find_stream_info(raw, nullptr);
  }
  // With Verbose below zero, a failed probe is not fatal and the open goes on with what was found.
  if (found < 0 && Opt.Verbose >= 0) {
    LastErrorText = Format("%s: could not find codec parameters", fileName.c_str());
    Log(llVerbose, LastErrorText);
    return false;
  }

  // Example: a start time of 5 s (5000000 µs) in a file whose container starts at 1400000 gives a
  // seek target of 6400000. Without an asked start no seek is made, yet timestamp still holds the
  // container start for the offset below.
  int64_t timestamp = Opt.StartTime;
  if (raw->start_time != AV_NOPTS_VALUE) timestamp += raw->start_time;
  // A failed seek is only logged, and only when Verbose is above zero.
  if (Opt.StartTime != 0 && ff.avformat_seek_file(raw, -1, INT64_MIN, timestamp, timestamp, 0) < 0 &&
      Opt.Verbose > 0) {
    Log(llVerbose, Format("%s: could not seek to position %0.3f", fileName.c_str(),
                          static_cast<double>(timestamp) / AV_TIME_BASE));
  }
  input.StartUs = Opt.StartTime;
  // Reset so that the next input starts from the beginning unless asked otherwise.
  Opt.StartTime = 0;

  TOptionContexts& contexts = *Opt.OptionContexts;
  std::vector<const AVCodec*> codecs;
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    AVStream* stream = raw->streams[i];
    const AVCodecParameters& par = *stream->codecpar;
    if (par.codec_type < AVMEDIA_TYPE_UNKNOWN || par.codec_type >= AVMEDIA_TYPE_NB) {
      throw FFmpegException("invalid codec_type");
    }
    // The context is allocated without a codec and filled from the stream parameters. A failure
    // throws, and the holder frees a half-filled context.
    CodecContextPtr decoder(ff.avcodec_alloc_context3(nullptr));
    if (!decoder || ff.avcodec_parameters_to_context(decoder.get(), &par) < 0) throw std::bad_alloc();
    decoder->thread_count = Opt.ThreadCount;
    decoder->pkt_timebase = stream->time_base;
    const AVCodec* chosen = nullptr;
    std::string ignored;
    switch (par.codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        // These options are copied before the size is read, so a lowres option set by the user
        // already shrinks the size below.
        CopyGenericOptions(decoder.get(), contexts.Codec(miVideo), contexts.NamesSet,
                           AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        // The output's size and shape start from the picture as shown (upright).
        const TShownSize shown = ShownSizeOf(*stream);
        // Each video stream overwrites these fields, so with several video streams the last one
        // wins.
        Opt.FrameHeight = shown.Height;
        Opt.FrameWidth = shown.Width;
        Opt.FrameSizeAsked = false;
        Opt.FrameAspectRatio = static_cast<float>(AspectOf(*stream));
        Opt.FramePixFmt = par.format < 0 ? 0 : par.format;
        // HDR comes out as 8-bit SDR unless a pixel format is asked for: what players show right.
        if (IsHdrTransfer(par.color_trc)) Opt.FramePixFmt = AV_PIX_FMT_YUV420P;
        if (decoder->lowres > 0) {
          // Each lowres level halves both sides: 1920 by 1080 at lowres 1 becomes 960 by 540.
          Opt.FrameHeight >>= decoder->lowres;
          Opt.FrameWidth >>= decoder->lowres;
        }
        const AVRational codecRate = stream->avg_frame_rate;
        const AVRational realRate = stream->r_frame_rate;
        if (codecRate.num && codecRate.den && realRate.num && realRate.den &&
            (codecRate.num != realRate.num || codecRate.den != realRate.den) && Opt.Verbose >= 0) {
          Log(llInfo, Format("Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
                             "%2.2f (%d/%d)",
                             static_cast<int>(i), static_cast<double>(codecRate.num) / codecRate.den, codecRate.num,
                             codecRate.den, static_cast<double>(realRate.num) / realRate.den, realRate.num,
                             realRate.den));
        }
        Opt.FrameRate = SourceFrameRate(*stream);
        Opt.FrameRateAsked = false;
        // A failed lookup leaves chosen null and its text is dropped; the null entry still goes
        // into InputCodecs.
        FindCodecByName(Opt.VideoCodecName.value_or(""), AVMEDIA_TYPE_VIDEO, TCodecKind::Decoder, 0, chosen, ignored);
        if (Opt.VideoDisable) {
          stream->discard = AVDISCARD_ALL;
        } else if (Opt.VideoDiscard) {
          stream->discard = static_cast<AVDiscard>(Opt.VideoDiscard);
        }
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        CopyGenericOptions(decoder.get(), contexts.Codec(miAudio), contexts.NamesSet,
                           AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        // Only a native-order layout has a bit mask. Any other order is recorded as 0, while the
        // channel count still holds.
        Opt.ChannelLayout = par.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<int64_t>(par.ch_layout.u.mask) : 0;
        Opt.AudioChannels = par.ch_layout.nb_channels;
        Opt.AudioSampleRate = par.sample_rate;
        Opt.AudioSampleFmt = par.format;
        FindCodecByName(Opt.AudioCodecName.value_or(""), AVMEDIA_TYPE_AUDIO, TCodecKind::Decoder, 0, chosen, ignored);
        if (Opt.AudioDisable) stream->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        FindCodecByName(Opt.SubtitleCodecName.value_or(""), AVMEDIA_TYPE_SUBTITLE, TCodecKind::Decoder, 0, chosen,
                        ignored);
        if (Opt.SubtitleDisable) stream->discard = AVDISCARD_ALL;
        break;
      default:
        break;
    }
    // Every stream has its entry, data streams too, so that entries line up with streams.
    codecs.push_back(chosen);
    input.Decoders.push_back(std::move(decoder));
  }

  // TotalDuration keeps the longest duration among the inputs.
  if (raw->duration != AV_NOPTS_VALUE && raw->duration > TotalDuration) TotalDuration = raw->duration;
  // With copied timestamps the start is kept. Otherwise it is subtracted, so an input starting at
  // 1400000 µs with no offset gets -1400000.
  input.TsOffset = Opt.CopyTs ? Opt.InputTsOffset : Opt.InputTsOffset - timestamp;
  // Indexed by this input's position, which is read before the input is appended.
  input.TsScale = Opt.InputTsScale[InputFiles.size()];
  if (Opt.Verbose >= 0) ff.av_dump_format(raw, static_cast<int>(InputFiles.size()), fileName.c_str(), 0);

  // InputCodecs grows in stream order across all inputs, so an input's entries start where the
  // previous input's entries ended.
  InputCodecs.insert(InputCodecs.end(), codecs.begin(), codecs.end());
  InputFiles.push_back(std::move(input));
  return true;
}

}  // namespace quillon
