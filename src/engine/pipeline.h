#pragma once

// The tables of one transcoding run and the operations on them. Only the task's worker (or the
// calling thread of an unthreaded start) touches a run.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/handles.h"
#include "engine/loudness.h"
#include "engine/shown_picture.h"
#include "engine/task.h"

namespace quillon {

struct TInputFileState {
  bool EofReached = false;
  int FirstStream = 0;
  int StreamCount = 0;
};

// A video filter graph: a buffer source, filters, a sink for the encoder's pixel format.
struct TVideoGraph {
  FilterGraphPtr Graph;
  AVFilterContext* Source = nullptr;
  AVFilterContext* Sink = nullptr;
};

struct TInputStream {
  int FileIndex = 0;
  int Index = 0;
  AVStream* Stream = nullptr;
  AVCodecContext* Decoder = nullptr;  // owned by the task's input file
  const AVCodec* DecoderChoice = nullptr;
  bool Discard = true;
  bool DecodingNeeded = false;
  bool DecoderOpen = false;
  int64_t Start = 0;
  int64_t NextPts = AV_NOPTS_VALUE;  // µs
  int64_t Pts = 0;                   // µs
  bool IsStart = true;
  bool ShowedMultiPacketWarning = false;
  bool IsPastRecordingTime = false;
  bool Flushed = false;
  int64_t LastDts = AV_NOPTS_VALUE;  // µs, of the last packet read, after the file's offset
  bool WarnedRestart = false;
  // Packets that failed to decode in the burst going on, and where it began; SkippedPackets stays
  // set until the stream's next decoded sound has been put back in step.
  int ErrorBurst = 0;
  int64_t ErrorBurstStart = 0;
  bool SkippedPackets = false;
  int64_t DroppedUs = 0;  // time lost to packets that did not decode
  int Quality = 0;  // of the last decoded picture
  // The picture as shown, made at the head of everything that sees it (hooks, crop, scale):
  // deinterlaced, tone mapped, turned upright. Decided at set-up; the graph is made on the first
  // frame, which tells whether the pictures are interlaced.
  TOrientation Orientation;
  bool ToneMap = false;
  bool OutputsProgressive = true;  // some output of the stream wants progressive pictures
  bool HeadReady = false;
  TVideoGraph Head;
  int ShownWidth = 0, ShownHeight = 0, ShownFormat = -1;
  AVRational ShownSar{0, 1};
};

struct TOutputStream {
  int FileIndex = 0;
  int Index = 0;
  int SourceIndex = 0;
  TOutputFile* File = nullptr;
  TOutputStreamSetup* Setup = nullptr;
  AVStream* Stream = nullptr;
  AVCodecContext* Codec = nullptr;  // the task's encoder context of this stream
  bool EncodingNeeded = false;
  bool EncoderOpen = false;
  int FrameNumber = 0;
  int64_t PacketsWritten = 0;  // handed to the muxer
  TInputStream* SyncInput = nullptr;
  int64_t SyncOpts = 0;
  bool Active = false;
  // Seconds of output written so far (for choosing the input and for the report).
  double OutputTime = 0;
  int64_t LastDts = AV_NOPTS_VALUE;  // of the last packet written, in the stream's time base
  bool WarnedTimestamps = false;
  int LastQuality = 0;                  // of the last encoded frame, in lambda units
  std::array<uint64_t, 3> LastError{};  // per plane, of the last encoded frame (PSNR)

  // Video.
  bool VideoResample = false;
  FramePtr PictTemp;
  SwsPtr ScaleContext;
  int ResampleHeight = 0, ResampleWidth = 0, ResamplePixFmt = -1;
  int OriginalHeight = 0, OriginalWidth = 0;
  bool VideoCrop = false;
  int TopBand = 0, BottomBand = 0, LeftBand = 0, RightBand = 0;
  int OriginalTopBand = 0, OriginalBottomBand = 0, OriginalLeftBand = 0, OriginalRightBand = 0;
  TVideoGraph Filters;
  FramePtr LastPicture;  // where pictures are paired with sound: the last one, to repeat at the end

  // Audio.
  SwrPtr Resampler;
  int ResamplerFormat = -1, ResamplerRate = 0;  // the decoder side the resampler was made for
  AVChannelLayout ResamplerLayout{};
  AVAudioFifo* Fifo = nullptr;
  FramePtr Converted;  // the resampler's output, grown as needed
  int ConvertedCapacity = 0;
  bool AudioStarted = false;  // the first samples have set the output's clock
  // Loudness normalisation: what the first pass measured before the run; the second pass's
  // graph is made on the first frame, which tells the sound's format.
  bool NormaliseLoudness = false;
  TLoudnessMeasure Loudness;
  TAudioGraph LoudnessGraph;

  std::FILE* LogFile = nullptr;  // pass-1 statistics
  std::string LastStatistics;    // what went into it last
  std::vector<BsfPtr> BitstreamFilters;

  TOutputStream() = default;
  TOutputStream(const TOutputStream&) = delete;
  TOutputStream& operator=(const TOutputStream&) = delete;
  ~TOutputStream();
};

// The task's output containers, each once: a joining output fills one slot per input.
std::vector<TOutputFile*> DistinctOutputs(const TCustomFFmpeg& task);

// A format whose frames each carry a picture together with its sound (DV).
bool PairsPicturesWithSound(const TOutputFile& output);

// One transcode operation of a task: set-up, main loop, ending.
class TTranscodeRun {
public:
  explicit TTranscodeRun(TCustomFFmpeg& task);
  ~TTranscodeRun();
  TTranscodeRun(const TTranscodeRun&) = delete;
  TTranscodeRun& operator=(const TTranscodeRun&) = delete;

  // Throws FFmpegException; the tables are freed and the codecs closed in every case.
  void Transcode();

private:
  // Set-up (stream_mapping.cpp).
  void RefuseEndlessInputs() const;
  void BuildInputTables();
  void MapStreams();
  void PrepareShownPicture(TInputStream& ist);
  void PrepareOutputStream(TOutputStream& ost, int number);
  void PrepareStreamCopy(TOutputStream& ost, TInputStream& ist);
  void PrepareVideoEncoding(TOutputStream& ost, TInputStream& ist);
  void PrepareTwoPass(TOutputStream& ost, int number);
  void OpenEncoders();
  void OpenDecoders();
  void CopyMetadataAndChapters();
  void WriteHeaders();
  void ReportMapping();
  [[noreturn]] void FailWithReport(const std::string& message);
  // Fails the run when a gap in a stream's timing is longer than repeated frames or silence may
  // sensibly fill (the input's length and ten minutes more).
  void CheckGap(const TInputStream& ist, double seconds) const;
  void EndErrorBurst(TInputStream& ist);

  // Main loop (transcode_loop.cpp).
  void MainLoop();
  int ChooseFile();
  bool FinishJoinedInput(int file);
  void RemapJoinedOutputs(int file);
  void OffsetPacket(AVPacket& packet, TInputStream& ist, int file);
  bool ProcessPacket(TInputStream& ist, const AVPacket* packet);
  bool DecodeFrames(TInputStream& ist, const AVPacket* packet);  // video and audio
  bool DecodeSubtitle(TInputStream& ist, const AVPacket* packet);
  void AdvanceClockWithoutDecoding(TInputStream& ist, const AVPacket& packet);
  void FlushEncoders(TInputStream& ist);
  void FinishRun();
  // A run that reached its end without writing anything of an audio or video stream failed.
  void CheckEveryStreamWritten() const;
  std::string EmptyStreamReason(const TOutputStream& ost) const;
  void WriteTrailers();
  // What was converted against what was asked; the reason when it falls short.
  std::string MeasureLosses() const;
  void PadPairedStreams();
  void CloseCodecs();
  void Report(bool final, int file);
  int64_t OutputSize() const;
  void RateEmulate(const TInputStream& ist) const;

  // Video (video_path.cpp).
  // A decoded picture, or null at the end of the stream, through the head to the outputs.
  void ShowVideoFrame(TInputStream& ist, AVFrame* frame);
  void BuildHead(TInputStream& ist, const AVFrame& first);
  void PassVideoFrame(TInputStream& ist, AVFrame& frame);
  void PreprocessFrame(TInputStream& ist, AVFrame& frame);
  void CallCustomHook(AVFrame& frame, int64_t pts);
  // False when the frame goes to the bitmap hook instead.
  bool CallPlanarHook(AVFrame& frame, int64_t pts);
  FramePtr BufferLike(const AVFrame& frame);
  bool TakeFreshBuffer(AVFrame& frame);
  void FeedVideoOutputs(TInputStream& ist, AVFrame& frame);
  void DoVideoOut(TOutputStream& ost, TInputStream& ist, AVFrame& frame);
  void EncodePicture(TOutputStream& ost, const AVFrame& picture, const AVFrame& decoded, int quality);
  bool BuildVideoFilters(TOutputStream& ost, TInputStream& ist, std::string& error);
  AVFrame* CropAndScale(TOutputStream& ost, TInputStream& ist, AVFrame& frame);
  void EncodeVideoFrame(TOutputStream& ost, AVFrame* frame);
  void WriteVideoStatistics(TOutputStream& ost, int frameSize);
  void DeliverPreview(const AVFrame& frame, int64_t ptsUs);

  // Audio (audio_path.cpp).
  void FeedAudioOutputs(TInputStream& ist, AVFrame& frame);
  // The first pass of every normalised output, before the main loop.
  void MeasureLoudnessOfOutputs();
  // A decoded frame, or null at the end, through the second pass to the output.
  void NormaliseLoudness(TOutputStream& ost, TInputStream& ist, AVFrame* frame);
  // syncPtsUs: the time of the frame's first sample on the input's clock.
  void DoAudioOut(TOutputStream& ost, TInputStream& ist, const AVFrame& frame, int64_t syncPtsUs);
  void ConfigureResampler(TOutputStream& ost, const AVFrame& frame);
  void PushSamples(TOutputStream& ost, uint8_t** data, int samples);
  void InsertSilence(TOutputStream& ost, const TInputStream& ist, int64_t samples);
  void EncodeAudioFrames(TOutputStream& ost, bool draining);
  void ApplyVolume(const TOutputStream& ost, uint8_t** data, int samples) const;

  // Packets (packet_writing.cpp).
  void DrainEncoder(TOutputStream& ost, bool flushing);
  void WritePassStatistics(TOutputStream& ost, AVCodecContext& enc);
  void WritePacket(TOutputStream& ost, AVPacket& packet);
  void MakeTimestampsIncrease(TOutputStream& ost, AVPacket& packet);
  void CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket& packet);
  void DoSubtitleOut(TOutputStream& ost, TInputStream& ist, AVSubtitle& subtitle, int64_t packetPts);

  TCustomFFmpeg& task_;
  TOptionState& opt_;
  std::vector<TInputFileState> inputFiles_;
  std::vector<std::unique_ptr<TInputStream>> inputStreams_;
  std::vector<std::unique_ptr<TOutputStream>> outputStreams_;
  int segmentSize_ = 0;
  int currentFile_ = 0;
  int64_t runStart_ = 0;
  int64_t lastReport_ = 0;
  int64_t startTime_ = 0;  // µs, the output's start position
  FramePtr decoded_;
  PacketPtr encoded_;
  std::vector<uint8_t> subtitleBuffer_;
  int lastDupDrop_ = 0;
};

}  // namespace quillon
