#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVStream;
struct AVDictionary;

namespace quillon {

class TFileIo;

// File-level facts. Without an open file every number is -1 and every text empty.
struct TFileStreamInfo {
  int64_t StartTime = -1;  // microseconds
  int64_t Duration = -1;   // microseconds
  int32_t BitRate = -1;    // bit/s
  int64_t Timestamp = -1;  // creation time, seconds since 1970-01-01 UTC
  int32_t Year = -1;
  int32_t Track = -1;
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Album;
  std::string Genre;
};

struct TVideoStreamInfo {
  std::string Language;
  std::string CodecName;   // the decoder's "name(long name)"
  std::string Codec;       // the codec's bare name, as the stream description starts it ("mpeg4")
  int64_t StartTime = -1;  // in the stream's time base
  int64_t StartTimeUs = -1;
  int64_t Duration = -1;  // in the stream's time base
  int64_t DurationUs = -1;
  int32_t BitRate = -1;
  int32_t Height = -1;  // as shown: upright
  int32_t Width = -1;
  float AspectRatio = -1.0f;  // display aspect ratio of the upright picture
  int32_t StoredWidth = -1;   // as the stream stores it
  int32_t StoredHeight = -1;
  int32_t Rotation = 0;  // degrees clockwise that turn the stored picture upright
  bool Mirrored = false;
  int32_t PixelFormat = -1;
  int32_t FrameRateNum = -1;
  int32_t FrameRateDen = -1;
};

struct TAudioStreamInfo {
  std::string Language;
  std::string CodecName;  // the decoder's "name(long name)"
  std::string Codec;      // the codec's bare name, as the stream description starts it ("aac", "mp3")
  int64_t StartTime = -1;
  int64_t StartTimeUs = -1;
  int64_t Duration = -1;
  int64_t DurationUs = -1;
  int32_t BitRate = -1;
  int32_t Channels = -1;
  int32_t SampleRate = -1;    // Hz
  int32_t SampleFormat = -1;  // AVSampleFormat
};

// Opens a media file, or takes over a container the engine opened, and answers questions about
// it. Used by one thread at a time. Failures are kept in LastErrMsg and logged; only the library
// check of LoadFile and AttachContext throws.
class TCustomAVProbe {
public:
  TCustomAVProbe();
  virtual ~TCustomAVProbe();
  TCustomAVProbe(const TCustomAVProbe&) = delete;
  TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

  // formatName empty: detect the format. Throws FFmpegException when a library is not loaded.
  bool LoadFile(const std::string& fileName, const std::string& formatName = {});
  // The probe reads the context but never closes it; it must outlive the probe's use of it.
  virtual void AttachContext(AVFormatContext* context);
  virtual void CloseFile();

  TFileStreamInfo GetFileStreamInfo();
  // A negative index selects the first stream of the kind.
  TVideoStreamInfo GetVideoStreamInfo(int streamIndex);
  TAudioStreamInfo GetAudioStreamInfo(int streamIndex);
  bool IsVideoStream(int streamIndex);
  bool IsAudioStream(int streamIndex);
  std::string FileName();
  std::string FormatName();
  // Lines ended by "\n"; empty without a file.
  std::string GetInfoText();
  // The time (µs from the file's start) of the first video stream's key frame at or before the
  // given time, as a copy that starts there would begin; -1 without video or when the file cannot
  // tell. Moves the read position.
  int64_t KeyFrameAtOrBefore(int64_t timeUs);

  const std::string& LastErrMsg() const { return lastErrMsg_; }
  const std::string& ForcedFormat() const { return forcedFormat_; }
  AVFormatContext* Context() const { return context_; }
  int64_t FileSize() const { return fileSize_; }
  int StreamCount() const { return streamCount_; }
  int ProgramCount() const { return programCount_; }
  int AudioStreamCount() const { return audioStreamCount_; }
  int VideoStreamCount() const { return videoStreamCount_; }
  int SubtitleStreamCount() const { return subtitleStreamCount_; }
  int FirstAudioStream() const { return firstAudioStream_; }
  int FirstVideoStream() const { return firstVideoStream_; }
  int FirstSubtitleStream() const { return firstSubtitleStream_; }

protected:
  virtual void ResetInfo();
  // Logs at error level (warning for "file not loaded.") and keeps the text.
  void ReportError(const std::string& message);

private:
  static void CheckLibraries();
  bool CheckFile();
  // The stream index a request means, or -1 after reporting why there is none.
  int ResolveStream(int streamIndex, int type, int firstOfKind, const char* kindName);
  std::string StreamLine(int index);
  template <typename TInfo>
  void FillCommonStreamInfo(TInfo& info, AVStream& stream);
  std::string TagBlock(const AVDictionary* tags, const std::string& prefix);

  AVFormatContext* context_ = nullptr;
  bool ownsContext_ = false;
  std::unique_ptr<TFileIo> io_;  // for "unicode:utf8:" addresses
  std::string lastErrMsg_;
  std::string forcedFormat_;
  int64_t fileSize_ = -1;
  int streamCount_ = -1;
  int programCount_ = -1;
  int audioStreamCount_ = -1;
  int videoStreamCount_ = -1;
  int subtitleStreamCount_ = -1;
  int firstAudioStream_ = -1;
  int firstVideoStream_ = -1;
  int firstSubtitleStream_ = -1;
};

class TAVProbe : public TCustomAVProbe {
public:
  TAVProbe() = default;

  void CloseFile() override;

  // The first video stream, else the first audio stream, else -1.
  int CurrentStream() const { return currentStream_; }
  // That stream's start in its own time base, or the file's start in microseconds without one;
  // 0 when not set.
  int64_t CurrentStartTime() const { return currentStartTime_; }

protected:
  void ResetInfo() override;

private:
  int currentStream_ = -1;
  int64_t currentStartTime_ = 0;
};

// "%.2f GB", "%.2f MB", "%.2f KB" above 2^30, 2^20, 2^10 bytes; "%d Byte" otherwise.
std::string FormatFileSize(int64_t bytes);
// ", 29.97 fps", ", 25 tbr", ", 90k tbn": two decimals only when the rate has hundredths.
std::string FormatRate(double rate, const char* unit);
// The name a tag key is shown under (older ID3v2 keys get readable names).
std::string TagDisplayName(const std::string& key);

}  // namespace quillon
