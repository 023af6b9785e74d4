/*
 * Runs loudnorm's measuring pass over a span of one audio stream and turns what it finds into the
 * second pass's filter arguments. MeasureLoudness seeks the container, decodes the stream's
 * packets and hands each frame inside the span to a TMeter. On the first frame the TMeter builds
 * an abuffer, loudnorm, abuffersink graph, and it drops the filter's output. At the end the
 * decoder and graph are flushed and the container is sought back. ParseLoudnormSummary then reads
 * the captured JSON summary, and LoudnormSecondPass derives the second pass's options from it.
 */
#include "engine/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "engine/ffmpeg_exception.h"
#include "engine/loader.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/text.h"

namespace quillon {

namespace {

// loudnorm's own defaults for the range and peak; a measure beyond them widens them, so that
// the normalisation stays a gain rather than a compressor wherever the peak allows.
constexpr double kRangeTargetLu = 7.0;
// The upper bound for the widened range target; kRangeTargetLu is the lower one.
constexpr double kRangeTargetMaxLu = 50.0;
constexpr double kTruePeakTargetDbtp = -1.0;

// loudnorm writes each value as a quoted string, as in "input_i" : "-23.54", so the number is read
// after the first quote that follows the key's colon. The result is false when the key, the colon
// or the quote is missing.
bool ReadValue(const std::string& text, const char* key, double& value) {
  const std::string quoted = std::string("\"") + key + "\"";
  size_t at = text.find(quoted);
  if (at == std::string::npos) return false;
  at = text.find(':', at + quoted.size());
  if (at == std::string::npos) return false;
  at = text.find('"', at);
  if (at == std::string::npos) return false;
  const char* begin = text.c_str() + at + 1;
  char* end = nullptr;
  value = std::strtod(begin, &end);
  // Silence measures "-inf": no level to work from.
  return end != begin && std::isfinite(value);
}

// The frame's best-effort time, moved into kTimeBaseQ and made relative to the file's start, which
// is the scale fromUs and endUs are compared in; frames without a time stay AV_NOPTS_VALUE.
int64_t FrameTimeUs(const AVFrame& frame, const AVStream& stream, int64_t fileStart) {
  if (frame.best_effort_timestamp == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  return ff.av_rescale_q(frame.best_effort_timestamp, stream.time_base, kTimeBaseQ) - fileStart;
}

// Stream -1 puts the target in AV_TIME_BASE units, and the window INT64_MIN..target lands at or
// before it, usually on an earlier key frame. A byte seek to 0 is tried only when going back to
// the very start.
bool SeekTo(AVFormatContext& input, int64_t us, int64_t fileStart) {
  const int64_t target = us + fileStart;
  if (ff.avformat_seek_file(&input, -1, INT64_MIN, target, target, 0) >= 0) return true;
  return us == 0 && ff.av_seek_frame(&input, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
}

// A null decoder means the one found for the stream's codec id. pkt_timebase is set so that
// best_effort_timestamp comes out in the stream's time base, which FrameTimeUs assumes.
CodecContextPtr OpenDecoder(const AVStream& stream, const AVCodec* decoder, const std::string& file) {
  if (!decoder) decoder = ff.avcodec_find_decoder(stream.codecpar->codec_id);
  CodecContextPtr context(ff.avcodec_alloc_context3(decoder));
  if (!context || ff.avcodec_parameters_to_context(context.get(), stream.codecpar) < 0) throw std::bad_alloc();
  context->pkt_timebase = stream.time_base;
  std::lock_guard lock(CodecLock());
  if (!decoder || ff.avcodec_open2(context.get(), decoder, nullptr) < 0) {
    throw FFmpegException(Format("%s: the sound of stream #%d cannot be decoded to measure its loudness", file.c_str(),
                                 stream.index));
  }
  return context;
}

// The measuring graph, fed the frames of the span asked and closed at its end.
class TMeter {
public:
  explicit TMeter(const std::string& file) : file_(file) {}

  // The graph is built on the first frame because the source needs that frame's rate, format and
  // layout. KEEP_REF leaves the caller's frame intact; the caller unrefs it afterwards.
  void Feed(AVFrame& frame) {
    if (!graph_.Graph) Build(frame);
    if (ff.av_buffersrc_add_frame_flags(graph_.Source, &frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
      throw FFmpegException(file_ + ": the loudness of its sound cannot be measured");
    }
    Drain();
  }

  bool Started() const { return graph_.Graph != nullptr; }

  // Ends the stream and reads the summary loudnorm logs as it is freed.
  std::string Finish() {
    // The summary counts what went in; a failure to close leaves it as it stands.
    if (ff.av_buffersrc_add_frame_flags(graph_.Source, nullptr, 0) >= 0) Drain();
    std::string summary;
    // Created before the reset and destroyed after it, so whatever the named filter logs while the
    // graph is freed lands in summary, at any level. Finish is called only once Started() holds.
    TLogCapture capture(graph_.Named, summary);
    graph_.Graph.reset();
    return summary;
  }

private:
  void Build(const AVFrame& first) {
    std::string error;
    if (!BuildAudioGraph(graph_, first, "loudnorm", "print_format=json", error)) {
      throw FFmpegException(file_ + ": " + error);
    }
  }

  // loudnorm's output is not wanted; pulling frames out and dropping them keeps them from piling
  // up in the sink.
  void Drain() {
    FramePtr out(ff.av_frame_alloc());
    while (ff.av_buffersink_get_frame(graph_.Sink, out.get()) >= 0) ff.av_frame_unref(out.get());
  }

  std::string file_;
  TAudioGraph graph_;
};

}  // namespace

// Values are read into a copy, so measure stays untouched when any of the four values is missing
// or not finite.
bool ParseLoudnormSummary(const std::string& text, TLoudnessMeasure& measure) {
  TLoudnessMeasure read;
  if (!ReadValue(text, "input_i", read.IntegratedLufs) || !ReadValue(text, "input_lra", read.RangeLu) ||
      !ReadValue(text, "input_tp", read.TruePeakDbtp) || !ReadValue(text, "input_thresh", read.ThresholdLufs)) {
    return false;
  }
  measure = read;
  return true;
}

std::string LoudnormSecondPass(double targetLufs, const TLoudnessMeasure& measured) {
  // The range target is the measure rounded up with half a unit to spare, kept within 7..50: a
  // measured 9.2 gives ceil(9.7) = 10, and a measured 3 gives 4, which is raised to 7.
  const double range = std::clamp(std::ceil(measured.RangeLu + 0.5), kRangeTargetLu, kRangeTargetMaxLu);
  // The filter takes these within its own bounds only; beyond them it measured nothing usable.
  const double i = std::clamp(measured.IntegratedLufs, -99.0, 0.0);
  const double tp = std::clamp(measured.TruePeakDbtp, -99.0, 99.0);
  const double thresh = std::clamp(measured.ThresholdLufs, -99.0, 0.0);
  // A steady sound measures no range, which the filter would take for no measure at all and
  // then compress instead of applying a gain.
  const double lra = std::clamp(measured.RangeLu, 0.01, 99.0);
  // For a target of -16 and a measure of -23.5 LUFS with a range of 3, this begins
  // "I=-16.00:LRA=7.0:TP=-1.0:measured_I=-23.50"; print_format=none keeps the second pass from
  // logging another summary.
  return Format("I=%.2f:LRA=%.1f:TP=%.1f:measured_I=%.2f:measured_LRA=%.2f:measured_TP=%.2f:measured_thresh=%.2f:"
                "linear=true:print_format=none",
                targetLufs, range, kTruePeakTargetDbtp, i, lra, tp, thresh);
}

bool BuildAudioGraph(TAudioGraph& graph, const AVFrame& first, const char* filter, const std::string& arguments,
                     std::string& error) {
  graph.Graph.reset(ff.avfilter_graph_alloc());
  if (!graph.Graph) throw std::bad_alloc();
  // An unspecified channel order is replaced by the default layout for its channel count, so the
  // source gets a named layout, such as stereo for two channels; the copy is freed once it has
  // been described.
  AVChannelLayout layout{};
  if (first.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    ff.av_channel_layout_default(&layout, first.ch_layout.nb_channels);
  } else {
    ff.av_channel_layout_copy(&layout, &first.ch_layout);
  }
  char layoutText[128] = "";
  ff.av_channel_layout_describe(&layout, layoutText, sizeof layoutText);
  ff.av_channel_layout_uninit(&layout);
  const char* formatName = ff.av_get_sample_fmt_name(static_cast<AVSampleFormat>(first.format));
  // The time base is one microsecond because MeasureLoudness sets each frame's pts in microseconds
  // before feeding it.
  const std::string source = Format("time_base=1/1000000:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                                    first.sample_rate, formatName ? formatName : "?", layoutText);
  AVFilterGraph* g = graph.Graph.get();
  // The && chain stops at the first filter that cannot be made or linked; the named filter's
  // instance takes the filter's own name.
  const bool made =
      ff.avfilter_graph_create_filter(&graph.Source, ff.avfilter_get_by_name("abuffer"), "src", source.c_str(),
                                      nullptr, g) >= 0 &&
      ff.avfilter_graph_create_filter(&graph.Named, ff.avfilter_get_by_name(filter), filter, arguments.c_str(),
                                      nullptr, g) >= 0 &&
      ff.avfilter_graph_create_filter(&graph.Sink, ff.avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                      g) >= 0 &&
      ff.avfilter_link(graph.Source, 0, graph.Named, 0) >= 0 && ff.avfilter_link(graph.Named, 0, graph.Sink, 0) >= 0;
  if (!made || ff.avfilter_graph_config(g, nullptr) < 0) {
    error = Format("the sound (%d Hz, %s, %s) does not fit the filter %s=%s", first.sample_rate, layoutText,
                   formatName ? formatName : "?", filter, arguments.c_str());
    // Resetting to empty frees a half-built graph and leaves no pointer into it.
    graph = TAudioGraph{};
    return false;
  }
  return true;
}

TLoudnessMeasure MeasureLoudness(AVFormatContext& input, int streamIndex, const AVCodec* decoder, int64_t fromUs,
                                 int64_t lengthUs, int64_t returnToUs, const std::atomic<bool>& stop) {
  const std::string file = FromLibraryName(input.url ? input.url : "");
  // The sound is read once here and again by the conversion, so an input that cannot seek is
  // refused before anything is read.
  if (input.pb && !(input.pb->seekable & AVIO_SEEKABLE_NORMAL)) {
    throw FFmpegException(file + ": loudness normalisation reads the sound twice, and this input cannot be read again");
  }
  const AVStream& stream = *input.streams[streamIndex];
  const int64_t fileStart = input.start_time == AV_NOPTS_VALUE ? 0 : input.start_time;
  // INT64_MAX is kept as it is, so adding fromUs cannot overflow; it marks no end.
  const int64_t endUs = lengthUs == std::numeric_limits<int64_t>::max() ? lengthUs : fromUs + lengthUs;
  // A failed seek to 0 is tolerated, and reading goes on from wherever the input stands; any other
  // start must be reached.
  if (!SeekTo(input, fromUs, fileStart) && fromUs != 0) {
    throw FFmpegException(Format("%s: cannot go to %.3f s to measure the loudness", file.c_str(), fromUs / 1e6));
  }
  CodecContextPtr context = OpenDecoder(stream, decoder, file);
  TMeter meter(file);
  PacketPtr packet(ff.av_packet_alloc());
  FramePtr frame(ff.av_frame_alloc());
  if (!packet || !frame) throw std::bad_alloc();
  bool ended = false;
  const auto receive = [&] {
    while (ff.avcodec_receive_frame(context.get(), frame.get()) >= 0) {
      // A seek lands on a key frame at or before fromUs, so frames before the span are decoded but
      // not fed, and the first frame at or past endUs ends the reading. Frames without a time are
      // fed, since their place cannot be checked.
      const int64_t at = FrameTimeUs(*frame, stream, fileStart);
      if (at != AV_NOPTS_VALUE && at >= endUs) ended = true;
      if (at == AV_NOPTS_VALUE || (at >= fromUs && at < endUs)) {
        frame->pts = at;
        meter.Feed(*frame);
      }
      ff.av_frame_unref(frame.get());
    }
  };
  while (!ended && !stop && ff.av_read_frame(&input, packet.get()) >= 0) {
    if (packet->stream_index == streamIndex) {
      // A damaged packet costs its own sound only; the conversion reports it.
      ff.avcodec_send_packet(context.get(), packet.get());
      receive();
    }
    ff.av_packet_unref(packet.get());
  }
  // A null packet makes the decoder give up the frames it still holds.
  ff.avcodec_send_packet(context.get(), nullptr);
  receive();
  // The container goes back to returnToUs before the stop check, so even a stopped measure leaves
  // the input where the conversion begins.
  if (!SeekTo(input, returnToUs, fileStart)) {
    throw FFmpegException(file + ": cannot go back to the start after measuring the loudness");
  }
  TLoudnessMeasure measure;
  // A stop returns the all-zero measure; the meter frees its graph without reading a summary.
  if (stop) return measure;
  if (!meter.Started()) throw FFmpegException(file + ": no sound to measure the loudness of");
  const std::string summary = meter.Finish();
  if (!ParseLoudnormSummary(summary, measure)) {
    throw FFmpegException(file + ": the sound is silent, so its loudness cannot be normalised");
  }
  return measure;
}

}  // namespace quillon
