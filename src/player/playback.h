#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/handles.h"
#include "engine/logger.h"
#include "engine/unicode_io.h"
#include "engine/utils.h"
#include "player/display_surface.h"
#include "player/event_queue.h"
#include "player/packet_queue.h"
#include "player/signal.h"

namespace quillon {

enum class TSyncType { AudioMaster, VideoMaster, External };

class TPlayback;

// What a playback is given when it opens; a copy of its own, so the component may change its
// properties meanwhile.
struct TPlaybackSettings {
  std::string FileName;
  const AVInputFormat* InputFormat = nullptr;
  bool StartPaused = false;
  bool DisableAudio = false;
  bool DisableVideo = false;
  bool DisableDisplay = false;
  int FrameWidth = 0;  // handed to raw input formats
  int FrameHeight = 0;
  int ScalerFlags = SWS_BICUBIC;
  TSyncType Sync = TSyncType::AudioMaster;
  bool FrameDrop = true;
  int WorkaroundBugs = 1;
  int ErrorConcealment = 3;
  int DecoderThreads = 1;
  int VisualisationRefreshMs = 20;
  bool Waveform = true;
};

// The component behind a playback. The playback calls it from its own threads, as noted.
class TPlaybackHost {
public:
  virtual ~TPlaybackHost() = default;
  virtual bool Mute() const = 0;                               // audio thread
  virtual int AudioVolume() const = 0;                         // audio thread; 0 to 128
  virtual float AspectRatio() const = 0;                       // play thread
  virtual void ScreenSize(int& width, int& height) const = 0;  // play thread
  virtual void SetScreenSize(int width, int height) = 0;       // play thread, after a resize
  // Every picture before it is queued for display, on the video thread; time in seconds.
  virtual void HookPicture(AVFrame& picture, double pictureTime) = 0;
  // After every refresh (play thread) and at the video decoder's end-of-file flush (video thread).
  virtual void CheckPositionAndEnd(TPlayback& playback) = 0;
  // The opened-paused countdown ran out (video thread).
  virtual void PausedAfterOpen() = 0;
  // The read thread opened the container and found its streams (before it reads packets), and
  // is about to close it; nothing may read it afterwards.
  virtual void ContainerOpened(AVFormatContext* container) = 0;
  virtual void ContainerClosing() = 0;
  virtual void Log(TLogLevel level, const std::string& message) = 0;
};

// The signals a waiting caller watches; they belong to the component and outlive a playback.
struct TPlaybackSignals {
  TSignal SeekDone{true};
  TSignal PictureReady{true};
};

// One playback of one file: the read thread demultiplexes into three packet queues, the video
// and subtitle threads decode, SDL's audio thread pulls sound through the audio callback, and the
// play thread shows pictures from a two-entry queue when their target clock comes. Opening,
// closing, pausing and seeking are called by the component; HandleEvent by the play thread.
class TPlayback {
public:
  TPlayback(TPlaybackHost& host, TDisplaySurface& surface, TPlayerEventQueue& events, TPlaybackSignals& signals,
            TPlaybackSettings settings);
  ~TPlayback();
  TPlayback(const TPlayback&) = delete;
  TPlayback& operator=(const TPlayback&) = delete;

  // Starts the read thread and waits until it has opened the file and its streams; runs pending
  // user-interface calls meanwhile when called there. On failure error holds the reason and
  // every thread has ended.
  bool Open(std::string& error);
  // Ends every thread and frees everything; safe to call twice.
  void Close();
  // One event of the player's queue, on the play thread; evQuit and evWindowQuit are the
  // caller's.
  void HandleEvent(const TPlayerEvent& event);
  void TogglePause();
  // The request's number, or 0 when an earlier request is still pending. exact: see kSeekExact.
  uint64_t RequestSeek(int64_t target, int64_t relative, int flags, bool exact = false);
  // Whether a picture decoded after that seek has been displayed, or none will come.
  bool SeekShown(uint64_t seek) const { return shownSeek_ >= seek; }

  bool Paused() const { return paused_; }
  bool SeekRequested() const { return seekRequest_; }
  bool HasVideo() const { return videoStream_ >= 0; }
  bool HasAudio() const { return audioStream_ >= 0; }
  bool StillImage() const { return stillImage_; }
  bool LiveCapture() const { return liveCapture_; }
  bool ReadingInProgress() const { return readingInProgress_; }
  bool Drained() const { return drained_; }
  // Microseconds; kNoTime and -1 when unknown.
  int64_t StartTimeUs() const { return startTimeUs_; }
  int64_t DurationUs() const { return durationUs_; }
  int64_t AudioDurationUs() const { return audioDurationUs_; }
  AVFormatContext* Container() const { return container_; }
  int VideoWidth() const { return videoWidth_; }
  int VideoHeight() const { return videoHeight_; }

  // Seconds.
  double VideoClock() const;
  double AudioClock() const;
  double MasterClock() const;

  // The end has been reported; cleared when a picture is queued or the playback seeks.
  std::atomic<bool> EndReported{false};

  // A copy of the picture shown last and its time in seconds (-1 when none); false when no
  // picture has been shown.
  bool ShownPicture(FramePtr& copy, double& time) const;

private:
  struct TPicture {
    FramePtr Overlay;  // YUV 4:2:0, allocated by the play thread
    int Width = 0;
    int Height = 0;
    bool Allocated = false;
    double Time = 0;         // seconds
    double TargetClock = 0;  // when it is due
    AVRational SampleAspect{0, 1};
    uint64_t Seek = 0;  // the seek it was decoded after
  };
  struct TSubpicture {
    AVSubtitle Subtitle{};
    double Time = 0;
    bool Valid = false;
  };

  // Read thread (playback_read.cpp).
  void ReadThread();
  bool OpenInput();
  void ChooseAndOpenStreams();
  void ReadLoop();
  void CarryOutSeek();
  bool QueuesFull() const;
  bool OpenStream(int index);
  void CloseStream(int index);
  CodecContextPtr OpenDecoder(AVStream& stream);
  void ReportOpen(bool success);
  static int InterruptCallback(void* opaque);

  // Audio (playback_audio.cpp).
  bool OpenAudio(AVStream& stream, CodecContextPtr decoder);
  static void AudioCallback(void* opaque, uint8_t* stream, int length);
  void FillAudio(uint8_t* stream, int length);
  int DecodeAudio();
  int ConvertAudio(const AVFrame& frame);
  int SynchronizeAudio(int size);
  void StoreSamples(const int16_t* samples, int bytes);

  // Video (playback_video.cpp).
  void VideoThread();
  // Hands a picture on after an exact seek; false when the video thread is to end.
  bool PassPicture(FramePtr& picture, double time);
  bool QueueAndSignal(AVFrame& picture, double time);
  // The held picture goes out when the decoder has nothing after it.
  bool QueueHeldPicture();
  // The first picture after an exact seek is due now, however long the decoding up to it took.
  void RestartFrameTimer();
  bool AudioBeforeExactTarget(const AVPacket& packet);
  // Video thread: a picture after the latest seek's flush marker, or the end without one, answers it.
  bool AnswerSeek();
  bool SeekUnanswered() const { return seekAnswered_ != seekAsked_; }
  void MarkShown(uint64_t seek);
  int DecodePicture(AVFrame& frame);
  bool ConfigureFilters(const AVFrame& frame);
  int FilteredPicture(AVFrame& frame);
  void FlushVideo();
  bool QueuePicture(const AVFrame& frame, double time);
  double TargetClock(double time);
  void AllocatePicture();
  void Refresh();
  void Display(TPicture& picture);
  void Redraw();
  void DisplayWaveform();
  bool SetVideoMode(bool force);

  // Subtitles (playback_subtitle.cpp).
  void SubtitleThread();
  void BlendSubtitles(AVFrame& overlay, double time);
  void ReleaseSubpictures(double time);

  void RefreshThread();
  double Now() const;
  // Wakes the picture and subpicture waiters so that they see the abort request.
  void WakeWaiters();

  TPlaybackHost& host_;
  TDisplaySurface& surface_;
  TPlayerEventQueue& events_;
  TPlaybackSignals& signals_;
  const TPlaybackSettings settings_;

  std::thread readThread_;
  std::thread videoThread_;
  std::thread subtitleThread_;
  std::thread refreshThread_;
  bool closed_ = false;

  // Opening: 0 waiting, 1 success, -1 failure.
  std::atomic<int> openResult_{0};
  std::string openError_;  // written by the read thread before openResult_

  std::unique_ptr<TFileIo> io_;           // for "unicode:utf8:" addresses; outlives the container
  AVFormatContext* container_ = nullptr;  // owned; closed by the read thread
  std::atomic<int> videoStream_{-1};
  std::atomic<int> audioStream_{-1};
  std::atomic<int> subtitleStream_{-1};
  CodecContextPtr videoDecoder_;
  CodecContextPtr audioDecoder_;
  CodecContextPtr subtitleDecoder_;
  PacketQueue videoQueue_;
  PacketQueue audioQueue_;
  PacketQueue subtitleQueue_;
  int videoWidth_ = -1;
  int videoHeight_ = -1;

  std::atomic<bool> abortRequest_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> seekRequest_{false};
  std::mutex seekMutex_;  // the request below
  int64_t seekTarget_ = 0;
  int64_t seekRelative_ = 0;
  int seekFlags_ = 0;
  bool seekExact_ = false;
  // Seeks are numbered. A picture answers a seek (PictureReady, and the paused video thread may
  // rest) only when the video thread has met the flush marker of the latest seek asked for:
  // numbers, unlike flags set and cleared by several threads, cannot leave a paused playback
  // asleep with a seek unanswered.
  std::atomic<uint64_t> seekAsked_{0};     // written under seekMutex_
  std::atomic<uint64_t> seekAnswered_{0};  // written under seekMutex_
  std::atomic<uint64_t> seekCarriedOut_{0};
  std::atomic<uint64_t> videoSeek_{0};  // video thread: the last flush marker met
  std::atomic<uint64_t> shownSeek_{0};
  uint64_t seekNumber_ = 0;  // of the request pending
  // The target of the last seek when it was exact (container time, µs), else kNoTime: written by
  // the read thread before it queues the flush markers, read by the video thread at its marker.
  std::atomic<int64_t> exactTargetUs_{kNoTime};
  // Read thread: sound packets that end before this time are dropped (kNoTime: none).
  int64_t audioSkipUntilUs_ = kNoTime;
  bool lastPaused_ = false;
  std::atomic<int> readPauseResult_{0};
  std::atomic<bool> eof_{false};
  std::atomic<bool> drained_{false};
  std::atomic<bool> readingInProgress_{false};
  std::atomic<bool> refreshPending_{false};
  std::atomic<bool> dropBeforeSeek_{false};
  std::atomic<bool> readErrorLogged_{false};
  bool stillImage_ = false;
  bool liveCapture_ = false;
  std::atomic<int> openedPausedCountdown_{0};
  int64_t startTimeUs_ = 0;  // kNoTime when unknown
  int64_t durationUs_ = -1;
  int64_t audioDurationUs_ = -1;

  // Picture queue.
  mutable std::mutex pictureMutex_;
  std::condition_variable pictureChanged_;
  std::array<TPicture, 2> pictures_;
  int readIndex_ = 0;
  int writeIndex_ = 0;
  int pictureCount_ = 0;
  double skipFrames_ = 1;
  double skipFramesIndex_ = 0;

  // Subpicture queue.
  std::mutex subpictureMutex_;
  std::condition_variable subpictureChanged_;
  std::array<TSubpicture, 4> subpictures_;
  int subReadIndex_ = 0;
  int subWriteIndex_ = 0;
  int subpictureCount_ = 0;

  // Video timing, shared by the video thread, the play thread and pausing.
  mutable std::mutex timingMutex_;
  double frameTimer_ = 0;
  double frameLastDelay_ = 0.04;
  double frameLastTime_ = 0;
  bool frameLastTimeKnown_ = false;
  double currentTime_ = 0;       // the picture shown
  double currentTimeDrift_ = 0;  // its time minus wall time
  double nextPictureTime_ = 0;   // the clock waits here for the next picture
  bool pictureShown_ = false;

  // Video thread, after an exact seek: the target in seconds and in microseconds (while
  // exactActive_), and the newest picture before it.
  bool exactActive_ = false;
  double exactTarget_ = 0;
  int64_t exactTargetOfFlush_ = 0;
  FramePtr held_;
  double heldTime_ = 0;

  // Filter graph of the video thread.
  FilterGraphPtr graph_;
  AVFilterContext* bufferSource_ = nullptr;
  AVFilterContext* bufferSink_ = nullptr;
  int graphWidth_ = 0;
  int graphHeight_ = 0;
  int graphFormat_ = -1;

  // Audio state; the callback's own except where noted.
  uint32_t audioDevice_ = 0;
  int audioHardwareBufferSize_ = 0;
  int audioChannels_ = 0;
  int audioRate_ = 0;
  AVRational audioTimeBase_{1, 1};
  std::vector<uint8_t> audioBuffer_;  // 288,000 bytes of signed 16-bit samples
  int audioBufferSize_ = 0;
  int audioBufferIndex_ = 0;
  double decodedClock_ = 0;  // the end of the audio decoded last
  bool bufferIsSilence_ = false;
  // What others read of the audio clock, published together by the callback.
  mutable std::mutex audioClockMutex_;
  double audioClock_ = 0;
  int audioBytesLeft_ = 0;
  std::atomic<double> audioCallbackTime_{0};
  FramePtr audioFrame_;
  SwrPtr resampler_;
  int resamplerFormat_ = -1;
  int resamplerChannels_ = 0;
  int resamplerRate_ = 0;
  double audioDiffCumulative_ = 0;
  double audioDiffCoefficient_ = 0;
  double audioDiffThreshold_ = 0;
  int audioDiffCount_ = 0;
  bool decoderNeedsPacket_ = true;
  bool videoNeedsPacket_ = true;
  double externalClock_ = 0;
  double externalClockTime_ = 0;

  // Waveform samples, written by the audio thread and read by the play thread.
  mutable std::mutex sampleMutex_;
  std::vector<int16_t> sampleArray_;
  int sampleIndex_ = 0;
  std::atomic<bool> showWaveform_{false};

  // The picture shown last, for CurrentFrame.
  mutable std::mutex shownMutex_;
  FramePtr shown_;
  double shownTime_ = -1;

  // Display.
  int surfaceWidth_ = 0;
  int surfaceHeight_ = 0;
  bool modeSet_ = false;
};

}  // namespace quillon
