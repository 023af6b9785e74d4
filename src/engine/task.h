#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/handles.h"
#include "engine/option_state.h"
#include "engine/unicode_io.h"

namespace quillon {

// An opened input container with what the pipeline needs of it.
struct TInputFile {
  std::unique_ptr<TFileIo> Io;  // before Context: the container is closed first
  InputContextPtr Context;
  int64_t TsOffset = 0;
  std::array<double, kMaxFiles> TsScale{};  // 0 means 1
  // One decoder context per stream with the stream's parameters (null for data streams); the
  // decoder is opened by the pipeline.
  std::vector<CodecContextPtr> Decoders;
};

// One stream of an output container. The library keeps no codec context in a stream, so the
// task holds the encoder context (or, for a copied stream, the context that carries its
// parameters).
struct TOutputStreamSetup {
  AVStream* Stream = nullptr;
  CodecContextPtr Codec;
  const AVCodec* Encoder = nullptr;  // null: stream copy, or no encoder found by name
  bool StreamCopy = false;
  std::vector<std::string> BitstreamFilters;
};

struct TOutputFile {
  std::unique_ptr<TFileIo> Io;  // before Context: the container is closed first
  OutputContextPtr Context;
  std::vector<TOutputStreamSetup> Streams;
  // Muxer options that only the header writing takes.
  std::vector<TSuccessorOption> MuxerOptions;
};

// One transcoder: its option state, its input and output files, and (later) its run.
class TCustomFFmpeg {
public:
  TCustomFFmpeg();
  virtual ~TCustomFFmpeg();
  TCustomFFmpeg(const TCustomFFmpeg&) = delete;
  TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

  // Runs one option through the option table; throws FFmpegException with the user's message.
  void Dispatch(const std::string& name, const std::string& value);
  // The generic option setter for names the table does not know.
  bool SetGenericOption(const std::string& name, const std::string& value);

  // Expands a target ("vcd", "svcd", "dvd", "dv", "dv50") in a norm ("pal", "ntsc", "film" or
  // anything else to detect it) with a fallback norm for a failed detection.
  void ExpandTarget(const std::string& type, const std::string& norm, const std::string& fallbackNorm);
  // Applies a preset for "apre", "vpre", "spre" or "fpre": built in, by codec name, or a file.
  void ApplyPreset(const std::string& kind, const std::string& value);
  // The lines of a preset's text; presetName is the name its messages use.
  void ApplyPresetText(const std::string& presetName, const std::string& text);

  // False with LastErrorText set on failure; throws for a few option errors.
  bool OpenInput(const std::string& fileName);
  // The new number of output slots, or -1 with LastErrorText set.
  int OpenOutput(const std::string& fileName, bool join);
  void NewVideoStream(TOutputFile& output);
  void NewAudioStream(TOutputFile& output);
  void NewSubtitleStream(TOutputFile& output);

  // Releases every opened file and resets the option state.
  void Reset();

  TOptionState Opt;
  std::vector<TInputFile> InputFiles;
  std::vector<const AVCodec*> InputCodecs;
  // A joining output occupies one slot per input file, each the same container.
  std::vector<std::shared_ptr<TOutputFile>> OutputFiles;
  std::vector<const AVCodec*> OutputCodecs;
  int64_t TotalDuration = -1;
  bool Join = false;
  std::string LastErrorText;
  bool UseFilterGraph = false;
  // The output options asked for the custom hook on the video frames.
  bool CustomHook = false;

protected:
  // Messages the task logs itself, with the task as the sender.
  void Log(int level, const std::string& msg) const;

private:
  void FreeCodecNames();
  TOutputStreamSetup& AddOutputStream(TOutputFile& output, AVMediaType type, const AVCodec* encoder,
                                      std::vector<std::string>& bitstreamFilters, uint32_t codecTag);
};

}  // namespace quillon
