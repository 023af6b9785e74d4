/*
 * Turns the checked rows of the conversion list and the chosen profile into engine tasks.
 * StartBatch resets each row, copies trim and crop into the options, and asks ModernRowRefusal
 * whether the row can go. BuildJob then fills codecs, size, rates and audio, a copied trim moves
 * back to a key frame, and the task is added with a claimed output name. Profiles of group 1 and
 * up go through BuildModernJob, ModernFrameSize and SizeGoalVideoBitrate. Group 0 uses fixed disc
 * targets, encoder lists and the Zoom filters. Refused rows are reported together.
 */
#include "app/job_builder.h"

#include <algorithm>

#include <cmath>
#include <set>

#include "app/output_naming.h"
#include "app/settings.h"
#include "engine/component.h"
#include "formats/profile_store.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"
#include "platform/text.h"

namespace quillon {

namespace {

// Compared exactly as typed everywhere here except in ModernFrameSize, which trims and lowercases
// the choice first.
constexpr const char* kAsSource = "as source";

// Truncates toward zero, then doubles: 405 gives 404, and -7 gives -6.
int Even(long long n) { return static_cast<int>(n / 2 * 2); }

// BuildJob fills it in declaration order from the source's width and height, the target frame
// size, then the record's four crop margins.
struct TZoomInput {
  int SW, SH, TW, TH;
  int CT, CB, CL, CR;
  // Pixel shape: the zoom works on the picture as shown, SW pixels being SW * Sar wide.
  double Sar = 1.0;
  double ShownWidth() const { return SW * Sar; }
};

// The pad for each of top and bottom. The source height at ratio r is made even and taken from the
// target height, and the gap is halved, rounding down to even. A height of 1080 at r ≈ 2.667 gives
// 405, made 404; (576 − 404) / 4 * 2 = 86.
int VPad(const TZoomInput& z, double r) {
  return (z.TH - Even(static_cast<long long>(std::trunc(z.SH / r)))) / 4 * 2;
}
// The same for left and right, using the width as shown.
int HPad(const TZoomInput& z, double r) {
  return (z.TW - Even(static_cast<long long>(std::trunc(z.ShownWidth() / r)))) / 4 * 2;
}

// A pixel shape within 1% of square counts as square, so no setsar is added.
bool Anamorphic(const TZoomInput& z) { return std::fabs(z.Sar - 1.0) > 0.01; }

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }
std::string Ratio(int w, int h) { return std::to_string(w) + ":" + std::to_string(h); }

void CopyCrop(const TlvFilesRecord& record, TOutputOptions& output) {
  output.CropTop = record.CropTop;
  output.CropBottom = record.CropBottom;
  output.CropLeft = record.CropLeft;
  output.CropRight = record.CropRight;
}

bool AnyCrop(const TlvFilesRecord& r) { return r.CropTop > 0 || r.CropBottom > 0 || r.CropLeft > 0 || r.CropRight > 0; }

// Sets the frame size, aspect and crop fields for the zoom mode; returns the filter text.
std::string Zoom(const std::string& mode, const TlvFilesRecord& record, const TZoomInput& z, TOutputOptions& output) {
  // r1 compares the widths as shown and r2 the heights. r1 > r2 means the source is relatively
  // wider than the target, so it gets bars above and below.
  const double r1 = z.ShownWidth() / z.TW;
  const double r2 = static_cast<double>(z.SH) / z.TH;
  if (mode == "full") {
    // The stretched frame takes the record's crop only when some margin is positive.
    if (AnyCrop(record)) CopyCrop(record, output);
    output.FrameSize = Size(z.TW, z.TH);
    output.FrameAspectRatio = Ratio(z.TW, z.TH);
    return {};
  }
  if (mode == "lbox") {
    int pt = 0, pb = 0, pl = 0, pr = 0;
    if (r1 > r2) {
      // Fitting 1920x1080 into 720x576 gives r1 ≈ 2.667 > r2 = 1.875, so pt = pb = 86 and the
      // picture is 720x404. Equal ratios add no pad.
      pt = pb = VPad(z, r1);
    } else if (r1 < r2) {
      pl = pr = HPad(z, r2);
    }
    // A picture far wider or taller than the frame keeps a few lines of it, not none.
    if (z.TH - pt - pb < 2) pt = pb = (z.TH - 2) / 4 * 2;
    if (z.TW - pl - pr < 2) pl = pr = (z.TW - 2) / 4 * 2;
    const int pw = z.TW - pl - pr;
    const int ph = z.TH - pt - pb;
    // The aspect is the picture's own, without the bars.
    output.FrameAspectRatio = Ratio(pw, ph);
    if (AnyCrop(record)) {
      // The filter text crops the source itself; cropping by the fields as well would cut twice.
      output.CropTop = output.CropBottom = output.CropLeft = output.CropRight = 0;
      // With a crop, one filter chain crops by the record's margins, scales to pw x ph and pads to
      // the full frame at pl, pt. FrameSize is left as it was.
      return Format("crop=%d:%d:%d:%d,scale=%d:%d,pad=%d:%d:%d:%d", z.CL, z.CT, z.SW - z.CL - z.CR, z.SH - z.CT - z.CB,
                    pw, ph, z.TW, z.TH, pl, pt) + (Anamorphic(z) ? ",setsar=1" : "");
    }
    // Without a crop, the encoder's scaling makes the inner picture, and the pad filter grows it
    // to the full frame with the picture at pl, pt.
    output.FrameSize = Size(pw, ph);
    // Scaled to its shape, the picture has square pixels; said so, players do not stretch it again.
    return Format("pad=%d:%d:%d:%d", z.TW, z.TH, pl, pt) + (Anamorphic(z) ? ",setsar=1" : "");
  }
  if (mode == "pan") {
    const int w = z.SW - z.CL - z.CR;
    const int h = z.SH - z.CT - z.CB;
    const double a = w * z.Sar / h;
    constexpr double kFourThirds = 4.0 / 3.0;
    if (a > kFourThirds) {
      // Half of (a − 4/3) times the width is added to each side's margin and made even. A square,
      // uncropped 1920x1080 picture gives a ≈ 1.778 and trunc(0.444 * 1920) = 853, so 853 / 2 =
      // 426 comes off the left and the right. The other pair of margins keeps what StartBatch
      // copied.
      const long long n = std::llabs(static_cast<long long>(std::trunc((a - kFourThirds) * w)) / 2);
      output.CropLeft = output.CropRight = Even(z.CL + n);
    } else if (a < kFourThirds) {
      const long long n = std::llabs(static_cast<long long>(std::trunc((1.0 / a - kFourThirds) * h)) / 2);
      output.CropTop = output.CropBottom = Even(z.CT + n);
    }
    output.FrameSize = Size(z.TW, z.TH);
    output.FrameAspectRatio = Ratio(z.TW, z.TH);
    return {};
  }
  // The cases are tested in order, and a later match overwrites the earlier filter and size. A
  // 720x576 source going into 720x576 meets A, B, C and D. The last branch pads by 0 and gives
  // "pad=720:576:0:0:black", and E keeps that filter with 720x576.
  if (mode == "center") {
    int pt = 0, pb = 0, pl = 0, pr = 0;
    std::string filter;
    const auto pad = [](int a, int b, int c, int d) { return Format("pad=%d:%d:%d:%d:black", a, b, c, d); };
    output.FrameAspectRatio = Ratio(z.TW, z.TH);
    if (z.TW <= z.SW && z.TH >= z.SH) {  // A
      pt = pb = VPad(z, r1);
      output.FrameSize = Size(z.TW, z.TH - 2 * pr);
      filter = pad(z.SW, z.SH + pt + pb, 0, pt);
    }
    if (z.TW >= z.SW && z.TH <= z.SH) {  // B
      pl = pr = HPad(z, r2);
      output.FrameSize = Size(z.TW - pl - pr, z.TH);
      filter = pad(z.SW + pl + pr, z.SH, pl, 0);
    }
    const bool bothLarger = z.TW >= z.SW && z.TH >= z.SH;
    const bool bothSmaller = z.TW <= z.SW && z.TH <= z.SH;
    if (bothLarger || bothSmaller) {  // C and D
      // When the source is relatively wider, a larger target pads the source with both bars. A
      // smaller target pads to the target frame with only the top offset, and pb stays 0.
      if (r1 > r2) {
        pt = VPad(z, r1);
        if (bothLarger) pb = pt;
        output.FrameSize = Size(z.TW, z.TH - 2 * pr);
        filter = bothLarger ? pad(z.SW, z.SH + pt + pb, 0, pt) : pad(z.TW, z.TH, 0, pt);
      } else if (r1 < r2) {
        pl = pr = HPad(z, r2);
        output.FrameSize = Size(z.TW - pl - pr, z.TH);
        filter = pad(z.SW + pl + pr, z.SH, pl, 0);
      } else {
        pt = pb = VPad(z, r1);
        pl = pr = HPad(z, r2);
        output.FrameSize = Size(z.TW - pl - pr, z.TH - 2 * pr);
        filter = pad(z.SW + pl + pr, z.SH + pt + pb, pl, pt);
      }
    }
    if (z.TW == z.SW && z.TH == z.SH) {  // E: the filter stays as it is
      output.FrameSize = Size(z.TW, z.TH);
    }
    return filter;
  }
  // Any other mode text, empty included, leaves the output untouched and gives no filter.
  return {};
}

// "as source", or a whole number greater than 0 as its value; otherwise nothing.
void PositiveWhole(const std::string& text, int& field) {
  long long value = 0;
  // For any other text the field keeps its value, so the caller's default stands.
  if (text != kAsSource && IsWholeNumber(text, &value) && value > 0) field = static_cast<int>(value);
}

void AudioBitrate(const std::string& text, TOutputOptions& output) {
  double value = 0;
  // The text is kbit/s and may have a fraction: "128" sets 128000 and "96.5" sets 96500. "as
  // source", blank or non-numeric text, or a result not above 0, leaves the field as it was.
  if (text == kAsSource || !IsNumber(text, &value) || Trim(text).empty()) return;
  const double v = value * 1000;
  if (v > 0) output.AudioBitrate = static_cast<int>(std::trunc(v));
}

void Volume(const std::string& text, TOutputOptions& output) {
  // "256" leaves AudioVolume as it was; any other text goes through StrToInt.
  if (text != "256") output.AudioVolume = StrToInt(text);
}

void Line(TOutputOptions& output, const char* name, const std::string& value) {
  // Options are kept in the order they are added.
  output.OptionLines.emplace_back(name, value);
}

// Copied sound is not decoded, so it keeps its level.
void Loudness(const TJobProfile& profile, TOutputOptions& output) {
  // Disabled sound has nothing to measure either.
  if (!profile.Loudness || output.DisableAudio || output.AudioCodec == "copy") return;
  Line(output, "loudnorm", LoudnessText(profile.LoudnessLufs));
}

// The H.264 settings of a copy row that has to be re-encoded: high quality, reasonable time.
constexpr const char* kCopyFallbackQuality = "18";
constexpr const char* kCopyFallbackSpeed = "medium";

// Either one needs decoded frames, which a stream copy does not give.
bool HasEdits(const TlvFilesRecord& record) { return AnyCrop(record) || NeedsCompositor(record); }

// Audio of a modern format, as the profile asks.
void ModernAudio(const TJobProfile& profile, TOutputOptions& output) {
  output.AudioCodec = profile.AudioEncoder;
  if (Trim(profile.AudioEncoder).empty()) {
    output.DisableAudio = true;
    return;
  }
  // Copied sound takes none of the channel, sample rate, bit rate, volume or loudness settings.
  if (profile.AudioEncoder == "copy") return;
  PositiveWhole(profile.Channel, output.AudioChannels);
  PositiveWhole(profile.SampleRate, output.AudioSampleRate);
  // For LAME in quality mode, the profile's Quality goes out as "aq" and the bit rate entry is not
  // used.
  if (profile.AudioEncoder == "libmp3lame" && profile.RateControl == "quality") {
    Line(output, "aq", profile.Quality);  // LAME's VBR scale
  } else {
    AudioBitrate(profile.AudioBitRate, output);
  }
  Volume(profile.Volume, output);
  Loudness(profile, output);
}

// The audio bit rate a size goal has to leave room for, bit/s.
int64_t AudioShare(const TJobProfile& profile, const TOutputOptions& output, const TSourceVideo& source) {
  if (output.DisableAudio || !source.HasAudio) return 0;
  if (output.AudioBitrate > 0) return output.AudioBitrate;
  if (profile.AudioEncoder == "copy" && source.AudioBitRate > 0) return source.AudioBitRate;
  // PCM is counted as two 24-bit channels at 48 kHz: 2,304,000 bit/s.
  if (profile.AudioEncoder.rfind("pcm_", 0) == 0) return 48000LL * 2 * 24;
  return 192000;  // a generous guess keeps the goal from being overrun
}

void ModernRateControl(const TJobProfile& profile, const std::string& encoder, const TSourceVideo& source,
                       int64_t durationUs, TOutputOptions& output) {
  const bool vp9 = encoder == "libvpx-vp9";
  const bool x26x = encoder == "libx264" || encoder == "libx265";
  // The speed goes to the option each encoder reads: deadline plus cpu-used for VP9, and preset
  // for x264, x265 and SVT-AV1. Other encoders get no speed option.
  if (!profile.Speed.empty()) {
    if (vp9) {
      Line(output, "deadline", "good");
      Line(output, "cpu-used", profile.Speed);
      Line(output, "row-mt", "1");
    } else if (x26x || encoder == "libsvtav1") {
      Line(output, "preset", profile.Speed);
    }
  }
  if (profile.RateControl == "quality") {
    Line(output, "crf", profile.Quality);
    Line(output, "b:v", "0");  // a bit rate would turn constant quality into average bit rate
    return;
  }
  if (profile.RateControl == "size") {
    double sizeMB = 0;
    IsNumber(profile.SizeMB, &sizeMB);
    const int64_t video = SizeGoalVideoBitrate(sizeMB, durationUs, AudioShare(profile, output, source));
    // Capped at 2,000,000,000 to fit the int field. A goal that leaves nothing for video sets no
    // bit rate.
    if (video > 0) output.VideoBitrate = static_cast<int>(std::min<int64_t>(video, 2000000000));
    // SVT-AV1 here has no two-pass through the library: its own rate control aims at the bit rate.
    if (encoder != "libsvtav1") output.TwoPass = true;
    return;
  }
  // Bit rate: the profile's entry, as group 0 takes it.
  const std::string& videoBitRate = profile.VideoBitRate;
  long long kbps = 0;
  // "as source", or text that is not a whole number, takes the source's rate when it is known. "0"
  // or a negative number sets nothing, and "2500" gives 2,500,000 bit/s.
  if (videoBitRate == kAsSource || !IsWholeNumber(videoBitRate, &kbps)) {
    if (source.BitRate > 0) output.VideoBitrate = source.BitRate;
  } else if (kbps > 0) {
    output.VideoBitrate = static_cast<int>(kbps * 1000);
  }
}

void BuildModernJob(const TlvFilesRecord& record, const TJobProfile& profile, TOutputOptions& output,
                    const TSourceVideo& source, TInputOptions& input) {
  const std::string container = ToLowerAscii(profile.Format);
  output.ForceFormat = profile.Format;
  const bool mp4Family = container == "mp4" || container == "mov" || container == "ipod";
  if (mp4Family) Line(output, "movflags", "+faststart");  // the index first: plays while it downloads

  if (Trim(profile.VideoEncoder).empty()) {
    // Sound alone: pictures (cover art included) and subtitles stay behind.
    input.ExtOptions = "vn=1";
    output.DisableVideo = true;
    output.DisableSubtitle = true;
    // Only the first audio stream is mapped, so the other streams are not carried over.
    if (source.FirstAudioStream >= 0) Line(output, "map", "0:" + std::to_string(source.FirstAudioStream));
    ModernAudio(profile, output);
    return;
  }

  std::string encoder = profile.VideoEncoder;
  TJobProfile audioProfile = profile;
  if (encoder == "copy") {
    // Subtitles are copied only into Matroska; every other container drops them.
    output.DisableSubtitle = container != "matroska";
    if (!output.DisableSubtitle) output.SubtitleCodec = "copy";
    if (!HasEdits(record)) {
      output.VideoCodec = "copy";
      output.AudioCodec = "copy";
      if (!source.HasAudio) output.DisableAudio = true;
      return;
    }
    // Edits need decoded pictures: the video is made again, the sound still copied.
    encoder = "libx264";
    audioProfile.AudioEncoder = "copy";
    TJobProfile fallback = profile;
    fallback.RateControl = "quality";
    fallback.Quality = kCopyFallbackQuality;
    fallback.Speed = kCopyFallbackSpeed;
    output.VideoCodec = encoder;
    output.AudioCodec = "copy";
    if (!source.HasAudio) output.DisableAudio = true;
    if (!source.HasVideo) {
      output.DisableVideo = true;
      return;
    }
    // The crop comes first, then the pixel shape: 720x576 at a sample aspect of 16/15, with no
    // crop, becomes 768x576 with square pixels.
    const int w = static_cast<int>(std::lround(
        (source.Width - std::max(0, record.CropLeft) - std::max(0, record.CropRight)) * source.SampleAspect));
    const int h = source.Height - std::max(0, record.CropTop) - std::max(0, record.CropBottom);
    const TFrameSize size = ModernFrameSize(kAsSource, w, h);
    if (size.Width > 0) {
      output.FrameSize = Size(size.Width, size.Height);
      output.FrameAspectRatio = Ratio(size.Width, size.Height);
    }
    ModernRateControl(fallback, encoder, source, -1, output);
    return;
  }

  output.VideoCodec = encoder;
  if (encoder == "libx265" && mp4Family) output.VideoTag = "hvc1";  // what Apple's players open
  if (encoder == "prores_ks") {
    Line(output, "profile", "2");  // 422 standard
    Line(output, "pix_fmt", "yuv422p10le");
  }
  if (!source.HasVideo) {
    output.DisableVideo = true;
  } else {
    double rate = 0;
    if (profile.FrameRate != kAsSource && IsNumber(profile.FrameRate, &rate) && rate > 0) {
      output.FrameRate = profile.FrameRate;
    }
    // Crop first, then the limit on what is left, as it is shown: the output's pixels are square.
    const int w = static_cast<int>(std::lround(
        (source.Width - std::max(0, output.CropLeft) - std::max(0, output.CropRight)) * source.SampleAspect));
    const int h = source.Height - std::max(0, output.CropTop) - std::max(0, output.CropBottom);
    const TFrameSize size = ModernFrameSize(profile.VideoSize, w, h);
    if (size.Width > 0) {
      output.FrameSize = Size(size.Width, size.Height);
      output.FrameAspectRatio = Ratio(size.Width, size.Height);
    }
    if (!profile.RateControl.empty()) {
      // This is the trim length, capped by the source's length when that is known: a 10 s trim of
      // a 6 s file plans for 6 s. With no trim, the source's length is used.
      const int64_t duration = output.RecordingTime != kNoTime && output.RecordingTime > 0
                                   ? std::min<int64_t>(output.RecordingTime, source.DurationUs > 0 ? source.DurationUs : output.RecordingTime)
                                   : source.DurationUs;
      // Audio is settled before rate control so that AudioShare sees the audio bit rate already
      // chosen. The return keeps the final ModernAudio call from running a second time.
      ModernAudio(audioProfile, output);
      ModernRateControl(profile, encoder, source, duration, output);
      return;
    }
  }
  ModernAudio(audioProfile, output);
}

}  // namespace

TFrameSize ModernFrameSize(const std::string& choice, int sourceWidth, int sourceHeight) {
  TFrameSize size;
  if (sourceWidth <= 0 || sourceHeight <= 0) return size;
  // Each side is made even and never goes under 2: 1919x1079 "as source" gives 1918x1078.
  const auto even = [](long long n) { return static_cast<int>(std::max<long long>(2, n / 2 * 2)); };
  const std::string text = ToLowerAscii(Trim(choice));
  if (text == kAsSource) return {even(sourceWidth), even(sourceHeight)};
  long long limit = 0;
  // "720p" on 1920x1080 gives 1920 * 720 / 1080 = 1280; halved and rounded that is 640, doubled
  // back to 1280, so 1280x720. A source at or under the limit keeps its size, so the limit never
  // enlarges.
  if (text.size() > 1 && text.back() == 'p' && IsWholeNumber(text.substr(0, text.size() - 1), &limit) && limit > 0) {
    if (sourceHeight <= limit) return {even(sourceWidth), even(sourceHeight)};
    // The nearest even width: the shape is kept as closely as the encoder's pairs allow.
    const double width = static_cast<double>(sourceWidth) * static_cast<double>(limit) / sourceHeight;
    return {even(std::llround(width / 2) * 2), even(limit)};
  }
  const size_t x = text.find('x');
  long long w = 0, h = 0;
  if (x != std::string::npos && IsWholeNumber(text.substr(0, x), &w) && IsWholeNumber(text.substr(x + 1), &h) && w > 0 &&
      h > 0) {
    return {even(w), even(h)};
  }
  // Text that does not parse returns the default size; callers act only on a width above 0.
  return size;
}

int64_t SizeGoalVideoBitrate(double sizeMB, int64_t durationUs, int64_t audioBitrate) {
  if (sizeMB <= 0 || durationUs <= 0) return 0;
  // The container's own bytes (index, headers, packet framing) take about half a percent.
  const double totalBits = sizeMB * 1e6 * 8 * 0.995;
  const double seconds = static_cast<double>(durationUs) / 1e6;
  const double video = totalBits / seconds - static_cast<double>(audioBitrate);
  return video > 0 ? static_cast<int64_t>(video) : 0;
}

std::string ModernRowRefusal(const TJobProfile& profile, const TlvFilesRecord& record, const TSourceVideo& source,
                             std::string* note) {
  // Cleared first, so a note from an earlier row is never kept.
  if (note) note->clear();
  // Group 0 rows are never refused here.
  if (profile.Group < 1) return {};
  if (Trim(profile.VideoEncoder).empty()) {
    if (!source.HasAudio) return "The file has no sound to convert to an audio format";
    return {};
  }
  if (profile.VideoEncoder == "copy") {
    if (HasEdits(record) && source.HasVideo && note) {
      *note = "Crop, effects or watermarks cannot be copied: the video is encoded again with H.264, the sound copied";
    }
    return {};
  }
  // A trim length also gives a length to plan with.
  if (profile.RateControl == "size" && source.DurationUs <= 0 && record.TrimLength <= 0) {
    return "The file does not tell its length, so a size goal cannot be planned: choose Quality or Bit rate";
  }
  return {};
}

void BuildJob(const TlvFilesRecord& record, const TJobProfile& profile, TOutputOptions& output,
              const TSourceVideo& source, TInputOptions& input, TUserPrompt& prompt) {
  // Groups 1 and up take only the modern path; group 0 continues below.
  if (profile.Group >= 1) return BuildModernJob(record, profile, output, source, input);
  const std::string& format = profile.Format;
  const std::string lowerFormat = ToLowerAscii(format);
  const std::string& videoSize = profile.VideoSize;

  static const struct {
    const char* Name;
    int Target, Norm;
    const char* WideSize;
  } kTargets[] = {{"ntsc-dvd", 3, 2, "720x480"}, {"pal-dvd", 3, 1, "720x576"}, {"ntsc-vcd", 1, 2, nullptr},
                  {"pal-vcd", 1, 1, nullptr},    {"ntsc-svcd", 2, 2, nullptr}, {"pal-svcd", 2, 1, nullptr}};
  // The names all differ, so at most one entry matches. 16:9 is set only for a DVD whose size
  // equals the wide size, as with pal-dvd at "720x576".
  for (const auto& t : kTargets) {
    if (lowerFormat != t.Name) continue;
    output.Target = t.Target;
    output.NormType = t.Norm;
    output.FrameAspectRatio = (t.WideSize && videoSize == t.WideSize) ? "16:9" : "4:3";
  }

  const std::string& videoEncoder = profile.VideoEncoder;
  if (Trim(videoEncoder).empty()) {
    output.AudioCodec = profile.AudioEncoder;
    PositiveWhole(profile.Channel, output.AudioChannels);
    PositiveWhole(profile.SampleRate, output.AudioSampleRate);
    AudioBitrate(profile.AudioBitRate, output);
    Volume(profile.Volume, output);
    input.ExtOptions = "vn=1";
    output.DisableVideo = true;
    output.DisableSubtitle = true;
    return;
  }

  static const std::set<std::string> kVideoEncoders = {
      "mpeg4", "libxvid", "mpeg1video", "mpeg2video", "msmpeg4", "msmpeg4v1", "msmpeg4v2", "huffyuv", "dvvideo",
      "rawvideo", "h263p", "h263", "rv10", "rv20", "ljpeg", "mjpeg", "svq1", "zlib", "wmv1", "wmv2", "libx264"};
  // An encoder outside this list leaves VideoCodec as it was.
  if (kVideoEncoders.count(videoEncoder)) output.VideoCodec = videoEncoder;
  // Set after the table, so it overrides a VCD or SVCD target.
  if (videoEncoder == "mpeg2video") output.Target = 3;
  if (videoEncoder == "libx264") {
    output.VideoPreset = lowerFormat == "psp"    ? "libx264-psp"
                         : lowerFormat == "ipod" ? "libx264-ipod"
                         : lowerFormat == "ps3"  ? "libx264-ps3"
                                                 : "libx264-mp4";
  }

  if (!source.HasVideo) {
    output.DisableVideo = true;
  } else {
    const std::string& videoBitRate = profile.VideoBitRate;
    long long kbps = 0;
    if (videoBitRate == kAsSource || !IsWholeNumber(videoBitRate, &kbps)) {
      // The source's rate is taken even when it is unknown, which SourceVideoOf reports as 0.
      output.VideoBitrate = source.BitRate;
    } else if (kbps > 0) {
      output.VideoBitrate = static_cast<int>(kbps * 1000);
    }
    const std::string& frameRate = profile.FrameRate;
    double rate = 0;
    if (frameRate != kAsSource && IsNumber(frameRate, &rate) && rate > 0) output.FrameRate = frameRate;
    static const std::set<std::string> kContainers = {"ipod", "3gp", "3g2", "avi", "psp",
                                                      "mov",  "vcd", "flv", "mpegts", "vob"};
    if (kContainers.count(lowerFormat)) output.ForceFormat = format;

    TZoomInput z{source.Width, source.Height, 0, 0, record.CropTop, record.CropBottom, record.CropLeft, record.CropRight};
    if (source.SampleAspect > 0) z.Sar = source.SampleAspect;
    // "The source's size" is its size as shown: square pixels of the same height.
    const int shownWidth = Anamorphic(z) ? Even(std::llround(z.ShownWidth()) + 1) : z.SW;
    const size_t x = videoSize.find('x');
    if (videoSize == kAsSource) {
      z.TW = shownWidth;
      z.TH = z.SH;
    } else if (x != std::string::npos && x > 0 && x + 1 < videoSize.size()) {
      long long w = 0, h = 0;
      // A side that is not a whole number falls back to the source's.
      z.TW = IsWholeNumber(videoSize.substr(0, x), &w) ? static_cast<int>(w) : z.SW;
      z.TH = IsWholeNumber(videoSize.substr(x + 1), &h) ? static_cast<int>(h) : z.SH;
      // H.263 takes only the sizes listed here. Any other size is snapped by its width: over 352
      // to 704x576, over 176 to 352x288, and smaller ones are kept.
      if (ToLowerAscii(output.VideoCodec) == "h263" &&
          std::string("704x576,352x288,176x144,160x120,128x96").find(videoSize) == std::string::npos) {
        if (z.TW > 352) {
          z.TW = 704;
          z.TH = 576;
        } else if (z.TW > 176) {
          z.TW = 352;
          z.TH = 288;
        }
      }
    } else if (prompt.Question("Error output Video Size.Use the default size 320x240?")) {
      z.TW = 320;
      z.TH = 240;
    } else {
      z.TW = shownWidth;
      z.TH = z.SH;
    }

    if (profile.Deinterlace != "auto") output.OptionLines.push_back({"deint", profile.Deinterlace});
    // Negative margins are cleared before Zoom, which may then set its own.
    if (output.CropTop < 0) output.CropTop = 0;
    if (output.CropBottom < 0) output.CropBottom = 0;
    if (output.CropLeft < 0) output.CropLeft = 0;
    if (output.CropRight < 0) output.CropRight = 0;
    // Zoom divides by these sizes.
    if (z.TW > 0 && z.TH > 0 && z.SW > 0 && z.SH > 0) {
      const std::string filter = Zoom(record.ZoomMode, record, z, output);
      // The filter is appended after any filters already set, with a comma between.
      if (!filter.empty()) output.VideoFilters = output.VideoFilters.empty() ? filter : output.VideoFilters + "," + filter;
    }
  }

  std::string audioEncoder = profile.AudioEncoder;
  // libamr_nb is passed on as libopencore_amrnb.
  if (audioEncoder == "libamr_nb") audioEncoder = "libopencore_amrnb";
  output.AudioCodec = audioEncoder;
  if (Trim(audioEncoder).empty()) output.DisableAudio = true;
  long long channelCount = 0;
  // Unlike PositiveWhole, any whole number is taken here, 0 and negative numbers included.
  if (profile.Channel != kAsSource && IsWholeNumber(profile.Channel, &channelCount)) {
    output.AudioChannels = static_cast<int>(channelCount);
  }
  Volume(profile.Volume, output);
  PositiveWhole(profile.SampleRate, output.AudioSampleRate);
  AudioBitrate(profile.AudioBitRate, output);
  Loudness(profile, output);
}

namespace {

// A copied picture can only begin at a key frame: the trim's start moves back to the one before it,
// its end stays. Returns what the row shows about it; empty when the start already is one.
std::string StartOnKeyFrame(TListRow& item, const TlvFilesRecord& record, TInputOptions& input,
                            TOutputOptions& output) {
  TAVProbe probe;
  // A file the probe cannot open leaves the trim as it was and adds no note.
  if (!probe.LoadFile(item.Caption)) return {};
  const int64_t keyFrame = probe.KeyFrameAtOrBefore(record.TrimStart);
  probe.CloseFile();
  // No key frame found, or a start already on one, changes nothing.
  if (keyFrame < 0 || keyFrame >= record.TrimStart) return {};
  const int64_t earlier = record.TrimStart - keyFrame;
  input.StartTime = keyFrame;
  // The end stays where it was, so the length grows by the distance moved back. A trim at 12.5 s
  // for 5 s, with a key frame at 10 s, starts at 10 s and records 7.5 s. The row shows "7", in
  // whole seconds.
  if (record.TrimLength > 0) {
    output.RecordingTime = record.TrimLength + earlier;
    item.Texts[lcTrimmedLength] = std::to_string(output.RecordingTime / 1000000);
  }
  return KeyFrameStartNote(keyFrame, record.TrimStart);
}

}  // namespace

TThreadPriority PriorityFromSetting(int stored, TThreadPriority current) {
  // Stored 2 and 3 are Lower and Lowest, in that order. Any other value keeps the current
  // priority.
  switch (stored) {
    case 0: return tpIdle;
    case 1: return tpNormal;
    case 2: return tpLower;
    case 3: return tpLowest;
    default: return current;
  }
}

bool CopiesPictures(const TJobProfile& profile, const TlvFilesRecord& record) {
  return profile.VideoEncoder == "copy" && !HasEdits(record);
}

std::string KeyFrameStartNote(int64_t keyFrameUs, int64_t trimStartUs) {
  return Format("Copied from the key frame at %.2f s, %.2f s before the trim's start", keyFrameUs / 1e6,
                (trimStartUs - keyFrameUs) / 1e6);
}

TSourceVideo SourceVideoOf(const TMediaFacts& facts) {
  TSourceVideo source;
  source.DurationUs = facts.DurationUs;
  source.HasAudio = facts.HasAudio;
  source.AudioBitRate = facts.AudioBitRate > 0 ? facts.AudioBitRate : 0;
  source.FirstAudioStream = facts.FirstAudioStream;
  if (!facts.HasVideo) return source;
  source.HasVideo = true;
  source.Width = facts.Width;
  source.Height = facts.Height;
  source.BitRate = facts.VideoBitRate > 0 ? facts.VideoBitRate : 0;
  if (facts.DisplayAspect > 0 && facts.Width > 0 && facts.Height > 0) {
    // The display aspect times the height over the width: 720x576 shown at 16:9 gives 1.778 * 576
    // / 720 ≈ 1.422.
    source.SampleAspect = facts.DisplayAspect * facts.Height / facts.Width;
  }
  return source;
}

TBatchStart StartBatch(TConversionList& list, TZAvuzuZAR& engine, TRunSettings& run, TUserPrompt& prompt) {
  TBatchStart batch;
  // Priority and thread count are set before the checks, so they change even when nothing is
  // queued. A negative thread count becomes 0.
  engine.ThreadPriority = PriorityFromSetting(run.Priority, engine.ThreadPriority);
  engine.ThreadCount = std::max(0, run.Threads);
  int checked = 0;
  for (int i = 0; i < list.Count(); ++i) checked += list.Row(i).Checked ? 1 : 0;
  if (checked == 0) {
    prompt.Warning("Please select a file by clicking the check box!");
    return batch;
  }
  if (!run.Refusal.empty()) {
    prompt.Warning(run.Refusal);
    return batch;
  }
  // Old tasks are dropped before any new one is added. Stale leftovers are removed only when the
  // output folder exists.
  engine.ClearTasks();
  if (DirectoryExists(run.OutputFolder)) batch.Cleaned = RemoveStaleLeftovers(run.OutputFolder);
  const TOutputProfile& format = run.Output;
  const TJobProfile& profile = run.Job;
  for (int row = 0; row < list.Count(); ++row) {
    TListRow& item = list.Row(row);
    if (!item.Checked) continue;
    // Marks from an earlier run are cleared on each checked row; unchecked rows keep theirs.
    item.Failed = false;
    item.Losses.clear();
    item.FailReason.clear();
    TlvFilesRecord& record = *item.Record;
    TInputOptions input;
    input.FileName = item.Caption;
    if (record.TrimStart >= 0) input.StartTime = record.TrimStart;
    // The record's stored zoom mode is overwritten with the output format's on every run.
    record.ZoomMode = format.Zoom;
    TOutputOptions output;
    // A file without pictures has nothing to crop: the margins would only be refused.
    if (AnyCrop(record) && item.Facts.HasVideo) CopyCrop(record, output);
    if (record.TrimLength > 0) output.RecordingTime = record.TrimLength;
    if (run.KeepDates) output.OptionLines.push_back({"keep_dates", "1"});
    const TSourceVideo source = SourceVideoOf(item.Facts);
    std::string note;
    const std::string refusal = ModernRowRefusal(profile, record, source, &note);
    if (!refusal.empty()) {
      batch.Skipped.push_back({row, refusal});
      continue;
    }
    if (!note.empty()) batch.Notes.push_back({row, note});
    BuildJob(record, profile, output, source, input, prompt);
    // The key frame search is needed only when the pictures are stream-copied and the trim starts
    // after 0.
    if (output.VideoCodec == "copy" && record.TrimStart > 0 && source.HasVideo) {
      if (const std::string moved = StartOnKeyFrame(item, record, input, output); !moved.empty()) {
        batch.Notes.push_back({row, moved});
      }
    }

    // The one opening of the file: it refuses a file that has gone or can no longer be read.
    const int task = engine.AddTask(item.Caption, &input);
    if (task < 0) {
      batch.Skipped.push_back({row, engine.LastError()});
      continue;
    }
    // Claimed on the disk, not only in this batch: another run writing into the same folder
    // gets another name.
    const std::string path = ClaimOutputName(run, prompt, item.Caption, "." + format.FileExt);
    output.FileName = path;
    output.Hook = NeedsCompositor(record);
    if (!engine.SetOutputFile(task, path, &output)) {
      batch.Skipped.push_back({row, engine.LastError()});
      // Both the task and the name are undone, keeping TaskRows and TaskOutputs in step with the
      // engine's tasks.
      engine.RemoveTask(task);
      ReleaseOutputName(path);
      continue;
    }
    batch.TaskRows.push_back(row);
    batch.TaskOutputs.push_back(path);
  }
  // Rows are marked failed after the loop, because the loop cleared each row's marks before its
  // checks.
  for (const TSkippedRow& skipped : batch.Skipped) {
    TListRow& item = list.Row(skipped.Row);
    item.Failed = true;
    item.FailReason = skipped.Reason;
  }
  if (!batch.Skipped.empty()) {
    std::string text = "These files cannot be converted and were left out:";
    for (const TSkippedRow& skipped : batch.Skipped) {
      // The engine's reason mostly names the file already.
      const std::string& caption = list.Row(skipped.Row).Caption;
      // rfind at 0 is a prefix test: a reason that already starts with the path is shown as it is.
      text += "\n" + (skipped.Reason.rfind(caption, 0) == 0 ? skipped.Reason : caption + ": " + skipped.Reason);
    }
    prompt.Warning(text);
  }
  batch.Queued = !batch.TaskRows.empty();
  return batch;
}

}  // namespace quillon
