/*
 * Carries decoded audio to the encoders of the output streams. A frame either passes through a
 * loudness filter graph first, or goes straight to DoAudioOut. DoAudioOut resamples the frame to
 * the encoder's format and keeps the output's sample clock (SyncOpts) in step with the input
 * times. It does so by dropping samples, inserting silence or asking the resampler to stretch. It
 * then scales the volume and queues the samples in the stream's FIFO. EncodeAudioFrames takes
 * encoder-sized frames from that FIFO and stamps each with SyncOpts. MeasureLoudnessOfOutputs has
 * to run before feeding, because it sets NormaliseLoudness and stores the measurement the second
 * pass uses.
 */
#include <cmath>
#include <cstdlib>

#include "engine/ffmpeg_exception.h"
#include "engine/logger.h"
#include "engine/pipeline.h"
#include "platform/text.h"

namespace quillon {

namespace {

// volume is in 1/256 steps, so 256 leaves samples unchanged. For example, sample 1000 at volume
// 384 gives (384000 + 128) >> 8 = 1500. The product is taken in 64 bits and the result clamped to
// the type's range.
template <typename T>
void ScaleInteger(uint8_t* data, size_t count, int volume, int64_t low, int64_t high) {
  auto* samples = reinterpret_cast<T*>(data);
  for (size_t i = 0; i < count; ++i) {
    const int64_t v = (static_cast<int64_t>(samples[i]) * volume + 128) >> 8;
    samples[i] = static_cast<T>(v < low ? low : v > high ? high : v);
  }
}

// Float samples are clamped to the nominal [-1, 1] range after scaling.
template <typename T>
void ScaleFloat(uint8_t* data, size_t count, double factor) {
  auto* samples = reinterpret_cast<T*>(data);
  for (size_t i = 0; i < count; ++i) {
    const double v = samples[i] * factor;
    samples[i] = static_cast<T>(v < -1.0 ? -1.0 : v > 1.0 ? 1.0 : v);
  }
}

}  // namespace

void TTranscodeRun::FeedAudioOutputs(TInputStream& ist, AVFrame& frame) {
  for (auto& ost : outputStreams_) {
    // Only outputs that are fed from this input and re-encode take the frame.
    if (inputStreams_[static_cast<size_t>(ost->SourceIndex)].get() != &ist || !ost->EncodingNeeded) continue;
    if (ost->NormaliseLoudness) {
      NormaliseLoudness(*ost, ist, &frame);
      continue;
    }
    DoAudioOut(*ost, ist, frame, ost->SyncInput->Pts);
  }
}

void TTranscodeRun::MeasureLoudnessOfOutputs() {
  // A target of 0 turns normalisation off, and no measuring pass is made.
  if (opt_.AudioLoudness == 0) return;
  for (auto& ost : outputStreams_) {
    if (!ost->EncodingNeeded || ost->Codec->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (task_.Join) throw FFmpegException("Loudness normalisation takes one input file at a time, not a joined output");
    const TInputStream& ist = *inputStreams_[static_cast<size_t>(ost->SourceIndex)];
    TInputFile& input = task_.InputFiles[static_cast<size_t>(ist.FileIndex)];
    // A full pass over the input from the run's start time, limited to the recording time. It
    // returns early when a stop is requested.
    ost->Loudness = MeasureLoudness(*input.Context, ist.Index, ist.DecoderChoice, input.StartUs + startTime_,
                                    opt_.RecordingTime, input.StartUs, task_.StopRequested);
    // Returns before marking this output, so neither it nor any later output is normalised.
    if (task_.StopRequested) return;
    ost->NormaliseLoudness = true;
    task_.Log(llVerbose, Format("Loudness of stream #%d.%d: %.2f LUFS, range %.2f LU, true peak %.2f dBTP; to %.1f LUFS",
                                ist.FileIndex, ist.Index, ost->Loudness.IntegratedLufs, ost->Loudness.RangeLu,
                                ost->Loudness.TruePeakDbtp, opt_.AudioLoudness));
  }
}

void TTranscodeRun::NormaliseLoudness(TOutputStream& ost, TInputStream& ist, AVFrame* frame) {
  TAudioGraph& graph = ost.LoudnessGraph;
  // The graph is built lazily from the first frame's format. A null frame with no graph has
  // nothing to flush, so the call returns.
  if (!graph.Graph) {
    if (!frame) return;
    std::string error;
    if (!BuildAudioGraph(graph, *frame, "loudnorm", LoudnormSecondPass(opt_.AudioLoudness, ost.Loudness), error)) {
      throw FFmpegException("Loudness normalisation: " + error);
    }
  }
  int added = 0;
  if (frame) {
    const int64_t pts = frame->pts;
    // The filter is given the input stream's clock, and the caller's frame gets its own pts back.
    // KEEP_REF leaves the frame's data with the caller.
    frame->pts = ist.Pts;
    added = ff.av_buffersrc_add_frame_flags(graph.Source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    frame->pts = pts;
  } else {
    // A null frame marks end of stream, so the pull loop below receives what the filter still
    // holds.
    added = ff.av_buffersrc_add_frame_flags(graph.Source, nullptr, 0);
  }
  if (added < 0) throw FFmpegException(Format("Loudness normalisation of stream #%d.%d failed", ist.FileIndex, ist.Index));
  const AVRational base = ff.av_buffersink_get_time_base(graph.Sink);
  FramePtr out(ff.av_frame_alloc());
  if (!out) throw std::bad_alloc();
  while (ff.av_buffersink_get_frame(graph.Sink, out.get()) >= 0) {
    // The filter may hold sound back: its times, not the input's, say where it belongs.
    const int64_t pts = out->pts == AV_NOPTS_VALUE ? ost.SyncInput->Pts : ff.av_rescale_q(out->pts, base, kTimeBaseQ);
    DoAudioOut(ost, ist, *out, pts);
    ff.av_frame_unref(out.get());
  }
}

void TTranscodeRun::ConfigureResampler(TOutputStream& ost, const AVFrame& frame) {
  // The resampler is rebuilt only when the input's format, rate or channel layout changes.
  const bool same = ost.Resampler && ost.ResamplerFormat == frame.format && ost.ResamplerRate == frame.sample_rate &&
                    ff.av_channel_layout_compare(&ost.ResamplerLayout, &frame.ch_layout) == 0;
  if (same) return;
  const AVCodecContext& enc = *ost.Codec;
  SwrContext* swr = nullptr;
  // This generation's resampler takes the layouts by pointer to non-const; it only reads them.
  AVChannelLayout out = enc.ch_layout, in = frame.ch_layout;
  const int made = ff.swr_alloc_set_opts2(&swr, &out, enc.sample_fmt, enc.sample_rate, &in,
                                          static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
  if (made < 0 || ff.swr_init(swr) < 0) {
    // Frees a context that was allocated but failed to initialise.
    ff.swr_free(&swr);
    throw FFmpegException(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                                 frame.ch_layout.nb_channels, frame.sample_rate, enc.ch_layout.nb_channels,
                                 enc.sample_rate));
  }
  ost.Resampler.reset(swr);
  ost.ResamplerFormat = frame.format;
  ost.ResamplerRate = frame.sample_rate;
  // Releases the previous layout before the copy.
  ff.av_channel_layout_uninit(&ost.ResamplerLayout);
  ff.av_channel_layout_copy(&ost.ResamplerLayout, &frame.ch_layout);
}

void TTranscodeRun::DoAudioOut(TOutputStream& ost, TInputStream& ist, const AVFrame& frame, int64_t syncPtsUs) {
  ConfigureResampler(ost, frame);
  const AVCodecContext& enc = *ost.Codec;
  const int encRate = enc.sample_rate;
  const int decRate = frame.sample_rate;
  const uint8_t* const* input = frame.extended_data;
  int inputSamples = frame.nb_samples;
  std::vector<const uint8_t*> shifted;

  // ipts is in seconds from the run's start. waiting counts samples already queued in the FIFO or
  // held by the resampler. delta is the input time, in encoder samples, less where the next sample
  // will land. For example, ipts 2.0 at 48000 Hz gives 96000; with SyncOpts 95000 and waiting 500,
  // delta is 500 and 500 samples of silence go in.
  const double ipts = static_cast<double>(syncPtsUs - startTime_) / 1000000.0;
  const int64_t waiting = ff.av_audio_fifo_size(ost.Fifo) + ff.swr_get_delay(ost.Resampler.get(), encRate);
  const double delta = ipts * encRate - static_cast<double>(ost.SyncOpts) - static_cast<double>(waiting);
  // The drift threshold is in seconds and is scaled to samples here.
  const bool drifted = std::fabs(delta) > opt_.AudioDriftThreshold * encRate;
  // After packets that did not decode, the output is put back in step at once: silence fills the
  // gap they leave. Smaller offsets are the wobble of times rounded by the container.
  const bool afterSkip = ist.SkippedPackets && std::fabs(delta) > std::max(50.0, encRate * 0.002);
  bool correct = false;
  if (opt_.AudioSyncMethod == 0) {
    // The first samples set the output's clock (DV counts samples, not times: there sound that
    // starts late starts with silence). From then on the times are those of the samples, which
    // stay within the drift threshold of the input's clock.
    correct = ost.AudioStarted ? drifted || afterSkip : PairsPicturesWithSound(*ost.File) && std::fabs(delta) > 50;
    // Otherwise the output's clock starts at the input's time, net of what is already waiting.
    if (!ost.AudioStarted && !correct) ost.SyncOpts = std::llround(ipts * encRate) - waiting;
  } else if (std::fabs(delta) > 50) {
    // Offsets of 50 samples or fewer are ignored. A stream's first frame, drift or a gap after
    // skipped packets is corrected at once.
    correct = ist.IsStart || drifted || afterSkip;
    if (!correct && opt_.AudioSyncMethod > 1) {
      // Other offsets are stretched by the resampler, at most AudioSyncMethod samples spread over
      // one second. With method 100 and delta 300, the compensation is 100.
      const int compensation = std::clamp(static_cast<int>(delta), -opt_.AudioSyncMethod, opt_.AudioSyncMethod);
      if (opt_.Verbose > 2) {
        task_.Log(llVerbose,
                  Format("compensating audio timestamp drift:%f compensation:%d in:%d", delta, compensation, encRate));
      }
      ff.swr_set_compensation(ost.Resampler.get(), compensation, encRate);
    }
  }
  ost.AudioStarted = true;
  if (correct) {
    ist.IsStart = false;
    if (delta < 0) {
      // Encoder samples are converted to input samples. For example, delta -960 at 48000 Hz out
      // and 44100 Hz in drops 960 * 44100 / 48000 = 882 samples.
      const int skip = static_cast<int>(std::min<double>(inputSamples, -delta * decRate / encRate));
      if (opt_.Verbose > 2) {
        task_.Log(llVerbose, Format("discarding %lld audio samples", static_cast<long long>(-delta)));
      }
      // A frame that lies wholly before the output's position is dropped.
      if (skip >= inputSamples) return;
      const bool planar = ff.av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format));
      const int bytes = ff.av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame.format));
      const int planes = planar ? frame.ch_layout.nb_channels : 1;
      const int step = planar ? bytes : bytes * frame.ch_layout.nb_channels;
      // Planar frames move each channel's plane by skip samples. Packed frames move their single
      // plane by skip whole interleaved sample groups.
      for (int p = 0; p < planes; ++p) shifted.push_back(input[p] + static_cast<ptrdiff_t>(skip) * step);
      input = shifted.data();
      inputSamples -= skip;
    } else {
      if (opt_.Verbose > 2) {
        task_.Log(llVerbose, Format("adding %lld audio samples of silence", static_cast<long long>(delta)));
      }
      InsertSilence(ost, ist, static_cast<int64_t>(delta));
    }
  }

  const int capacity = ff.swr_get_out_samples(ost.Resampler.get(), inputSamples);
  // The conversion frame only grows, and is reused while its capacity suffices.
  if (capacity > ost.ConvertedCapacity) {
    ost.Converted.reset(ff.av_frame_alloc());
    ost.Converted->format = enc.sample_fmt;
    ost.Converted->nb_samples = capacity;
    ff.av_channel_layout_copy(&ost.Converted->ch_layout, &enc.ch_layout);
    if (ff.av_frame_get_buffer(ost.Converted.get(), 0) < 0) throw FFmpegException("Out of memory in do_audio_out");
    ost.ConvertedCapacity = capacity;
  }
  const int produced = ff.swr_convert(ost.Resampler.get(), ost.Converted->extended_data, ost.ConvertedCapacity,
                                      const_cast<const uint8_t**>(input), inputSamples);
  if (produced < 0) {
    // On failure the frame is lost: the run either stops or logs and goes on.
    if (opt_.ExitOnError) throw FFmpegException("av_audio_convert() failed");
    task_.Log(llError, "av_audio_convert() failed");
    return;
  }
  ApplyVolume(ost, ost.Converted->extended_data, produced);
  PushSamples(ost, ost.Converted->extended_data, produced);
  EncodeAudioFrames(ost, false);
}

// A second at a time, so that a long gap needs no buffer of its length.
void TTranscodeRun::InsertSilence(TOutputStream& ost, const TInputStream& ist, int64_t samples) {
  const AVCodecContext& enc = *ost.Codec;
  CheckGap(ist, static_cast<double>(samples) / enc.sample_rate);
  FramePtr quiet(ff.av_frame_alloc());
  if (!quiet) throw std::bad_alloc();
  quiet->format = enc.sample_fmt;
  quiet->nb_samples = static_cast<int>(std::min<int64_t>(samples, enc.sample_rate));
  ff.av_channel_layout_copy(&quiet->ch_layout, &enc.ch_layout);
  if (ff.av_frame_get_buffer(quiet.get(), 0) < 0) throw FFmpegException("Out of memory in do_audio_out");
  ff.av_samples_set_silence(quiet->extended_data, 0, quiet->nb_samples, enc.ch_layout.nb_channels, enc.sample_fmt);
  while (samples > 0 && !task_.StopRequested) {
    const int chunk = static_cast<int>(std::min<int64_t>(samples, quiet->nb_samples));
    PushSamples(ost, quiet->extended_data, chunk);
    EncodeAudioFrames(ost, false);
    samples -= chunk;
  }
}

void TTranscodeRun::ApplyVolume(const TOutputStream& ost, uint8_t** data, int samples) const {
  const int volume = opt_.AudioVolume;
  if (volume == 256 || samples <= 0) return;
  const AVSampleFormat format = ost.Codec->sample_fmt;
  const int channels = ost.Codec->ch_layout.nb_channels;
  const bool planar = ff.av_sample_fmt_is_planar(format);
  const int planes = planar ? channels : 1;
  // A packed format holds all channels in one plane, so the count covers samples times channels.
  const size_t count = static_cast<size_t>(samples) * static_cast<size_t>(planar ? 1 : channels);
  const double factor = volume / 256.0;
  for (int p = 0; p < planes; ++p) {
    // The packed equivalent lets planar and packed formats share each case.
    switch (ff.av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_S16: ScaleInteger<int16_t>(data[p], count, volume, -32768, 32767); break;
      case AV_SAMPLE_FMT_S32: ScaleInteger<int32_t>(data[p], count, volume, INT32_MIN, INT32_MAX); break;
      case AV_SAMPLE_FMT_FLT: ScaleFloat<float>(data[p], count, factor); break;
      case AV_SAMPLE_FMT_DBL: ScaleFloat<double>(data[p], count, factor); break;
      default: break;  // 8-bit and 64-bit integer encoders are left as they are
    }
  }
}

void TTranscodeRun::PushSamples(TOutputStream& ost, uint8_t** data, int samples) {
  if (samples <= 0) return;
  // A short write means the FIFO could not grow.
  if (ff.av_audio_fifo_write(ost.Fifo, reinterpret_cast<void**>(data), samples) < samples) {
    throw FFmpegException("av_fifo_realloc2() failed");
  }
}

void TTranscodeRun::EncodeAudioFrames(TOutputStream& ost, bool draining) {
  AVCodecContext& enc = *ost.Codec;
  // An encoder that takes any frame size gets all buffered samples in one frame, and the loop ends
  // after it.
  const bool anySize = enc.frame_size <= 1 || (enc.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  const bool shortLast = anySize || (enc.codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
  for (;;) {
    const int available = ff.av_audio_fifo_size(ost.Fifo);
    int take = anySize ? available : enc.frame_size;
    // Fixed-size encoders are fed only full frames unless draining. For example, with frame_size
    // 1024 and 2500 samples buffered, two frames go and 452 samples wait.
    if (available <= 0 || (!anySize && available < enc.frame_size && !draining)) return;
    // When draining, the last 452 samples go as a short frame where the encoder allows it.
    // Otherwise they go as 1024 samples, the rest filled with silence.
    if (!anySize && available < enc.frame_size) take = shortLast ? available : enc.frame_size;  // the last frame
    FramePtr frame(ff.av_frame_alloc());
    frame->format = enc.sample_fmt;
    frame->nb_samples = take;
    frame->sample_rate = enc.sample_rate;
    ff.av_channel_layout_copy(&frame->ch_layout, &enc.ch_layout);
    if (ff.av_frame_get_buffer(frame.get(), 0) < 0) throw FFmpegException("frame_bytes invalid.");
    const int read = ff.av_audio_fifo_read(ost.Fifo, reinterpret_cast<void**>(frame->extended_data), take);
    if (read < take) {
      ff.av_samples_set_silence(frame->extended_data, read, take - read, enc.ch_layout.nb_channels, enc.sample_fmt);
    }
    // pts counts samples at the encoder's rate. The silent padding advances SyncOpts too.
    frame->pts = ost.SyncOpts;
    if (ff.avcodec_send_frame(&enc, frame.get()) < 0) throw FFmpegException("Audio encoding failed");
    ost.SyncOpts += take;
    ost.OutputTime = static_cast<double>(ost.SyncOpts) / enc.sample_rate;
    DrainEncoder(ost, false);
    if (anySize) return;
  }
}

}  // namespace quillon
