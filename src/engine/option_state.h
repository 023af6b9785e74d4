#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/handles.h"
#include "engine/video_hooks.h"

namespace quillon {

inline constexpr int kMaxFiles = 20;       // input files, output files and streams per file
inline constexpr int kMaxStreamMaps = 400;
inline constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

enum TMediaIndex { miVideo, miAudio, miData, miSubtitle, miAttachment, miCount };

struct TStreamMap {
  int FileIndex;
  int StreamIndex;
  int SyncFileIndex;
  int SyncStreamIndex;
};

struct TMetaDataMap {
  int OutFile;
  int InFile;
};

struct TMetadataEntry {
  std::string Key;
  std::string Value;
};

// An option whose old name is gone from the libraries, carried as the option that now has the
// same effect. Applied to an encoder's (or a muxer's) private options when it has that option.
struct TSuccessorOption {
  std::string Name;
  std::string Value;
  // Asked for by name: an encoder or muxer without it cannot do what was asked.
  bool Required = false;
};

// The library-level option holders: one codec context per media type, a container context and
// a scaler context, and the names set through them in the order they were set.
class TOptionContexts {
public:
  TOptionContexts(int swsFlags);
  TOptionContexts(const TOptionContexts&) = delete;
  TOptionContexts& operator=(const TOptionContexts&) = delete;

  AVCodecContext* Codec(TMediaIndex type) const { return codec_[type].get(); }
  AVFormatContext* Format() const { return format_.get(); }
  SwsContext* Scaler() const { return scaler_.get(); }

  std::vector<std::string> NamesSet;
  // Successors for the encoders of each media type and for the muxer.
  std::array<std::vector<TSuccessorOption>, miCount> CodecSuccessors;
  std::vector<TSuccessorOption> FormatSuccessors;

private:
  std::array<CodecContextPtr, miCount> codec_;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format_;
  SwsPtr scaler_;
};

// The plain variables of a task's option state, each with its default.
struct TOptionValues {
  std::string LastAskedFormat;
  bool PgmyuvHack = false;
  int FrameWidth = 0, FrameHeight = 0;
  bool FrameSizeAsked = false;  // set by the "s" option; an input's own size is not asked for
  float FrameAspectRatio = 0;
  int FramePixFmt = -1;
  int AudioSampleFmt = -1;
  int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
  std::array<int, 4> MaxFrames{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};  // video, audio, data, subtitle
  AVRational FrameRate{0, 0};
  bool FrameRateAsked = false;  // set by the "r" option; an input's own rate is not asked for
  float VideoQScale = 0;
  std::optional<std::array<uint16_t, 64>> IntraMatrix, InterMatrix;
  std::optional<std::string> VideoRcOverride;
  bool VideoDisable = false;
  int VideoDiscard = 0;
  std::optional<std::string> VideoCodecName;
  uint32_t VideoCodecTag = 0;
  std::string VideoLanguage;
  bool SameQuality = false;
  bool Deinterlace = false;  // the old flag: always, as kDeinterlaceOn
  int DeinterlaceMode = 0;   // kDeinterlaceAuto, On or Off ("deint")
  bool KeepDates = false;    // outputs take the source's modification time ("keep_dates")
  int TopFieldFirst = -1;
  int MeThreshold = 0;
  int IntraDcPrecision = 8;
  bool LoopInput = false;
  int LoopOutput = -1;
  bool QpHist = false;
  std::string VideoFilters;
  bool IntraOnly = false;
  int AudioSampleRate = 44100;
  int64_t ChannelLayout = 0;
  float AudioQScale = -99999.0f;
  bool AudioDisable = false;
  int AudioChannels = 2;
  std::optional<std::string> AudioCodecName;
  uint32_t AudioCodecTag = 0;
  std::string AudioLanguage;
  bool SubtitleDisable = false;
  std::optional<std::string> SubtitleCodecName;
  std::string SubtitleLanguage;
  uint32_t SubtitleCodecTag = 0;
  float MuxPreload = 0.5f;
  float MuxMaxDelay = 0.7f;
  int64_t RecordingTime = kNoLimit;
  int64_t StartTime = 0;
  int64_t RecordingTimestamp = 0;
  int64_t InputTsOffset = 0;
  std::array<std::array<double, kMaxFiles>, kMaxFiles> InputTsScale{};  // [input file][stream]
  std::vector<TMetadataEntry> Metadata;
  bool HexDump = false, PacketDump = false, DoPsnr = false;
  int DoPass = 0;
  std::string PassLogFilePrefix;
  bool AudioStreamCopy = false, VideoStreamCopy = false, SubtitleStreamCopy = false;
  int VideoSyncMethod = -1;
  int AudioSyncMethod = 0;
  float AudioDriftThreshold = 0.1f;
  bool CopyTs = false;
  bool Shortest = false;
  int VideoGlobalHeader = 0;
  std::optional<std::string> VstatsFileName;
  int ProgramId = 0;
  int CopyInitialNonKeyframes = 0;
  bool RateEmulation = false;
  int VideoChannel = 0;
  std::optional<std::string> VideoStandard;
  int AudioVolume = 256;
  double AudioLoudness = 0;  // LUFS target of a two-pass loudness normalisation ("loudnorm"); 0: none
  bool ExitOnError = false;
  bool UseHooks = false;
  int Verbose = 1;
  int ThreadCount = 0;  // codec and filter threads; 0: as many as each can use on this machine
  bool InputSync = false;
  int64_t LimitFileSize = 0;
  bool ForceFps = false;
  float DtsDeltaThreshold = 10;
  int SwsFlags = 4;  // bicubic
  std::vector<TStreamMap> StreamMaps;
  std::vector<TMetaDataMap> MetaDataMaps;
  std::array<int, kMaxFiles> StreamIdMap{};
  // Names of bitstream filters; instances are made once the stream's parameters are known.
  std::vector<std::string> VideoBitstreamFilters, AudioBitstreamFilters, SubtitleBitstreamFilters;
};

// Everything the option dispatcher fills and opening files and the pipeline read, for one task.
// When the engine deinterlaces: auto when the source is interlaced and the output progressive.
inline constexpr int kDeinterlaceAuto = 0;
inline constexpr int kDeinterlaceOn = 1;
inline constexpr int kDeinterlaceOff = 2;

struct TOptionState : TOptionValues {
  TOptionState();
  // Every variable back to its default; hooks released, contexts fresh.
  void Reset();

  TVideoHookList VideoHooks;
  std::unique_ptr<TOptionContexts> OptionContexts;
};

}  // namespace quillon
