/*
 * Decodes, filters, times and shows video pictures. VideoThread pulls pictures through
 * FilteredPicture, where DecodePicture feeds a filter graph that ConfigureFilters rebuilds
 * whenever the input shape changes. PassPicture holds back pictures before an exact seek target.
 * QueuePicture copies each picture into a two-slot ring of overlays, pushing evAllocate and
 * waiting for AllocatePicture when a slot needs a buffer. Refresh takes due pictures from the
 * ring, drops late ones and hands the rest to Display, which keeps a copy for Redraw. Queue state
 * is guarded by pictureMutex_ and timing state by timingMutex_.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/shown_picture.h"
#include "engine/utils.h"
#include "platform/text.h"
#include "player/playback.h"

namespace quillon {

namespace {

// Each late picture makes Refresh multiply skipFrames_ by 1.05; each picture finding the queue
// full makes QueuePicture multiply it by 0.95, never going below 0.95.
constexpr double kSkipFactor = 0.05;
// Seconds; the least gap between the video and master clocks that TargetClock corrects.
constexpr double kSyncThreshold = 0.01;
constexpr double kNoSyncThreshold = 10.0;
constexpr double kSameTime = 0.001;  // seconds: a picture this close to a seek target is at it
constexpr int kDrainedWithHeld = 2;  // DecodePicture: the decoder ended with a held picture waiting

}  // namespace

void TPlayback::VideoThread() {
  FramePtr picture(ff.av_frame_alloc());
  if (!picture) return;
  while (!abortRequest_) {
    // While paused, the thread still runs to answer a pending seek or to count down the pictures
    // due after opening paused, so a picture still appears.
    while (paused_ && !abortRequest_ && !SeekUnanswered() && openedPausedCountdown_ == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int got = FilteredPicture(*picture);
    if (got < 0) break;
    // The decoder drained during an exact seek with nothing at or after the target, so the held
    // picture is shown instead.
    if (got == kDrainedWithHeld) {
      if (!QueueHeldPicture()) break;
      continue;
    }
    if (got == 0) continue;
    const AVRational timeBase = ff.av_buffersink_get_time_base(bufferSink_);
    const double time = picture->pts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(picture->pts) * av_q2d(timeBase);
    if (!PassPicture(picture, time)) break;
  }
  graph_.reset();
}

// An exact seek shows the first picture at or after its target, as a conversion that starts there
// writes it; only when none comes (the target lies past the last picture) the last one before it.
// The test is in the stream's own time base: in rounded seconds a picture exactly at the target
// could count as before it.
bool TPlayback::PassPicture(FramePtr& picture, double time) {
  if (!exactActive_) return QueueAndSignal(*picture, time);
  const bool before = picture->pts == AV_NOPTS_VALUE
                          ? time < exactTarget_ - kSameTime
                          : picture->pts < ff.av_rescale_q(exactTargetOfFlush_, AVRational{1, AV_TIME_BASE},
                                                           ff.av_buffersink_get_time_base(bufferSink_));
  // Only the latest picture before the target is kept. The caller's frame is swapped for a new one
  // because VideoThread reuses it, and a failed allocation ends the thread.
  if (before) {
    held_ = std::move(picture);
    heldTime_ = time;
    picture.reset(ff.av_frame_alloc());
    return picture != nullptr;
  }
  // Restarting the timer schedules this picture from now instead of after the pictures skipped
  // before it.
  exactActive_ = false;
  RestartFrameTimer();
  held_.reset();
  return QueueAndSignal(*picture, time);
}

bool TPlayback::QueueHeldPicture() {
  exactActive_ = false;
  if (!held_) return true;
  RestartFrameTimer();
  const FramePtr shown = std::move(held_);
  return QueueAndSignal(*shown, heldTime_);
}

// With the last time unknown, TargetClock's next delay falls back to frameLastDelay_, counted from
// now.
void TPlayback::RestartFrameTimer() {
  std::lock_guard lock(timingMutex_);
  frameLastTimeKnown_ = false;
  frameTimer_ = Now();
}

bool TPlayback::QueueAndSignal(AVFrame& picture, double time) {
  const bool queued = QueuePicture(picture, time);
  // The data now sits in an overlay, so the frame is released whether or not queuing succeeded.
  ff.av_frame_unref(&picture);
  if (!queued) return false;
  // A picture decoded before the last seek's flush marker does not answer the seek.
  if (!AnswerSeek()) return true;
  EndReported = false;
  // Counts answered pictures after opening paused; the host is told once the count reaches zero.
  if (openedPausedCountdown_ > 0 && --openedPausedCountdown_ == 0) host_.PausedAfterOpen();
  return true;
}

bool TPlayback::AnswerSeek() {
  {
    std::lock_guard lock(seekMutex_);
    // videoSeek_ names the seek whose flush this thread last handled, so a picture from an older
    // seek cannot answer a newer request.
    if (videoSeek_ != seekAsked_) return false;
    seekAnswered_ = seekAsked_.load();
    signals_.PictureReady.Set();
  }
  return true;
}

// Returns 1 with a filtered picture, or whatever DecodePicture returned other than 1. Pictures
// already waiting in the sink come out before anything new is decoded.
int TPlayback::FilteredPicture(AVFrame& picture) {
  FramePtr decoded(ff.av_frame_alloc());
  if (!decoded) return -1;
  while (!abortRequest_) {
    if (graph_ && ff.av_buffersink_get_frame(bufferSink_, &picture) >= 0) return 1;
    const int got = DecodePicture(*decoded);
    if (got != 1) return got;
    // The buffer source was built for one frame shape, so a change in size or format rebuilds the
    // graph.
    if (!graph_ || decoded->width != graphWidth_ || decoded->height != graphHeight_ ||
        decoded->format != graphFormat_) {
      if (!ConfigureFilters(*decoded)) return -1;
    }
    // With flags 0 the source takes the frame's references on success; on failure the frame is
    // released here so it can be reused.
    if (ff.av_buffersrc_add_frame_flags(bufferSource_, decoded.get(), 0) < 0) ff.av_frame_unref(decoded.get());
  }
  return -1;
}

// Chains buffer source, optional orientation filter, conversion to yuv420p and buffer sink, so
// every picture leaving the graph matches the overlays' format.
bool TPlayback::ConfigureFilters(const AVFrame& frame) {
  graph_.reset(ff.avfilter_graph_alloc());
  if (!graph_) return false;
  // The scaler flags reach any scaler the graph inserts.
  graph_->scale_sws_opts = ff.av_strdup(Format("flags=%d", settings_.ScalerFlags).c_str());
  const AVStream& stream = *container_->streams[videoStream_];
  // An unknown aspect (num 0) is passed as 0/1, and a zero denominator is passed as 1.
  const AVRational sar = frame.sample_aspect_ratio.num ? frame.sample_aspect_ratio : AVRational{0, 1};
  const std::string arguments =
      Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame.width, frame.height, frame.format,
             stream.time_base.num, stream.time_base.den, sar.num, sar.den ? sar.den : 1);
  // Shown as the display matrix says: upright, as the conversion writes it.
  const std::string upright = UprightFilter(OrientationOf(stream));
  const std::string chain = (upright.empty() ? "" : upright + ",") + "format=pix_fmts=yuv420p";
  bool ok = ff.avfilter_graph_create_filter(&bufferSource_, ff.avfilter_get_by_name("buffer"), "src",
                                            arguments.c_str(), nullptr, graph_.get()) >= 0 &&
            ff.avfilter_graph_create_filter(&bufferSink_, ff.avfilter_get_by_name("buffersink"), "out", nullptr,
                                            nullptr, graph_.get()) >= 0;
  if (ok) {
    AVFilterInOut* outputs = ff.avfilter_inout_alloc();
    AVFilterInOut* inputs = ff.avfilter_inout_alloc();
    ok = outputs && inputs;
    if (ok) {
      // The chain has no labels, so its open ends take the default names in and out, which these
      // entries tie to the source and the sink.
      outputs->name = ff.av_strdup("in");
      outputs->filter_ctx = bufferSource_;
      inputs->name = ff.av_strdup("out");
      inputs->filter_ctx = bufferSink_;
      ok = ff.avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &inputs, &outputs, nullptr) >= 0;
    }
    ff.avfilter_inout_free(&inputs);
    ff.avfilter_inout_free(&outputs);
  }
  ok = ok && ff.avfilter_graph_config(graph_.get(), nullptr) >= 0;
  if (!ok) {
    host_.Log(llError, "Cannot configure the video filter graph");
    graph_.reset();
    return false;
  }
  graphWidth_ = frame.width;
  graphHeight_ = frame.height;
  graphFormat_ = frame.format;
  return true;
}

// Returns 1 with a picture, kDrainedWithHeld, or -1 on abort or a closed queue. It receives while
// the decoder may have output and sends a packet otherwise.
int TPlayback::DecodePicture(AVFrame& frame) {
  AVCodecContext* decoder = videoDecoder_.get();
  while (!abortRequest_) {
    if (!videoNeedsPacket_) {
      const int received = ff.avcodec_receive_frame(decoder, &frame);
      if (received == 0) {
        std::unique_lock lock(pictureMutex_);
        // One is added per decoded picture, and a picture passes each time the index reaches
        // skipFrames_. With skipFrames_ 1.5 the index runs 1 (drop), 2 (pass, left at 0.5), 1.5
        // (pass, left at 0), so two of three pass.
        skipFramesIndex_ += 1;
        if (skipFramesIndex_ >= skipFrames_) {
          // Subtracting at least 1 means a skipFrames_ below 1 cannot make the index grow.
          skipFramesIndex_ -= std::max(skipFrames_, 1.0);
          lock.unlock();
          frame.pts = frame.best_effort_timestamp;
          return 1;
        }
        lock.unlock();
        ff.av_frame_unref(&frame);
        continue;
      }
      // Any result other than a picture (EAGAIN, end or error) means a packet is sent next.
      videoNeedsPacket_ = true;
      if (received == AVERROR_EOF) {
        // The delayed pictures are out; the decoder takes packets again after a flush.
        ff.avcodec_flush_buffers(decoder);
        if (exactActive_ && held_) return kDrainedWithHeld;
        exactActive_ = false;
        // No picture will come after the seek: the one on screen stays, and the seek is over.
        if (AnswerSeek()) MarkShown(videoSeek_);
        host_.CheckPositionAndEnd(*this);
      }
    }
    PacketQueue::TItem item;
    if (videoQueue_.Get(item, true) != PacketQueue::TGet::Got) return -1;
    if (item.Flush) {
      FlushVideo();
      continue;
    }
    // A packet without data asks the decoder to drain, by sending null.
    const bool empty = item.Packet->data == nullptr;
    const int sent = ff.avcodec_send_packet(decoder, empty ? nullptr : item.Packet.get());
    // The decoder was already draining. The flush lets it take packets again, and only a drain
    // request checks for the end.
    if (sent == AVERROR_EOF) {
      ff.avcodec_flush_buffers(decoder);
      if (empty) host_.CheckPositionAndEnd(*this);
      continue;
    }
    // On success or EAGAIN, output is asked for next; on any other error the next packet is read.
    videoNeedsPacket_ = sent < 0 && sent != AVERROR(EAGAIN);
  }
  return -1;
}

// Waits until Refresh has taken every queued picture, so none from before the seek remains. It
// then resets skipping, the frame timer and the exact-seek state for the seek just carried out.
void TPlayback::FlushVideo() {
  ff.avcodec_flush_buffers(videoDecoder_.get());
  videoNeedsPacket_ = true;
  {
    std::unique_lock lock(pictureMutex_);
    pictureChanged_.wait(lock, [this] { return pictureCount_ == 0 || abortRequest_; });
    for (TPicture& picture : pictures_) {
      picture.Time = 0;
      picture.TargetClock = 0;
    }
    skipFrames_ = 1;
    skipFramesIndex_ = 0;
  }
  {
    std::lock_guard lock(timingMutex_);
    frameLastTimeKnown_ = false;
    frameTimer_ = Now();
  }
  dropBeforeSeek_ = false;
  // Pictures queued from now on carry this seek number, which AnswerSeek and MarkShown compare.
  videoSeek_ = seekCarriedOut_.load();
  const int64_t exactTarget = exactTargetUs_;
  // kNoTime means a plain seek; otherwise the target is kept both in seconds and in microseconds
  // for PassPicture.
  exactActive_ = exactTarget != kNoTime;
  exactTarget_ = static_cast<double>(exactTarget) / AV_TIME_BASE;
  exactTargetOfFlush_ = exactTarget;
  held_.reset();
}

bool TPlayback::QueuePicture(const AVFrame& frame, double time) {
  std::unique_lock lock(pictureMutex_);
  // A full queue with no refresh pending means display keeps up, so skipping eases by 5%: 1.2
  // becomes 1.14, and 1.0 drops to the 0.95 floor.
  if (pictureCount_ > 1 && !refreshPending_)
    skipFrames_ = std::max(1.0 - kSkipFactor, skipFrames_ * (1.0 - kSkipFactor));
  pictureChanged_.wait(lock, [this] { return pictureCount_ < 2 || abortRequest_; });
  if (abortRequest_) return false;
  TPicture& slot = pictures_[writeIndex_];
  // A missing or resized overlay waits for AllocatePicture; a failed allocation leaves Overlay
  // null and ends queuing.
  if (!slot.Overlay || slot.Width != frame.width || slot.Height != frame.height) {
    slot.Allocated = false;
    slot.Width = frame.width;
    slot.Height = frame.height;
    events_.Push({evAllocate});
    pictureChanged_.wait(lock, [&] { return slot.Allocated || abortRequest_; });
    if (abortRequest_ || !slot.Overlay) return false;
  }
  AVFrame* overlay = slot.Overlay.get();
  // The copy runs unlocked because Refresh cannot see the slot until pictureCount_ rises below.
  lock.unlock();

  ff.av_image_copy(overlay->data, overlay->linesize, const_cast<const uint8_t**>(frame.data), frame.linesize,
                   AV_PIX_FMT_YUV420P, frame.width, frame.height);
  overlay->pts = frame.pts;
  host_.HookPicture(*overlay, time);
  const double target = TargetClock(time);

  lock.lock();
  slot.Time = time;
  slot.SampleAspect = frame.sample_aspect_ratio;
  slot.TargetClock = target;
  slot.Seek = videoSeek_;
  // With the queue empty this picture follows the one on screen; nextPictureTime_ only ever moves
  // earlier here.
  if (pictureCount_ == 0) {
    // The successor of the picture shown: the clock waits for it, however the gaps before it ran.
    std::lock_guard timing(timingMutex_);
    if (time > currentTime_) nextPictureTime_ = std::min(nextPictureTime_, time);
  }
  writeIndex_ = (writeIndex_ + 1) % 2;
  ++pictureCount_;
  return true;
}

// Returns the wall time at which to show the picture: the previous target plus the pts gap. At 25
// fps, 1.04 after 1.00 adds 0.04, while a gap that is zero, negative or 10 s or more reuses the
// last good delay.
double TPlayback::TargetClock(double time) {
  double delay;
  {
    std::lock_guard lock(timingMutex_);
    delay = frameLastTimeKnown_ ? time - frameLastTime_ : 0;
    if (delay <= 0 || delay >= 10) {
      delay = frameLastDelay_;
    } else {
      frameLastDelay_ = delay;
    }
    frameLastTime_ = time;
    frameLastTimeKnown_ = true;
  }
  const bool videoIsMaster =
      settings_.Sync == TSyncType::VideoMaster || (settings_.Sync == TSyncType::AudioMaster && !HasAudio());
  if (!videoIsMaster) {
    // Video behind the master by the threshold or more is shown at once, with delay 0. Video that
    // far ahead waits double, so 0.04 becomes 0.08.
    const double diff = VideoClock() - MasterClock();
    const double threshold = std::max(delay, kSyncThreshold);
    if (std::fabs(diff) < kNoSyncThreshold) {
      if (diff <= -threshold) {
        delay = 0;
      } else if (diff >= threshold) {
        delay = 2 * delay;
      }
    }
  }
  std::lock_guard lock(timingMutex_);
  // frameTimer_ accumulates, so each target follows from the previous one rather than from now.
  frameTimer_ += delay;
  return frameTimer_;
}

// Allocated is set even on failure, so QueuePicture wakes and finds the null overlay.
void TPlayback::AllocatePicture() {
  SetVideoMode(false);
  std::lock_guard lock(pictureMutex_);
  TPicture& slot = pictures_[writeIndex_];
  FramePtr overlay(ff.av_frame_alloc());
  if (overlay) {
    overlay->width = slot.Width;
    overlay->height = slot.Height;
    overlay->format = AV_PIX_FMT_YUV420P;
    if (ff.av_frame_get_buffer(overlay.get(), 32) < 0) overlay.reset();
  }
  if (!overlay) host_.Log(llError, "Cannot allocate a picture buffer");
  slot.Overlay = std::move(overlay);
  slot.Allocated = true;
  pictureChanged_.notify_all();
}

// Shows at most one picture per call, once its target has come; pictures from before a seek are
// dropped without waiting.
void TPlayback::Refresh() {
  if (HasVideo()) {
    std::unique_lock lock(pictureMutex_);
    while (pictureCount_ > 0) {
      TPicture& picture = pictures_[readIndex_];
      const double now = Now();
      const bool beforeSeek = dropBeforeSeek_;
      if (!beforeSeek && now < picture.TargetClock) break;
      double nextTarget;
      {
        std::lock_guard timing(timingMutex_);
        const bool nextQueued = pictureCount_ > 1;
        const TPicture& next = pictures_[(readIndex_ + 1) % 2];
        if (!beforeSeek) {
          currentTime_ = picture.Time;
          currentTimeDrift_ = picture.Time - now;
          nextPictureTime_ = nextQueued && next.Time > picture.Time ? next.Time : picture.Time + frameLastDelay_;
          pictureShown_ = true;
        }
        nextTarget = nextQueued ? next.TargetClock : picture.TargetClock + frameLastDelay_;
      }
      const bool late = settings_.FrameDrop && now > nextTarget && !liveCapture_;
      if (late || beforeSeek) {
        skipFrames_ *= 1.0 + kSkipFactor;
        // A late picture is dropped only if another is queued or it is over 0.5 s past the next
        // target; otherwise it is shown late.
        if (pictureCount_ > 1 || now > nextTarget + 0.5 || beforeSeek) {
          readIndex_ = (readIndex_ + 1) % 2;
          --pictureCount_;
          pictureChanged_.notify_all();
          continue;
        }
      }
      // Ended subpictures are released at this picture's time before Display blends.
      if (subtitleStream_ >= 0) ReleaseSubpictures(picture.Time);
      Display(picture);
      readIndex_ = (readIndex_ + 1) % 2;
      --pictureCount_;
      pictureChanged_.notify_all();
      break;
    }
  } else if (HasAudio() && showWaveform_) {
    DisplayWaveform();
  }
  host_.CheckPositionAndEnd(*this);
}

bool TPlayback::SetVideoMode(bool force) {
  int width = 0;
  int height = 0;
  host_.ScreenSize(width, height);
  if (width <= 0) {
    // Without a screen size, the video size rounded down to even is used (721x481 gives 720x480),
    // or 640x480 when that is unknown.
    width = videoWidth_ > 0 ? videoWidth_ & ~1 : 640;
    height = videoHeight_ > 0 ? videoHeight_ & ~1 : 480;
  }
  if (!force && modeSet_ && width == surfaceWidth_ && height == surfaceHeight_) return true;
  if (!surface_.SetVideoMode(width, height, "DEReziri")) {
    host_.Log(llError, "SDL: could not set video mode.");
    return false;
  }
  surfaceWidth_ = width;
  surfaceHeight_ = height;
  modeSet_ = true;
  return true;
}

namespace {

// Borrows the frame's plane pointers without copying, so the result is valid only while the frame
// lives.
TYuvPicture YuvPictureOf(const AVFrame& frame) {
  TYuvPicture picture;
  picture.Width = frame.width;
  picture.Height = frame.height;
  for (int plane = 0; plane < 3; ++plane) {
    picture.Planes[plane] = frame.data[plane];
    picture.Strides[plane] = frame.linesize[plane];
  }
  return picture;
}

}  // namespace

void TPlayback::Display(TPicture& picture) {
  SetVideoMode(false);
  // Subtitles go into the overlay itself, so the copy kept below already includes them and Redraw
  // does not blend again.
  if (subtitleStream_ >= 0) BlendSubtitles(*picture.Overlay, picture.Time);
  const TPictureRect rect = FitPicture(host_.AspectRatio(), picture.SampleAspect.num, picture.SampleAspect.den,
                                       picture.Width, picture.Height, surfaceWidth_, surfaceHeight_);
  surface_.ShowPicture(YuvPictureOf(*picture.Overlay), rect);
  MarkShown(picture.Seek);
  // A fresh copy each time: a copy handed out by ShownPicture may still be read elsewhere.
  FramePtr copy(ff.av_frame_alloc());
  if (!copy) return;
  copy->width = picture.Width;
  copy->height = picture.Height;
  copy->format = AV_PIX_FMT_YUV420P;
  copy->sample_aspect_ratio = picture.SampleAspect;
  if (ff.av_frame_get_buffer(copy.get(), 32) < 0) return;
  ff.av_image_copy(copy->data, copy->linesize, const_cast<const uint8_t**>(picture.Overlay->data),
                   picture.Overlay->linesize, AV_PIX_FMT_YUV420P, picture.Width, picture.Height);
  std::lock_guard lock(shownMutex_);
  shown_ = std::move(copy);
  shownTime_ = picture.Time;
}

void TPlayback::MarkShown(uint64_t seek) {
  // Raises shownSeek_ but never lowers it. A failed exchange reloads shown, and the loop stops
  // once another thread has stored a value at least as large.
  uint64_t shown = shownSeek_;
  while (shown < seek && !shownSeek_.compare_exchange_weak(shown, seek)) {
  }
}

void TPlayback::Redraw() {
  if (!HasVideo()) {
    if (HasAudio() && showWaveform_) DisplayWaveform();
    return;
  }
  FramePtr shown;
  double time = 0;
  if (!ShownPicture(shown, time)) return;
  SetVideoMode(false);
  const TPictureRect rect =
      FitPicture(host_.AspectRatio(), shown->sample_aspect_ratio.num, shown->sample_aspect_ratio.den, shown->width,
                 shown->height, surfaceWidth_, surfaceHeight_);
  surface_.ShowPicture(YuvPictureOf(*shown), rect);
}

void TPlayback::DisplayWaveform() {
  SetVideoMode(false);
  const int channels = audioChannels_;
  const int width = std::max(surfaceWidth_, 1);
  if (channels <= 0) return;
  std::vector<std::vector<int16_t>> waves(static_cast<size_t>(channels), std::vector<int16_t>(width));
  {
    std::lock_guard lock(sampleMutex_);
    const int size = static_cast<int>(sampleArray_.size());
    if (size == 0) return;
    // Centre the window on the sample being heard: the newest stored samples are still ahead of
    // it by what waits in the buffer, less what SDL took since its last call.
    int delay;
    {
      std::lock_guard clock(audioClockMutex_);
      // Bytes become 16-bit samples.
      delay = audioBytesLeft_ / 2;
    }
    const double elapsed = Now() - audioCallbackTime_;
    delay -= static_cast<int>(elapsed * audioRate_) * channels;
    delay = std::max(delay, 0) + width * channels / 2;
    // With sampleIndex_ 1000, delay 300, width 200 and two channels, delay becomes 500 and start
    // 500. The double modulo wraps a negative difference: 100 - 500 with size 4096 gives 3696.
    int start = ((sampleIndex_ - delay) % size + size) % size;
    // Aligns start to a sample frame, so each wave reads a single channel.
    start -= start % channels;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c)
        waves[static_cast<size_t>(c)][static_cast<size_t>(x)] =
            sampleArray_[static_cast<size_t>((start + x * channels + c) % size)];
    }
  }
  surface_.ShowWaveform(waves);
}

}  // namespace quillon
