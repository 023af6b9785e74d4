/*
 * Opens a media container through the media libraries, or takes one opened elsewhere, and turns
 * its format context into plain info structures and a readable report. LoadFile and AttachContext
 * each call CloseFile first and ResetInfo last. ResetInfo counts the streams of each kind, notes
 * the first index of each kind and works out the file size. Queries go through CheckFile and, for
 * one stream, ResolveStream; both log and keep an error text rather than throw. GetInfoText joins
 * file fields, tag blocks, programs and one StreamLine per stream. TAVProbe extends ResetInfo to
 * pick a current stream and its start.
 */
#include "engine/probe.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>

#include "engine/ffmpeg_api.h"
#include "engine/ffmpeg_exception.h"
#include "engine/handles.h"
#include "engine/loader.h"
#include "engine/logger.h"
#include "engine/shown_picture.h"
#include "engine/unicode_io.h"
#include "engine/utils.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

namespace {

// ReportError compares the message against this text to log it as a warning rather than an error,
// and CheckFile reports exactly this text.
const char* const kFileNotLoaded = "file not loaded.";

// Searched in order by TagDisplayName, so the first exact match wins; the three-letter and
// four-letter keys with the same meaning map to one shown name, and keys not listed are shown
// unchanged.
const struct {
  const char* Key;
  const char* Shown;
} kTagNames[] = {{"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},   {"TCON", "genre"},
                 {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},       {"TENC", "encoder"},
                 {"TEN", "encoder"},    {"TSOA", "albumsort"}, {"TSOP", "authorsort"}, {"TIT2", "title"},
                 {"TT2", "title"},      {"TLAN", "language"},  {"TPE1", "artist"},     {"TP1", "artist"},
                 {"TPOS", "disc"},      {"TPUB", "publisher"}, {"TRCK", "track"},      {"TRK", "track"},
                 {"TSOT", "titlesort"}, {"TYER", "year"}};

// Flags 0 match the key whole and without regard to case; a missing dictionary, entry or value
// gives an empty string.
std::string Tag(const AVDictionary* tags, const char* key) {
  const AVDictionaryEntry* entry = ff.av_dict_get(tags, key, nullptr, 0);
  return entry && entry->value ? entry->value : std::string();
}

// The leading whole number of a tag such as "2009-05-01" or "3/12"; 0 when there is none.
int32_t TagNumber(const AVDictionary* tags, const char* key) {
  // strtol stops at the first non-digit, so "2009-05-01" gives 2009, "3/12" gives 3 and "" or
  // "abc" gives 0.
  const std::string text = Tag(tags, key);
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// av_parse_time with flag 0 reads a date and gives microseconds since 1970; "1970-01-01T00:01:00Z"
// gives 60000000 µs, returned as 60. A missing or unparsable tag gives 0.
int64_t CreationSeconds(const AVDictionary* tags) {
  const std::string text = Tag(tags, "creation_time");
  int64_t timeUs = 0;
  if (text.empty() || ff.av_parse_time(&timeUs, text.c_str(), 0) < 0) return 0;
  return timeUs / 1000000;
}

// A genuine value of -1 cannot be told apart from the "no timestamp" marker afterwards.
int64_t OrMinusOne(int64_t value) { return value == AV_NOPTS_VALUE ? -1 : value; }

// Rescales to the 1/1000000 base; 90000 ticks in a 1/90000 time base give 1000000 µs. The marker
// for "no timestamp" gives -1.
int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
  if (value == AV_NOPTS_VALUE) return -1;
  return ff.av_rescale_q(value, timeBase, AVRational{1, AV_TIME_BASE});
}

// "%d.%.6d": whole seconds and the remaining microseconds.
std::string SecondsText(int64_t timeUs) {
  // llabs keeps the fraction unsigned, since % takes the sign of the dividend; 2500000 µs gives
  // "2.500000".
  return Format("%lld.%.6lld", static_cast<long long>(timeUs / 1000000),
                static_cast<long long>(std::llabs(timeUs % 1000000)));
}

std::string FourCharacters(uint32_t tag) {
  std::string text;
  // Lowest byte first: bytes 'a', 'b', 'c', 'd' from low to high give "abcd". Zero and other
  // non-printable bytes are appended as they are.
  for (int i = 0; i < 4; ++i) text += static_cast<char>((tag >> (8 * i)) & 0xFF);
  return text;
}

std::string StreamCodecName(const AVCodecParameters& par) {
  // Without a decoder, MPEG-2 TS gets a fixed name, then the descriptor's name is tried, and the
  // four-character codec tag is the last resort.
  if (const AVCodec* decoder = ff.avcodec_find_decoder(par.codec_id)) {
    const std::string longName = decoder->long_name ? decoder->long_name : "";
    if (longName.empty()) return decoder->name;
    return Format("%s(%s)", decoder->name, longName.c_str());
  }
  if (par.codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  // The libraries keep the codec's own name in its descriptor.
  const AVCodecDescriptor* desc = ff.avcodec_descriptor_get(par.codec_id);
  if (desc && desc->name && *desc->name) return desc->name;
  return FourCharacters(par.codec_tag);
}

// The name the libraries' own stream description starts with, without profile or tag.
std::string BareCodecName(const AVCodecParameters& par) {
  // Uses only the descriptor, never the decoder, so two decoders for one codec report the same
  // name.
  const AVCodecDescriptor* desc = ff.avcodec_descriptor_get(par.codec_id);
  if (desc && desc->name && *desc->name) return desc->name;
  return par.codec_id == AV_CODEC_ID_NONE ? "none" : "unknown_codec";
}

// Changes the stream in place so that later rescaling never divides by zero: 5/0 becomes 5/5 and
// 0/0 becomes 0/1.
void RepairTimeBase(AVStream& stream) {
  if (stream.time_base.den != 0) return;
  stream.time_base.den = stream.time_base.num;
  if (stream.time_base.den == 0) stream.time_base.den = 1;
}

// avcodec_string takes a codec context, so the parameters are copied into a temporary one. An
// empty text comes back when that context cannot be made or filled; the buffer cuts the
// description at 255 characters.
std::string CodecDescription(const AVCodecParameters& par) {
  CodecContextPtr context(ff.avcodec_alloc_context3(nullptr));
  if (!context || ff.avcodec_parameters_to_context(context.get(), &par) < 0) return {};
  char text[256] = {};
  ff.avcodec_string(text, sizeof text, context.get(), 0);
  return text;
}

// Unknown rates such as 0/0 are skipped, and StreamLine's division by den stays safe.
bool HasBoth(AVRational q) { return q.num != 0 && q.den != 0; }

std::string LocalTimeText(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  // Converts in the local time zone; the result reads as "YYYY-MM-DD HH:MM:SS".
  localtime_r(&time, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

std::string FormatFileSize(int64_t bytes) {
  // The comparisons are strict: 1024 bytes print as "1024 Byte" and 1025 as "1.00 KB". An unknown
  // size of -1 prints as "-1 Byte".
  if (bytes > 1073741824) return Format("%.2f GB", static_cast<double>(bytes) / 1073741824.0);
  if (bytes > 1048576) return Format("%.2f MB", static_cast<double>(bytes) / 1048576.0);
  if (bytes > 1024) return Format("%.2f KB", static_cast<double>(bytes) / 1024.0);
  return Format("%lld Byte", static_cast<long long>(bytes));
}

std::string FormatRate(double rate, const char* unit) {
  // The form is chosen on the rate rounded to hundredths: 29.97 gives 2997 and ", 29.97 fps"; 25
  // gives 2500 and ", 25 tbr"; 90000 gives 9000000, a multiple of 100000, and ", 90k tbn". Only
  // whole multiples of 1000 take the "k" form.
  const long long hundredths = std::llround(rate * 100);
  if (hundredths % 100 != 0) return Format(", %3.2f %s", rate, unit);
  if (hundredths % 100000 != 0) return Format(", %1.0f %s", rate, unit);
  return Format(", %1.0fk %s", rate / 1000, unit);
}

std::string TagDisplayName(const std::string& key) {
  for (const auto& name : kTagNames) {
    // Matched exactly, with letter case.
    if (key == name.Key) return name.Shown;
  }
  return key;
}

TCustomAVProbe::TCustomAVProbe() = default;

TCustomAVProbe::~TCustomAVProbe() {
  // The context is closed only when LoadFile opened it. Members are destroyed after this body, so
  // io_, which the context's pb points into, outlives the close.
  if (ownsContext_) ff.avformat_close_input(&context_);
}

void TCustomAVProbe::CheckLibraries() {
  const struct {
    int Row;
    const char* Message;
  } checks[] = {{liAVCodec, "LibAVCodec not loaded."},
                {liAVFormat, "LibAVFormat not loaded."},
                {liAVUtil, "LibAVUtil not loaded."},
                {liSWScale, "LibSwScale not loaded."}};
  // Stops at the first missing library, checking codec, format, util and scale in that order.
  for (const auto& check : checks) {
    if (!FFmpegLoader().IsLoaded(check.Row)) throw FFmpegException(check.Message);
  }
}

void TCustomAVProbe::ReportError(const std::string& message) {
  // Only the latest message is kept; an earlier one is overwritten.
  lastErrMsg_ = message;
  TFFLogger::Instance().Log(this, message == kFileNotLoaded ? llWarning : llError, message);
}

bool TCustomAVProbe::LoadFile(const std::string& fileName, const std::string& formatName) {
  CheckLibraries();
  // Drops any earlier file first, so a failed load leaves the probe with no file.
  CloseFile();
  const AVInputFormat* format = nullptr;
  if (!formatName.empty()) {
    format = ff.av_find_input_format(formatName.c_str());
    if (!format) {
      ReportError(Format("Unknown input format: %s", formatName.c_str()));
      return false;
    }
  }
  // The context is made before opening so that a custom reader can be put into it.
  AVFormatContext* context = ff.avformat_alloc_context();
  if (!context) {
    ReportError(ErrorText(fileName, AVERROR(ENOMEM)));
    return false;
  }
  // Reads are asked not to wait for data when none is ready.
  context->flags |= AVFMT_FLAG_NONBLOCK;
  std::string path;
  if (IsUnicodeAddress(fileName, &path)) {
    int error = 0;
    io_ = TFileIo::OpenForReading(path, error);
    if (!io_) {
      // avformat_open_input has not yet taken this context, so it is freed here.
      ff.avformat_free_context(context);
      ReportError(ErrorText(fileName, error));
      return false;
    }
    context->pb = io_->Context();
    // This flag keeps the library from closing pb itself; io_ owns it and CloseFile releases it.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  const int opened = ff.avformat_open_input(&context, ToLibraryName(fileName).c_str(), format, nullptr);
  if (opened < 0) {  // the library freed the context
    ReportError(ErrorText(fileName, opened));
    // ownsContext_ is still false here, so CloseFile releases io_ without touching the freed
    // context.
    CloseFile();
    return false;
  }
  // Ownership is taken only once opening succeeded; from here on CloseFile closes the context.
  context_ = context;
  ownsContext_ = true;
  int found;
  {
    std::lock_guard lock(CodecLock());
    // The library may open decoders while it searches for stream info, so the call is made while
    // CodecLock() is held.
    found = ff.avformat_find_stream_info(context_, nullptr);
  }
  if (found < 0) {
    ReportError(Format("%s: could not find codec parameters", fileName.c_str()));
    CloseFile();
    return false;
  }
  // ResetInfo fills the counts; forcedFormat_ is set after it, since CloseFile clears it on each
  // earlier path.
  ResetInfo();
  forcedFormat_ = formatName;
  return true;
}

// A null context leaves every count at -1, and each later query then fails in CheckFile. With
// ownsContext_ false, neither CloseFile nor the destructor closes the context.
void TCustomAVProbe::AttachContext(AVFormatContext* context) {
  CheckLibraries();
  CloseFile();
  context_ = context;
  ownsContext_ = false;
  ResetInfo();
}

void TCustomAVProbe::CloseFile() {
  forcedFormat_.clear();
  if (ownsContext_) ff.avformat_close_input(&context_);
  context_ = nullptr;
  ownsContext_ = false;
  io_.reset();
  ResetInfo();
}

void TCustomAVProbe::ResetInfo() {
  // Everything is -1 first, so without a context the counts stay -1; with one they restart from 0.
  streamCount_ = programCount_ = -1;
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
  firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
  fileSize_ = -1;
  if (!context_) return;
  const int64_t contextSize = context_->pb ? ff.avio_size(context_->pb) : 0;
  const std::string name = FromLibraryName(context_->url ? context_->url : "");
  // avio_size can be 0 or negative when the input has no known size, as with a pipe. The file on
  // disk named by the url is tried next, and otherwise that 0 or negative value is kept.
  if (contextSize > 0) {
    fileSize_ = contextSize;
  } else if (FileExists(name)) {
    fileSize_ = quillon::FileSize(name);
  } else {
    fileSize_ = contextSize;
  }
  streamCount_ = static_cast<int>(context_->nb_streams);
  programCount_ = static_cast<int>(context_->nb_programs);
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
  // Data and attachment streams count only in streamCount_. Each first-stream index keeps the
  // lowest index of its kind.
  for (int i = 0; i < streamCount_; ++i) {
    switch (context_->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        ++videoStreamCount_;
        if (firstVideoStream_ < 0) firstVideoStream_ = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        ++audioStreamCount_;
        if (firstAudioStream_ < 0) firstAudioStream_ = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ++subtitleStreamCount_;
        if (firstSubtitleStream_ < 0) firstSubtitleStream_ = i;
        break;
      default:
        break;
    }
  }
}

bool TCustomAVProbe::CheckFile() {
  if (context_) return true;
  // A warning is logged on every call made without a file.
  ReportError(kFileNotLoaded);
  return false;
}

int TCustomAVProbe::ResolveStream(int streamIndex, int type, int firstOfKind, const char* kindName) {
  if (!CheckFile()) return -1;
  // A negative index means the first stream of the kind. When there is none, the reason is
  // reported and that -1 is returned. For streams audio, video, a request for -1 video gives 1.
  if (streamIndex < 0) {
    if (firstOfKind < 0) ReportError(Format("no %s stream.", kindName));
    return firstOfKind;
  }
  if (streamIndex >= streamCount_) {
    ReportError(Format("stream index #%d is invalid.", streamIndex));
    return -1;
  }
  if (context_->streams[streamIndex]->codecpar->codec_type != type) {
    ReportError(Format("stream #%d is not %s stream.", streamIndex, kindName));
    return -1;
  }
  return streamIndex;
}

TFileStreamInfo TCustomAVProbe::GetFileStreamInfo() {
  TFileStreamInfo info;
  // Without a file every field keeps its -1 or empty default.
  if (!CheckFile()) return info;
  const AVDictionary* tags = context_->metadata;
  info.StartTime = OrMinusOne(context_->start_time);
  info.Duration = OrMinusOne(context_->duration);
  // The cast keeps only the low 32 bits of the 64-bit rate.
  info.BitRate = static_cast<int32_t>(context_->bit_rate);
  // The libraries keep no creation time, year or track fields any more; they are tags now.
  info.Timestamp = CreationSeconds(tags);
  // Missing tags give 0, not -1, for Year and Track, and Timestamp is 0 without a creation time.
  // "date" is tried before "year": a date of "2009-05-01" gives 2009.
  info.Year = TagNumber(tags, "date");
  if (info.Year == 0) info.Year = TagNumber(tags, "year");
  info.Track = TagNumber(tags, "track");
  info.Title = Tag(tags, "title");
  // Muxers and demuxers store the author as "artist".
  info.Author = Tag(tags, "author");
  if (info.Author.empty()) info.Author = Tag(tags, "artist");
  info.Copyright = Tag(tags, "copyright");
  info.Comment = Tag(tags, "comment");
  info.Album = Tag(tags, "album");
  info.Genre = Tag(tags, "genre");
  return info;
}

// What video and audio streams report alike.
template <typename TInfo>
void TCustomAVProbe::FillCommonStreamInfo(TInfo& info, AVStream& stream) {
  const AVCodecParameters& par = *stream.codecpar;
  // Repaired first, so the two rescalings below never see a zero denominator. StartTime and
  // Duration stay in stream ticks, and the Us fields are microseconds.
  RepairTimeBase(stream);
  info.Language = Tag(stream.metadata, "language");
  info.CodecName = StreamCodecName(par);
  info.Codec = BareCodecName(par);
  info.StartTime = OrMinusOne(stream.start_time);
  info.StartTimeUs = ToMicroseconds(stream.start_time, stream.time_base);
  info.Duration = OrMinusOne(stream.duration);
  info.DurationUs = ToMicroseconds(stream.duration, stream.time_base);
  info.BitRate = static_cast<int32_t>(par.bit_rate);
}

TVideoStreamInfo TCustomAVProbe::GetVideoStreamInfo(int streamIndex) {
  TVideoStreamInfo info;
  const int index = ResolveStream(streamIndex, AVMEDIA_TYPE_VIDEO, firstVideoStream_, "video");
  if (index < 0) return info;
  AVStream& stream = *context_->streams[index];
  const AVCodecParameters& par = *stream.codecpar;
  FillCommonStreamInfo(info, stream);
  // The picture as it is shown: turned upright by the display matrix, its shape from the sample
  // aspect, so that every size and margin built on the probe means the upright picture.
  const TShownSize shown = ShownSizeOf(stream);
  info.Height = shown.Height;
  info.Width = shown.Width;
  info.StoredWidth = par.width;
  info.StoredHeight = par.height;
  info.Rotation = shown.Orientation.Rotation;
  info.Mirrored = shown.Orientation.Mirrored;
  const AVRational sar = par.sample_aspect_ratio;
  // An unknown ratio (0/0) or height would otherwise give NaN or infinity.
  double aspect = sar.den != 0 && par.height != 0 ? static_cast<double>(sar.num) / sar.den * par.width / par.height : 0.0;
  if (aspect > 0 && SwapsSides(shown.Orientation)) aspect = 1.0 / aspect;
  info.AspectRatio = static_cast<float>(aspect);
  info.PixelFormat = par.format;
  // r_frame_rate may be 0/0 when the stream gives no rate.
  info.FrameRateNum = stream.r_frame_rate.num;
  info.FrameRateDen = stream.r_frame_rate.den;
  return info;
}

TAudioStreamInfo TCustomAVProbe::GetAudioStreamInfo(int streamIndex) {
  TAudioStreamInfo info;
  const int index = ResolveStream(streamIndex, AVMEDIA_TYPE_AUDIO, firstAudioStream_, "audio");
  if (index < 0) return info;
  AVStream& stream = *context_->streams[index];
  const AVCodecParameters& par = *stream.codecpar;
  FillCommonStreamInfo(info, stream);
  info.Channels = par.ch_layout.nb_channels;
  info.SampleRate = par.sample_rate;
  info.SampleFormat = par.format;
  return info;
}

bool TCustomAVProbe::IsVideoStream(int streamIndex) {
  if (!CheckFile()) return false;
  // Unlike ResolveStream, a negative index is an error here rather than "first of the kind".
  if (streamIndex < 0 || streamIndex >= streamCount_) {
    ReportError(Format("stream index #%d is invalid.", streamIndex));
    return false;
  }
  return context_->streams[streamIndex]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

bool TCustomAVProbe::IsAudioStream(int streamIndex) {
  if (!CheckFile()) return false;
  if (streamIndex < 0 || streamIndex >= streamCount_) {
    ReportError(Format("stream index #%d is invalid.", streamIndex));
    return false;
  }
  return context_->streams[streamIndex]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

std::string TCustomAVProbe::FileName() {
  if (!CheckFile()) return {};
  // Turns the library-side name set by ToLibraryName in LoadFile back into the caller's form.
  return FromLibraryName(context_->url ? context_->url : "");
}

std::string TCustomAVProbe::FormatName() {
  if (!CheckFile()) return {};
  return context_->iformat && context_->iformat->name ? context_->iformat->name : "";
}

std::string TCustomAVProbe::TagBlock(const AVDictionary* tags, const std::string& prefix) {
  const int count = tags ? ff.av_dict_count(tags) : 0;
  if (count == 0) return {};
  // A block holding only "language" is left out, since StreamLine already shows the language in
  // parentheses.
  if (count == 1 && ff.av_dict_get(tags, "language", nullptr, 0)) return {};
  std::string text = prefix + "Metadata:\n";
  const AVDictionaryEntry* tag = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so the loop visits all tags in
  // the dictionary's order.
  while ((tag = ff.av_dict_get(tags, "", tag, AV_DICT_IGNORE_SUFFIX))) {
    if (std::string(tag->key) == "language") continue;
    // With prefix "  ", key "TIT2" and value "Intro", the line reads "    title           :
    // Intro".
    text += Format("%s  %-16s: %s\n", prefix.c_str(), TagDisplayName(tag->key).c_str(), tag->value);
  }
  return text;
}

std::string TCustomAVProbe::StreamLine(int index) {
  // No CheckFile here: both callers pass an index below nb_streams of an open context.
  AVStream& stream = *context_->streams[index];
  const AVCodecParameters& par = *stream.codecpar;
  std::string line = Format("Stream #%d", index);
  if (context_->iformat && (context_->iformat->flags & AVFMT_SHOW_IDS)) line += Format("[0x%x]", stream.id);
  const std::string language = Tag(stream.metadata, "language");
  if (!language.empty()) line += "(" + language + ")";
  // The time base is shown reduced, with 2/50 shown as 1/25. The gcd is 0 only for 0/0, and 1 then
  // avoids dividing by zero.
  int gcd = static_cast<int>(ff.av_gcd(stream.time_base.num, stream.time_base.den));
  if (gcd == 0) gcd = 1;
  line += Format(", %d/%d", stream.time_base.num / gcd, stream.time_base.den / gcd);
  line += ": " + CodecDescription(par);
  const AVRational sar = stream.sample_aspect_ratio;
  // The stream-level ratio is shown only when it is set and differs from the codec's. For 720x576
  // at 16:15, DAR is 11520:8640, reduced to 4:3, with both terms kept at most 1024*1024.
  if (sar.num != 0 && av_cmp_q(sar, par.sample_aspect_ratio) != 0) {
    int darNum = 0;
    int darDen = 0;
    ff.av_reduce(&darNum, &darDen, static_cast<int64_t>(par.width) * sar.num,
                 static_cast<int64_t>(par.height) * sar.den, 1024 * 1024);
    line = Format("%s, PAR %d:%d DAR %d:%d", line.c_str(), sar.num, sar.den, darNum, darDen);
  }
  if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
    // The codec's time base is what the decoder would tick in: one frame of the average rate.
    const AVRational rates[] = {stream.avg_frame_rate, stream.r_frame_rate, av_inv_q(stream.time_base),
                                stream.avg_frame_rate};
    const char* units[] = {"fps", "tbr", "tbn", "tbc"};
    for (int i = 0; i < 4; ++i) {
      if (HasBoth(rates[i])) line += FormatRate(static_cast<double>(rates[i].num) / rates[i].den, units[i]);
    }
  }
  if (stream.start_time != AV_NOPTS_VALUE) {
    // Shown only when the stream knows its start; the time is rescaled from stream ticks.
    line += ", StartTime: " + SecondsText(ToMicroseconds(stream.start_time, stream.time_base));
  }
  const int64_t durationUs = ToMicroseconds(stream.duration, stream.time_base);
  // A missing duration becomes -1 in ToMicroseconds and prints as N/A.
  line += durationUs < 0 ? std::string(", Duration: N/A") : ", Duration: " + FormatTime(durationUs);
  return line + "\n" + TagBlock(stream.metadata, "  ");
}

std::string TCustomAVProbe::GetInfoText() {
  if (!CheckFile()) return {};
  std::string text = "File Name: " + FileName() + "\n";
  const AVInputFormat* format = context_->iformat;
  text += Format("Format Name: %s\n", format && format->name ? format->name : "");
  text += Format("Format Long Name: %s\n", format && format->long_name ? format->long_name : "");
  text += "File Size: " + FormatFileSize(fileSize_) + "\n";
  // The context's duration and start are already in microseconds, so they need no rescaling.
  const int64_t durationUs = context_->duration;
  text += durationUs == AV_NOPTS_VALUE || durationUs < 0 ? std::string("Duration: N/A\n")
                                                         : "Duration: " + FormatTime(durationUs) + "\n";
  if (context_->start_time != AV_NOPTS_VALUE && context_->start_time >= 0) {
    text += "StartTime: " + SecondsText(context_->start_time) + "\n";
  }
  // Whole kb/s, truncated: 128999 bit/s prints "128 kb/s". Zero or negative prints N/A.
  text += context_->bit_rate < 1 ? std::string("Bit Rate: N/A\n")
                                 : Format("Bit Rate: %lld kb/s\n", static_cast<long long>(context_->bit_rate / 1000));
  const int64_t timestamp = CreationSeconds(context_->metadata);
  if (timestamp > 0) text += "Time Stamp: " + LocalTimeText(timestamp) + "\n";
  text += TagBlock(context_->metadata, "");
  // Streams that belong to a program are printed under it. A stream in two programs prints twice,
  // and streams in none follow at the end.
  std::set<unsigned> listed;
  for (unsigned p = 0; p < context_->nb_programs; ++p) {
    const AVProgram& program = *context_->programs[p];
    // Demuxers now call these tags "service_provider" and "service_name".
    std::string provider = Tag(program.metadata, "provider_name");
    if (provider.empty()) provider = Tag(program.metadata, "service_provider");
    std::string name = Tag(program.metadata, "name");
    if (name.empty()) name = Tag(program.metadata, "service_name");
    text += Format("Program %d %s@%s\n", program.id, provider.empty() ? "N/A" : provider.c_str(),
                   name.empty() ? "N/A" : name.c_str());
    text += TagBlock(program.metadata, "  ");
    for (unsigned s = 0; s < program.nb_stream_indexes; ++s) {
      const unsigned index = program.stream_index[s];
      // Out-of-range indexes in a program's list are skipped.
      if (index >= context_->nb_streams) continue;
      text += StreamLine(static_cast<int>(index));
      listed.insert(index);
    }
  }
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    if (!listed.count(i)) text += StreamLine(static_cast<int>(i));
  }
  return text;
}

void TAVProbe::CloseFile() {
  // The base CloseFile then calls ResetInfo, which is virtual, so these fields are set again
  // without a context: no stream and start 0.
  currentStream_ = -1;
  currentStartTime_ = 0;
  TCustomAVProbe::CloseFile();
}

void TAVProbe::ResetInfo() {
  TCustomAVProbe::ResetInfo();
  // Video is preferred to audio. The start stays in that stream's time base, and a stream with an
  // unknown start gives 0, not the file's start.
  currentStream_ = FirstVideoStream() >= 0 ? FirstVideoStream() : FirstAudioStream();
  currentStartTime_ = 0;
  AVFormatContext* context = Context();
  if (!context) return;
  if (currentStream_ >= 0) {
    const int64_t start = context->streams[currentStream_]->start_time;
    if (start != AV_NOPTS_VALUE) currentStartTime_ = start;
    return;
  }
  // Reached only without a video or audio stream; this start is in microseconds.
  if (context->start_time != AV_NOPTS_VALUE) currentStartTime_ = context->start_time;
}

int64_t TCustomAVProbe::KeyFrameAtOrBefore(int64_t timeUs) {
  if (!context_ || firstVideoStream_ < 0) return -1;
  AVStream& stream = *context_->streams[firstVideoStream_];
  const int64_t fileStart = context_->start_time != AV_NOPTS_VALUE ? context_->start_time : 0;
  // timeUs counts from the file's start, so that start is added back before rescaling. With a
  // start of 1000000 µs, 5000000 µs and a 1/90000 base, the target is 540000 ticks.
  const int64_t target = ff.av_rescale_q(timeUs + fileStart, AVRational{1, AV_TIME_BASE}, stream.time_base);
  // With AVSEEK_FLAG_BACKWARD the seek lands on a key frame at or before the target.
  if (ff.av_seek_frame(context_, firstVideoStream_, target, AVSEEK_FLAG_BACKWARD) < 0) return -1;
  PacketPtr packet(ff.av_packet_alloc());
  if (!packet) return -1;
  // The first key packet after a backward seek; a damaged index may land later than asked.
  for (int read = 0; read < 10000 && ff.av_read_frame(context_, packet.get()) >= 0; ++read) {
    const bool key = packet->stream_index == firstVideoStream_ && (packet->flags & AV_PKT_FLAG_KEY);
    const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // Each packet is unreferenced before the next read reuses it. pts is preferred over dts for
    // its time.
    ff.av_packet_unref(packet.get());
    if (!key || at == AV_NOPTS_VALUE) continue;
    const int64_t us = ff.av_rescale_q(at, stream.time_base, AVRational{1, AV_TIME_BASE}) - fileStart;
    // A key frame later than asked gives -1; one before the file's start is clamped to 0.
    return us <= timeUs ? std::max<int64_t>(us, 0) : -1;
  }
  return -1;
}

}  // namespace quillon
