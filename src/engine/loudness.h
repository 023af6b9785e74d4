#pragma once

// Loudness normalisation in two passes over the sound: loudnorm measures first, then normalises
// with what it measured, as a plain gain where the measured range and peak allow it.

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/handles.h"

namespace quillon {

// The bounds of a loudness target, LUFS.
inline constexpr double kLoudnessMinLufs = -70.0;
inline constexpr double kLoudnessMaxLufs = -5.0;

// What loudnorm's first pass found in a stream's sound.
struct TLoudnessMeasure {
  double IntegratedLufs = 0;
  double RangeLu = 0;
  double TruePeakDbtp = 0;
  double ThresholdLufs = 0;
};

// loudnorm's JSON summary (print_format=json) read into a measure; false when a value is missing.
bool ParseLoudnormSummary(const std::string& text, TLoudnessMeasure& measure);

// The second pass's filter for a target: the measured values given back with linear=true. The
// range and peak targets are set so that a measure within them keeps the pass a plain gain.
std::string LoudnormSecondPass(double targetLufs, const TLoudnessMeasure& measured);

// An audio filter graph: a buffer source, filters, a sink. Named is the graph's one named
// filter, where one was asked for.
struct TAudioGraph {
  FilterGraphPtr Graph;
  AVFilterContext* Source = nullptr;
  AVFilterContext* Named = nullptr;
  AVFilterContext* Sink = nullptr;
};

// Builds source -> filter (by name with its arguments) -> sink for frames like first, whose
// times are in microseconds. False with error set when the graph cannot be made.
bool BuildAudioGraph(TAudioGraph& graph, const AVFrame& first, const char* filter, const std::string& arguments,
                     std::string& error);

// The first pass: decodes the stream's sound from fromUs on (microseconds after the file's
// start) for lengthUs (INT64_MAX: to its end) and measures it; then puts the container back at
// returnToUs, where the conversion begins. Throws FFmpegException naming the file when the input
// cannot be read twice or nothing could be measured. A stop leaves the measure unfinished.
TLoudnessMeasure MeasureLoudness(AVFormatContext& input, int streamIndex, const AVCodec* decoder, int64_t fromUs,
                                 int64_t lengthUs, int64_t returnToUs, const std::atomic<bool>& stop);

}  // namespace quillon
