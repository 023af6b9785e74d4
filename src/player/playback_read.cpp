/*
 * Reads the input on its own thread. It opens the input (through a TFileIo for unicode addresses),
 * finds stream info, and picks and opens the best video, audio and subtitle streams. It then
 * reports to Open and reads packets into the three queues until abortRequest_. Inside the loop it
 * passes pause and play to the demuxer, carries out numbered seeks by flushing the queues and
 * queuing flush markers, and holds back while the queues are full. After the end it queues empty
 * video packets and marks the playback drained once every queue is empty. On abort it closes the
 * streams, joining their threads, and then the container.
 */
#include <chrono>
#include <cstring>
#include <limits>

#include "engine/loader.h"
#include "engine/shown_picture.h"
#include "engine/utils.h"
#include "platform/text.h"
#include "player/playback.h"

namespace quillon {

namespace {

// Reading stops when all queues together hold over 15 MiB.
constexpr int64_t kMaxQueueBytes = 15 * 1024 * 1024;
// Or when every open stream has enough: audio over 327680 bytes, video and subtitles over 5
// packets each.
constexpr int64_t kMinAudioQueueBytes = 327680;
constexpr int kMinFrames = 5;

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool IsLiveCapture(const char* name) {
  const std::string format = name ? name : "";
  return format == "vfwcap" || format == "vfwcapture" || format == "video4linux2,v4l2" || format == "x11grab";
}

}  // namespace

// Blocking library calls poll this and give up once Close has asked for abort.
int TPlayback::InterruptCallback(void* opaque) { return static_cast<TPlayback*>(opaque)->abortRequest_ ? 1 : 0; }

// openError_ is written before this store, so Open can read it after seeing -1.
void TPlayback::ReportOpen(bool success) { openResult_ = success ? 1 : -1; }

void TPlayback::ReadThread() {
  const bool opened = OpenInput();
  if (opened) ChooseAndOpenStreams();
  // At least one audio or video stream must open, because subtitles alone don't count.
  const bool streamsOpen = opened && (audioStream_ >= 0 || videoStream_ >= 0);
  if (opened && !streamsOpen) {
    openError_ = Format("%s: could not open codecs, no stream to play.", settings_.FileName.c_str());
  }
  // The host receives the container before Open returns.
  if (streamsOpen) host_.ContainerOpened(container_);
  ReportOpen(streamsOpen);
  // ReadLoop returns only on abort. After a failure the wait below holds the thread until Close,
  // so streams and container are closed only in this thread.
  if (streamsOpen) ReadLoop();
  while (!abortRequest_) Sleep(10);
  CloseStream(audioStream_);
  CloseStream(videoStream_);
  CloseStream(subtitleStream_);
  // The host stops reading the container before it is closed, and io_ goes last because the
  // container's pb points into it.
  host_.ContainerClosing();
  if (container_) ff.avformat_close_input(&container_);
  io_.reset();
  sdl.SDL_TLSCleanup();
}

bool TPlayback::OpenInput() {
  AVFormatContext* context = ff.avformat_alloc_context();
  if (!context) {
    openError_ = "av_mallocz() failed.";
    return false;
  }
  // Set before opening, so a stalled open can also be aborted.
  context->interrupt_callback = {&TPlayback::InterruptCallback, this};
  std::string path;
  if (IsUnicodeAddress(settings_.FileName, &path)) {
    int error = 0;
    io_ = TFileIo::OpenForReading(path, error);
    if (!io_) {
      ff.avformat_free_context(context);
      openError_ = ErrorText(settings_.FileName, error);
      return false;
    }
    context->pb = io_->Context();
    // The library leaves custom IO to its owner, and io_ owns it.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  AVDictionary* parameters = nullptr;
  // video_size is passed only when both dimensions are positive.
  if (settings_.FrameWidth > 0 && settings_.FrameHeight > 0) {
    ff.av_dict_set(&parameters, "video_size", Format("%dx%d", settings_.FrameWidth, settings_.FrameHeight).c_str(), 0);
  }
  if (settings_.InputFormat) ff.av_dict_set(&parameters, "framerate", "25", 0);
  const int opened =
      ff.avformat_open_input(&context, ToLibraryName(settings_.FileName).c_str(), settings_.InputFormat, &parameters);
  ff.av_dict_free(&parameters);
  if (opened < 0) {  // the library freed the context
    openError_ = ErrorText(settings_.FileName, opened);
    return false;
  }
  // From here container_ is owned, so even when stream info fails it is closed at the end of
  // ReadThread.
  container_ = context;
  int found;
  {
    std::lock_guard lock(CodecLock());
    found = ff.avformat_find_stream_info(container_, nullptr);
  }
  if (found < 0) {
    openError_ = Format("%s: could not find codec parameters", settings_.FileName.c_str());
    return false;
  }
  const char* formatName = container_->iformat ? container_->iformat->name : nullptr;
  // An image2 input is a still image, and the start time and duration become kNoTime and -1 when
  // unknown.
  stillImage_ = formatName && std::strcmp(formatName, "image2") == 0;
  liveCapture_ = IsLiveCapture(formatName);
  startTimeUs_ = container_->start_time == AV_NOPTS_VALUE ? kNoTime : container_->start_time;
  durationUs_ = container_->duration == AV_NOPTS_VALUE ? -1 : container_->duration;
  return true;
}

void TPlayback::ChooseAndOpenStreams() {
  // Every stream is discarded first, and OpenStream lets through only the chosen ones.
  for (unsigned i = 0; i < container_->nb_streams; ++i) container_->streams[i]->discard = AVDISCARD_ALL;
  // The library ranks the streams of a type by the frames its stream search saw, first one on a tie.
  // A video track whose pictures never decoded would hold the clock at its start: another one
  // serves, or the sound plays alone.
  auto best = [this](AVMediaType type, bool wanted) {
    if (!wanted) return -1;
    const int index = ff.av_find_best_stream(container_, type, -1, -1, nullptr, 0);
    if (index < 0 || !HasNoVideoFrames(*container_->streams[index])) return index < 0 ? -1 : index;
    for (unsigned i = 0; i < container_->nb_streams; ++i) {
      const AVStream& stream = *container_->streams[i];
      if (stream.codecpar->codec_type == type && !HasNoVideoFrames(stream)) return static_cast<int>(i);
    }
    return -1;
  };
  const int video = best(AVMEDIA_TYPE_VIDEO, !settings_.DisableVideo);
  const int audio = best(AVMEDIA_TYPE_AUDIO, !settings_.DisableAudio);
  // Subtitles are wanted only when video is.
  const int subtitle = best(AVMEDIA_TYPE_SUBTITLE, !settings_.DisableVideo);
  if (audio >= 0) OpenStream(audio);
  if (video >= 0) OpenStream(video);
  if (subtitle >= 0) OpenStream(subtitle);
}

CodecContextPtr TPlayback::OpenDecoder(AVStream& stream) {
  const AVCodec* codec = ff.avcodec_find_decoder(stream.codecpar->codec_id);
  CodecContextPtr decoder(ff.avcodec_alloc_context3(codec));
  bool ok = codec && decoder && ff.avcodec_parameters_to_context(decoder.get(), stream.codecpar) >= 0;
  if (ok) {
    // Gives the decoder the stream's time base for its timestamps.
    decoder->pkt_timebase = stream.time_base;
    decoder->workaround_bugs = settings_.WorkaroundBugs;
    decoder->err_recognition = AV_EF_CAREFUL;
    decoder->error_concealment = settings_.ErrorConcealment;
    decoder->thread_count = settings_.DecoderThreads;
    std::lock_guard lock(CodecLock());
    ok = ff.avcodec_open2(decoder.get(), codec, nullptr) >= 0;
  }
  if (ok) return decoder;
  host_.Log(llError, "avcodec_open() failed.");
  // A failed decoder is released under CodecLock like an opened one.
  std::lock_guard lock(CodecLock());
  decoder.reset();
  return nullptr;
}

bool TPlayback::OpenStream(int index) {
  AVStream& stream = *container_->streams[index];
  CodecContextPtr decoder = OpenDecoder(stream);
  if (!decoder) return false;
  // Packets flow only while the stream is open, so every failure path below resets the discard
  // setting.
  stream.discard = AVDISCARD_DEFAULT;
  switch (stream.codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      if (OpenAudio(stream, std::move(decoder))) return true;
      stream.discard = AVDISCARD_ALL;
      return false;
    case AVMEDIA_TYPE_VIDEO: {
      videoWidth_ = decoder->width;
      videoHeight_ = decoder->height;
      // An orientation that swaps sides turns 1920x1080 into 1080x1920.
      if (SwapsSides(OrientationOf(stream))) std::swap(videoWidth_, videoHeight_);
      videoDecoder_ = std::move(decoder);
      {
        std::lock_guard lock(timingMutex_);
        // Frame timing starts at the moment the stream opens.
        frameTimer_ = Now();
        frameLastDelay_ = 0.04;
      }
      // The flush marker is queued and the index published before the video thread starts.
      videoQueue_.PutFlush();
      videoStream_ = index;
      videoThread_ = std::thread(&TPlayback::VideoThread, this);
      return true;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      subtitleDecoder_ = std::move(decoder);
      subtitleQueue_.PutFlush();
      subtitleStream_ = index;
      subtitleThread_ = std::thread(&TPlayback::SubtitleThread, this);
      return true;
    default:
      break;
  }
  stream.discard = AVDISCARD_ALL;
  std::lock_guard lock(CodecLock());
  decoder.reset();
  return false;
}

void TPlayback::CloseStream(int index) {
  // Negative indexes mean the stream is not open.
  if (index < 0) return;
  CodecContextPtr* decoder = nullptr;
  switch (container_->streams[index]->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      // The aborted queue makes DecodeAudio return kAborted, and the device is closed before the
      // resampler and decoder it uses are freed.
      audioQueue_.Abort();
      if (audioDevice_ != 0) sdl.SDL_CloseAudioDevice(audioDevice_);
      audioDevice_ = 0;
      resampler_.reset();
      audioQueue_.Flush();
      decoder = &audioDecoder_;
      audioStream_ = -1;
      break;
    case AVMEDIA_TYPE_VIDEO:
      // Aborting and waking make the video thread leave any wait, and it is joined before its
      // decoder is freed.
      videoQueue_.Abort();
      WakeWaiters();
      if (videoThread_.joinable()) videoThread_.join();
      videoQueue_.Flush();
      decoder = &videoDecoder_;
      videoStream_ = -1;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      subtitleQueue_.Abort();
      WakeWaiters();
      if (subtitleThread_.joinable()) subtitleThread_.join();
      subtitleQueue_.Flush();
      decoder = &subtitleDecoder_;
      subtitleStream_ = -1;
      break;
    default:
      return;
  }
  // Further packets of the stream are discarded, and its decoder is freed under CodecLock.
  container_->streams[index]->discard = AVDISCARD_ALL;
  std::lock_guard lock(CodecLock());
  decoder->reset();
}

// For example, 400000 audio bytes with only 3 queued video packets is not full.
bool TPlayback::QueuesFull() const {
  if (audioQueue_.Size() + videoQueue_.Size() + subtitleQueue_.Size() > kMaxQueueBytes) return true;
  return (audioStream_ < 0 || audioQueue_.Size() > kMinAudioQueueBytes) &&
         (videoStream_ < 0 || videoQueue_.Count() > kMinFrames) &&
         (subtitleStream_ < 0 || subtitleQueue_.Count() > kMinFrames);
}

void TPlayback::ReadLoop() {
  PacketPtr packet(ff.av_packet_alloc());
  if (!packet) return;
  while (!abortRequest_) {
    // The demuxer is told only when pause flips, and the result is kept for TogglePause's ENOSYS
    // check.
    if (paused_ != lastPaused_) {
      lastPaused_ = paused_;
      if (lastPaused_) {
        readPauseResult_ = ff.av_read_pause(container_);
      } else {
        ff.av_read_play(container_);
      }
    }
    // The seek runs before any read, so no packet from the old position lands behind the flush
    // markers.
    if (seekRequest_) CarryOutSeek();
    if (QueuesFull()) {
      Sleep(10);
      continue;
    }
    // Only a read that met the end counts: the byte stream's own end flag is set while the
    // demuxer still holds packets read during the stream search.
    if (eof_) {
      // Repeats each pass while at the end: an empty video packet, and PictureReady set so waiters
      // are released.
      if (videoStream_ >= 0) {
        videoQueue_.PutEmpty();
        signals_.PictureReady.Set();
      }
      Sleep(10);
      if (audioQueue_.Count() == 0 && videoQueue_.Count() == 0 && subtitleQueue_.Count() == 0) drained_ = true;
      continue;
    }
    // Reported through ReadingInProgress while a read may block.
    readingInProgress_ = true;
    const int result = ff.av_read_frame(container_, packet.get());
    readingInProgress_ = false;
    if (abortRequest_) break;
    // No data yet: try again later.
    if (result == AVERROR(EAGAIN)) {
      Sleep(10);
      continue;
    }
    if (result < 0) {
      if (videoStream_ >= 0) signals_.PictureReady.Set();
      // Logged once until the next seek clears readErrorLogged_, and never for still images.
      if (!stillImage_ && !readErrorLogged_.exchange(true)) {
        if (result == AVERROR_EOF) {
          host_.Log(llInfo, Format("reach end of file: %s", settings_.FileName.c_str()));
        } else {
          host_.Log(llError, Format("error #%d while reading file: %s", result, settings_.FileName.c_str()));
        }
      }
      // A broken byte stream gives nothing more: play out what was read, as at the end.
      if (result == AVERROR_EOF || (container_->pb && (container_->pb->error || ff.avio_feof(container_->pb)))) {
        // The end, or a failed byte stream, stops reading, and what was queued plays out.
        eof_ = true;
        continue;
      }
      // Other errors are retried after a pause.
      Sleep(100);
      continue;
    }
    const int index = packet->stream_index;
    // Packets of streams not being played are dropped.
    if (index == audioStream_) {
      if (!AudioBeforeExactTarget(*packet)) audioQueue_.Put(*packet);
    } else if (index == videoStream_) {
      videoQueue_.Put(*packet);
    } else if (index == subtitleStream_) {
      subtitleQueue_.Put(*packet);
    }
    ff.av_packet_unref(packet.get());
  }
}

// Drops audio packets ending at or before an exact seek's target. A packet at 1 s lasting 24 ms
// ends at 1024000 µs, which is dropped for a 1500000 µs target. The first packet reaching past the
// target clears the limit.
bool TPlayback::AudioBeforeExactTarget(const AVPacket& packet) {
  if (audioSkipUntilUs_ == kNoTime) return false;
  const int64_t start = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
  if (start == AV_NOPTS_VALUE) return false;
  const AVRational timeBase = container_->streams[packet.stream_index]->time_base;
  if (ff.av_rescale_q(start + packet.duration, timeBase, AV_TIME_BASE_Q) <= audioSkipUntilUs_) return true;
  audioSkipUntilUs_ = kNoTime;  // from here on the sound runs on
  return false;
}

void TPlayback::CarryOutSeek() {
  int64_t target;
  int64_t relative;
  int flags;
  bool exact;
  uint64_t number;
  {
    // Copied under the lock, so the seek works on one consistent request.
    std::lock_guard lock(seekMutex_);
    target = seekTarget_;
    relative = seekRelative_;
    flags = seekFlags_;
    exact = seekExact_;
    number = seekNumber_;
  }
  // An exact seek starts from a key frame at or before the target and decodes up to it.
  if (exact) flags = (flags & ~AVSEEK_FLAG_ANY) | AVSEEK_FLAG_BACKWARD;
  // A forward seek from 10000000 µs by 5000000 (target 15000000) must land at or after 10000002,
  // and a backward seek at or before the mirror bound. An exact seek's upper bound is the target
  // itself.
  const int64_t low = relative > 0 ? target - relative + 2 : std::numeric_limits<int64_t>::min();
  const int64_t high = exact ? target : relative < 0 ? target - relative - 2 : std::numeric_limits<int64_t>::max();
  int result = ff.avformat_seek_file(container_, -1, low, target, high, flags);
  // Fallbacks: the older call, then the opposite direction.
  if (result < 0) result = ff.av_seek_frame(container_, -1, target, flags);
  if (result < 0) result = ff.av_seek_frame(container_, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
  if (result < 0) {
    host_.Log(llError, Format("%s: error while seeking", settings_.FileName.c_str()));
    {
      // Nothing changed: the picture on screen answers.
      std::lock_guard lock(seekMutex_);
      // Answered only if this is still the latest seek asked.
      if (seekAsked_ == number) seekAnswered_ = number;
    }
    MarkShown(number);
    signals_.PictureReady.Set();
  } else {
    // Written before the flush markers, which the video thread reads it at.
    exactTargetUs_ = exact ? target : kNoTime;
    seekCarriedOut_ = number;
    audioSkipUntilUs_ = exact ? target : kNoTime;
    const struct {
      PacketQueue& Queue;
      int Stream;
    } queues[] = {{audioQueue_, audioStream_}, {videoQueue_, videoStream_}, {subtitleQueue_, subtitleStream_}};
    // Old packets are discarded, and the marker tells each decoder to flush.
    for (const auto& q : queues) {
      if (q.Stream < 0) continue;
      q.Queue.Flush();
      q.Queue.PutFlush();
    }
    // Without video nothing is decoded to answer the seek, so it is answered here.
    if (videoStream_ < 0) {
      {
        std::lock_guard lock(seekMutex_);
        if (seekAsked_ == number) seekAnswered_ = number;
      }
      MarkShown(number);
    }
    // Pictures queued before the seek are dropped until the video thread meets the flush marker.
    dropBeforeSeek_ = videoStream_ >= 0;
  }
  // A seek clears the end state, so reading resumes even after the end. SeekDone is set only after
  // seekRequest_ is cleared.
  eof_ = false;
  drained_ = false;
  EndReported = false;
  readErrorLogged_ = false;
  seekRequest_ = false;
  signals_.SeekDone.Set();
}

}  // namespace quillon
