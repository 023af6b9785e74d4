/*
 * Plays the audio stream through SDL. OpenAudio opens a device for signed 16-bit samples at the
 * decoder's rate, in one or two channels, and SDL's audio thread then calls FillAudio for every
 * buffer. FillAudio takes bytes from DecodeAudio, which receives frames from the decoder and feeds
 * it packets from audioQueue_ without waiting. ConvertAudio writes each frame into audioBuffer_,
 * resampling when the format, channel count or rate differ. When audio is not the master clock,
 * SynchronizeAudio lengthens or shortens each buffer towards the master. FillAudio publishes the
 * audio clock after every copy, and StoreSamples keeps a ring of samples for the waveform.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/loader.h"
#include "platform/text.h"
#include "player/playback.h"

namespace quillon {

namespace {

// 288000 bytes, which is 72000 stereo sample frames.
constexpr int kAudioBufferBytes = 288000;
// Waveform ring length, counted in samples.
constexpr int kSampleArraySize = 131072;
constexpr int kSilenceBytes = 1024;
// Distinct from -1, which means nothing is decoded yet and silence is played.
constexpr int kAborted = -2;
// Buffers gathered before synchronization starts, and the weight horizon of the average.
constexpr int kAverageCount = 20;

}  // namespace

bool TPlayback::OpenAudio(AVStream& stream, CodecContextPtr decoder) {
  int channels = decoder->ch_layout.nb_channels;
  // Any layout other than mono or stereo is played as stereo, and ConvertAudio's resampler mixes
  // the frames to it.
  if (channels < 1 || channels > 2) channels = 2;
  SDL_AudioSpec wanted{};
  SDL_AudioSpec obtained{};
  wanted.freq = decoder->sample_rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(channels);
  wanted.silence = 0;
  wanted.samples = 1024;
  wanted.callback = &TPlayback::AudioCallback;
  wanted.userdata = this;
  // SDL converts to what the device takes, so the decoder's own rate and layout stay ours.
  const SDL_AudioDeviceID device = sdl.SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  // Decoders are released under CodecLock here as everywhere else.
  if (device == 0) {
    host_.Log(llError, std::string("SDL_OpenAudio() failed: ") + sdl.SDL_GetError());
    std::lock_guard lock(CodecLock());
    decoder.reset();
    return false;
  }
  audioDevice_ = device;
  audioHardwareBufferSize_ = static_cast<int>(obtained.size);
  audioChannels_ = channels;
  audioRate_ = decoder->sample_rate;
  audioTimeBase_ = stream.time_base;
  audioDurationUs_ = stream.duration == AV_NOPTS_VALUE
                         ? -1
                         : ff.av_rescale_q(stream.duration, stream.time_base, AVRational{1, AV_TIME_BASE});
  // exp(log10(0.01)/20) = exp(-0.1), about 0.905: each older difference weighs that much less.
  audioDiffCoefficient_ = std::exp(std::log10(0.01) / kAverageCount);
  audioDiffCount_ = 0;
  audioDiffCumulative_ = 0;
  // 2048 sample frames in seconds, about 0.046 s at 44100 Hz.
  audioDiffThreshold_ = 2048.0 / audioRate_;
  // Every field is set before audioStream_ is published and the device is unpaused. SDL opens
  // devices paused, so callbacks start only after the last line.
  audioBuffer_.assign(kAudioBufferBytes, 0);
  {
    std::lock_guard lock(sampleMutex_);
    sampleArray_.assign(kSampleArraySize, 0);
  }
  audioFrame_.reset(ff.av_frame_alloc());
  audioDecoder_ = std::move(decoder);
  // DecodeAudio flushes the decoder when it meets this marker.
  audioQueue_.PutFlush();
  audioStream_ = stream.index;
  sdl.SDL_PauseAudioDevice(device, 0);
  return true;
}

void TPlayback::AudioCallback(void* opaque, uint8_t* stream, int length) {
  static_cast<TPlayback*>(opaque)->FillAudio(stream, length);
}

void TPlayback::FillAudio(uint8_t* stream, int length) {
  audioCallbackTime_ = Now();
  while (length > 0) {
    // Decodes only once the current buffer is fully handed out.
    if (audioBufferIndex_ >= audioBufferSize_) {
      int size = DecodeAudio();
      // On abort the rest of SDL's buffer is silenced, and the clock is left untouched.
      if (size == kAborted) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
      }
      // When no audio is ready or playback is paused, 1024 bytes of silence go out, flagged so
      // they don't count against the clock.
      bufferIsSilence_ = size < 0;
      if (size < 0) {
        size = kSilenceBytes;
        std::memset(audioBuffer_.data(), 0, kSilenceBytes);
      } else {
        // The waveform gets the samples before synchronization changes their length.
        if (showWaveform_) StoreSamples(reinterpret_cast<const int16_t*>(audioBuffer_.data()), size);
        size = SynchronizeAudio(size);
      }
      audioBufferSize_ = size;
      audioBufferIndex_ = 0;
    }
    const int count = std::min(length, audioBufferSize_ - audioBufferIndex_);
    // SDL_MixAudioFormat adds into the destination, so it is zeroed first. Muted output stays
    // silent, and volume runs 0 to 128 as the host reports it.
    std::memset(stream, 0, static_cast<size_t>(count));
    if (!host_.Mute()) {
      sdl.SDL_MixAudioFormat(stream, audioBuffer_.data() + audioBufferIndex_, AUDIO_S16SYS, static_cast<Uint32>(count),
                             host_.AudioVolume());
    }
    length -= count;
    stream += count;
    audioBufferIndex_ += count;
    // Silence played meanwhile takes no time off the audio that was decoded.
    std::lock_guard lock(audioClockMutex_);
    audioClock_ = decodedClock_;
    // For example, a 4096-byte buffer at index 1024 leaves 3072 bytes, which AudioClock subtracts
    // from the decoded end.
    audioBytesLeft_ = bufferIsSilence_ ? 0 : audioBufferSize_ - audioBufferIndex_;
  }
}

int TPlayback::DecodeAudio() {
  AVCodecContext* decoder = audioDecoder_.get();
  while (true) {
    // decoderNeedsPacket_ survives between callbacks, because one packet can yield several frames
    // and they are drained before the next packet is sent.
    if (!decoderNeedsPacket_) {
      const int received = ff.avcodec_receive_frame(decoder, audioFrame_.get());
      if (received == 0) {
        if (audioFrame_->pts != AV_NOPTS_VALUE) {
          // Without a pts, the clock continues from the previous frame's end.
          decodedClock_ = static_cast<double>(audioFrame_->pts) * av_q2d(audioTimeBase_);
        }
        const int bytes = ConvertAudio(*audioFrame_);
        ff.av_frame_unref(audioFrame_.get());
        // A frame that cannot be converted is skipped.
        if (bytes < 0) continue;
        // For example, 4096 bytes of stereo at 44100 Hz add 4096/176400, about 0.023 s, so
        // decodedClock_ marks this frame's end.
        decodedClock_ += static_cast<double>(bytes) / (2.0 * audioChannels_ * audioRate_);
        return bytes;
      }
      // After end of stream the decoder is flushed so it takes packets again. Any other status
      // falls through to fetching a packet.
      if (received == AVERROR_EOF) ff.avcodec_flush_buffers(decoder);
      decoderNeedsPacket_ = true;
    }
    // Never wait here: SDL's thread must get its buffer back at once.
    if (paused_) return -1;
    PacketQueue::TItem item;
    const PacketQueue::TGet got = audioQueue_.Get(item, false);
    if (got == PacketQueue::TGet::Aborted) return kAborted;
    // An empty queue gives silence rather than a wait.
    if (got == PacketQueue::TGet::Empty) return -1;
    // A flush marker (on open or after a seek) drops decoder state, so no sound from before the
    // seek plays.
    if (item.Flush) {
      ff.avcodec_flush_buffers(decoder);
      continue;
    }
    // A packet the decoder rejects is dropped, and the next one is tried.
    if (ff.avcodec_send_packet(decoder, item.Packet.get()) < 0) {
      host_.Log(llInfo, "avcodec_decode_audio2() failed");
      continue;
    }
    decoderNeedsPacket_ = false;
  }
}

int TPlayback::ConvertAudio(const AVFrame& frame) {
  const int frameChannels = frame.ch_layout.nb_channels;
  const int bytesPerFrame = 2 * audioChannels_;
  const int capacity = kAudioBufferBytes / bytesPerFrame;
  // A frame that already matches the output is copied straight, truncated to the buffer's
  // capacity.
  if (frame.format == AV_SAMPLE_FMT_S16 && frameChannels == audioChannels_ && frame.sample_rate == audioRate_) {
    const int samples = std::min(frame.nb_samples, capacity);
    std::memcpy(audioBuffer_.data(), frame.data[0], static_cast<size_t>(samples * bytesPerFrame));
    return samples * bytesPerFrame;
  }
  // The resampler is rebuilt only when the input format, channel count or rate changes, because
  // the output side never changes.
  if (!resampler_ || frame.format != resamplerFormat_ || frameChannels != resamplerChannels_ ||
      frame.sample_rate != resamplerRate_) {
    AVChannelLayout outLayout{};
    ff.av_channel_layout_default(&outLayout, audioChannels_);
    AVChannelLayout inLayout = frame.ch_layout;  // the library of this generation takes no const
    SwrContext* context = nullptr;
    const int made = ff.swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_S16, audioRate_, &inLayout,
                                            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    resampler_.reset(context);
    // On failure the resampler is cleared so the next frame tries again, and DecodeAudio skips
    // this one.
    if (made < 0 || ff.swr_init(context) < 0) {
      resampler_.reset();
      const char* name = ff.av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame.format));
      host_.Log(llError, Format("Cannot convert %s sample format to %s sample format", name ? name : "unknown",
                                ff.av_get_sample_fmt_name(AV_SAMPLE_FMT_S16)));
      return -1;
    }
    resamplerFormat_ = frame.format;
    resamplerChannels_ = frameChannels;
    resamplerRate_ = frame.sample_rate;
  }
  uint8_t* output[1] = {audioBuffer_.data()};
  // swr_convert returns the number of frames written, never more than capacity.
  const int samples = ff.swr_convert(resampler_.get(), output, capacity,
                                     const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  if (samples < 0) {
    host_.Log(llError, "av_audio_convert() failed");
    return -1;
  }
  return samples * bytesPerFrame;
}

int TPlayback::SynchronizeAudio(int size) {
  // Audio that is itself the master clock is never stretched.
  if (settings_.Sync == TSyncType::AudioMaster && HasAudio()) return size;
  const int bytesPerFrame = 2 * audioChannels_;
  const double diff = AudioClock() - MasterClock();
  // A gap of 10 s or more counts as a jump, such as a seek, and restarts the averaging.
  if (std::fabs(diff) >= 10.0) {
    audioDiffCount_ = 0;
    audioDiffCumulative_ = 0;
    return size;
  }
  // Weighted running sum: the first 20 buffers only collect it.
  audioDiffCumulative_ = diff + audioDiffCoefficient_ * audioDiffCumulative_;
  if (audioDiffCount_ < kAverageCount) {
    ++audioDiffCount_;
    return size;
  }
  // With a steady difference d, the sum tends to d/(1-c), so this average tends to d.
  const double average = audioDiffCumulative_ * (1.0 - audioDiffCoefficient_);
  if (std::fabs(average) < audioDiffThreshold_) return size;
  // The buffer grows when the audio is ahead. A 0.01 s lead at 44100 Hz stereo adds 441 frames
  // (1764 bytes), and for a 4096-byte buffer the ±10% clamp gives 3684 to 4504 bytes, so 5860
  // becomes 4504. Shortening simply drops the tail.
  int wanted = size + static_cast<int>(std::lround(diff * audioRate_)) * bytesPerFrame;
  const int lowest = size * 90 / 100 / bytesPerFrame * bytesPerFrame;
  const int highest = std::min(size * 110 / 100 / bytesPerFrame * bytesPerFrame,
                               static_cast<int>(audioBuffer_.size()) / bytesPerFrame * bytesPerFrame);
  wanted = std::clamp(wanted, lowest, highest);
  // A longer buffer repeats its last sample frame.
  for (int at = size; at + bytesPerFrame <= wanted; at += bytesPerFrame) {
    std::memcpy(audioBuffer_.data() + at, audioBuffer_.data() + size - bytesPerFrame,
                static_cast<size_t>(bytesPerFrame));
  }
  return wanted;
}

// Writes into a ring that wraps. With 131072 slots and the index at 131000, 200 samples put 72 at
// the end and 128 at the start, leaving the index at 128.
void TPlayback::StoreSamples(const int16_t* samples, int bytes) {
  std::lock_guard lock(sampleMutex_);
  int count = bytes / 2;
  const int size = static_cast<int>(sampleArray_.size());
  // Empty until OpenAudio sizes the ring.
  if (size == 0) return;
  while (count > 0) {
    const int part = std::min(count, size - sampleIndex_);
    std::memcpy(sampleArray_.data() + sampleIndex_, samples, static_cast<size_t>(part) * 2);
    samples += part;
    sampleIndex_ = (sampleIndex_ + part) % size;
    count -= part;
  }
}

}  // namespace quillon
