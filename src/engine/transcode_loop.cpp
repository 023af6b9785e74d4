/*
 * Runs a transcode's read-decode-encode loop and its close. MainLoop repeatedly picks an input
 * file, reads a packet, moves the packet onto the output time line with OffsetPacket and hands it
 * to ProcessPacket, which either decodes it or copies it to the outputs that take the stream
 * unchanged. In join mode the files are read one after another: FinishJoinedInput drains the
 * finished file, shifts the next one's offset to where the outputs ended and remaps the outputs
 * onto its streams. FinishRun must come after MainLoop: it drains decoders, pads DV pictures and
 * sound to a common end, flushes encoders, writes trailers, reports and measures losses. Stream
 * clocks (Pts, NextPts, LastDts) are microseconds shared by all these steps.
 */
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/ffmpeg_exception.h"
#include "engine/logger.h"
#include "engine/output_files.h"
#include "engine/pipeline.h"
#include "engine/utils.h"
#include "platform/text.h"

namespace quillon {

namespace {

// Maps a media type to its slot in opt_.MaxFrames: video 0, audio 1, subtitle 3, and any other
// type 2.
int FrameLimitIndex(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return 0;
    case AVMEDIA_TYPE_AUDIO: return 1;
    case AVMEDIA_TYPE_SUBTITLE: return 3;
    default: return 2;
  }
}

// Rescales into kTimeBaseQ, the microsecond base used throughout this file; for example, 90000
// ticks at a 1/90000 base give 1,000,000.
int64_t ToMicroseconds(int64_t time, AVRational base) { return ff.av_rescale_q(time, base, kTimeBaseQ); }

// How far a stream's decoding time must go back, in a format that does not expect it, to count
// as a new piece of a joined file rather than a muxer's slip (a few frames).
constexpr int64_t kClockRestartUs = 250000;

// Beyond the input's own length, the longest gap that repeated frames or silence may fill.
constexpr double kLongestFillSeconds = 600;

// Shared by the per-packet error exception and the burst log line, so both name the stream the
// same way.
std::string DecodeErrorText(const TInputStream& ist) {
  return Format("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.Index,
                MediaTypeName(ist.Stream->codecpar->codec_type).c_str());
}

}  // namespace

// The report clock starts at the run's start, so the first timed report waits one progress
// interval.
void TTranscodeRun::MainLoop() {
  lastReport_ = runStart_;
  currentFile_ = 0;
  // Files whose last read returned EAGAIN; they are left out of the choice until some file yields
  // a packet or the loop has nothing else to read.
  std::vector<bool> waiting(inputFiles_.size(), false);
  int waitCount = 0;
  // One packet is reused for every read and is unreferenced after each use.
  PacketPtr packet(ff.av_packet_alloc());
  if (!packet) throw std::bad_alloc();

  while (!task_.StopRequested) {
    if (task_.IsPaused()) {
      // What the pause holds is reported before the wait, so the progress shown while paused is
      // the moment of the last picture, not of the last timed report.
      lastReport_ = ff.av_gettime();
      Report(false, currentFile_);
    }
    task_.WaitWhilePaused();
    if (task_.StopRequested) break;
    int file = -1;
    // Joined inputs are read strictly in order; reading stops as soon as any active output reaches
    // its frame limit.
    if (task_.Join) {
      file = currentFile_;
      for (const auto& ost : outputStreams_) {
        if (ost->Active && ost->FrameNumber >= opt_.MaxFrames[FrameLimitIndex(ost->Codec->codec_type)]) file = -1;
      }
    } else {
      // Without join, the file to read is the one feeding the stream that is furthest behind: by
      // output time, or with InputSync by input pts.
      double smallestOutput = 1e100, smallestInput = 1e100;
      for (const auto& ost : outputStreams_) {
        const TInputStream& ist = *inputStreams_[static_cast<size_t>(ost->SourceIndex)];
        // Streams past the recording time and files waiting on EAGAIN are not chosen, but a file
        // at EOF still gets its frame limit checked below.
        if (ist.IsPastRecordingTime || waiting[static_cast<size_t>(ist.FileIndex)]) continue;
        if (!inputFiles_[static_cast<size_t>(ist.FileIndex)].EofReached) {
          const double opts = ost->OutputTime;
          const double ipts = static_cast<double>(ist.Pts);
          if (!opt_.InputSync && opts < smallestOutput) {
            smallestOutput = opts;
            file = ist.FileIndex;
          }
          if (opt_.InputSync && ipts < smallestInput) {
            smallestInput = ipts;
            file = ist.FileIndex;
          }
        }
        // One output at its frame limit ends the whole run, whichever file was chosen.
        if (ost->FrameNumber >= opt_.MaxFrames[FrameLimitIndex(ost->Codec->codec_type)]) {
          file = -1;
          break;
        }
      }
    }
    if (file < 0) {
      // Ends the loop when nothing is left to read; only when some file was waiting are the marks
      // cleared and all files retried after 10 ms.
      if (task_.Join || waitCount == 0) break;
      std::fill(waiting.begin(), waiting.end(), false);
      waitCount = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Only the first output file's size is checked against the limit.
    if (opt_.LimitFileSize > 0 && OutputSize() >= opt_.LimitFileSize) break;

    AVFormatContext* ic = task_.InputFiles[static_cast<size_t>(file)].Context.get();
    const int read = ff.av_read_frame(ic, packet.get());
    // EAGAIN is not an end: the file is skipped until another read succeeds.
    if (read == AVERROR(EAGAIN)) {
      waiting[static_cast<size_t>(file)] = true;
      ++waitCount;
      continue;
    }
    // Any other failure counts as the file's end. With Shortest the first ending file ends the
    // run; otherwise reading goes on from the other files, or in join mode from the next file.
    if (read < 0) {
      inputFiles_[static_cast<size_t>(file)].EofReached = true;
      if (opt_.Shortest && !task_.Join) break;
      if (!task_.Join) continue;
      if (!FinishJoinedInput(file)) break;
      continue;
    }
    // A successful read clears every waiting mark.
    std::fill(waiting.begin(), waiting.end(), false);
    waitCount = 0;
    if (opt_.PacketDump) {
      ff.av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet.get(), opt_.HexDump, ic->streams[packet->stream_index]);
    }

    const TInputFileState& state = inputFiles_[static_cast<size_t>(file)];
    // Packets of streams beyond those counted when the file was opened are ignored.
    if (packet->stream_index < state.StreamCount) {
      TInputStream& ist = *inputStreams_[static_cast<size_t>(state.FirstStream + packet->stream_index)];
      if (!ist.Discard) {
        // Offsets are applied before the recording-time test, so the test sees times on the output
        // time line.
        OffsetPacket(*packet, ist, file);
        // The end is RecordingTime after the start position; once a packet reaches it the stream
        // is marked and no longer chosen in the loop above.
        const bool past = opt_.RecordingTime != kNoLimit && packet->pts != AV_NOPTS_VALUE &&
                          ff.av_compare_ts(packet->pts, ist.Stream->time_base, opt_.RecordingTime + startTime_,
                                           kTimeBaseQ) >= 0;
        if (past) {
          ist.IsPastRecordingTime = true;
        } else if (ProcessPacket(ist, packet.get())) {
          // A good packet closes any run of failures before it, which is logged and counted then.
          EndErrorBurst(ist);
        } else {
          // A burst of failures starts at the stream's Pts when the first one fails; later
          // failures only raise the count.
          if (opt_.ExitOnError) throw FFmpegException(DecodeErrorText(ist));
          // Counted and skipped; the burst is reported once, when it ends.
          if (ist.ErrorBurst++ == 0) ist.ErrorBurstStart = ist.Pts;
          ist.SkippedPackets = true;
          ff.av_packet_unref(packet.get());
          continue;
        }
      }
    }
    ff.av_packet_unref(packet.get());
    const int64_t now = ff.av_gettime();
    // Progress is reported at most once per ProgressIntervalUs of wall clock.
    if (now - lastReport_ > task_.ProgressIntervalUs) {
      lastReport_ = now;
      Report(false, file);
    }
  }
}

// Logs and counts a run of failed packets once it has ended. Example: failures starting at 10.0 s,
// three of them, then a good packet at 12.5 s give the line "3 packets from 10.0 s skipped" and
// add 2,500,000 µs to DroppedUs.
void TTranscodeRun::EndErrorBurst(TInputStream& ist) {
  if (ist.ErrorBurst == 0) return;
  if (opt_.Verbose >= 0) {
    task_.Log(llVerbose, Format("%s: %d packet%s from %s skipped", DecodeErrorText(ist).c_str(), ist.ErrorBurst,
                                ist.ErrorBurst == 1 ? "" : "s", FormatTime(ist.ErrorBurstStart).c_str()));
  }
  if (ist.Pts > ist.ErrorBurstStart) ist.DroppedUs += ist.Pts - ist.ErrorBurstStart;
  ist.ErrorBurst = 0;
}

// Refuses to fill a gap longer than the input's length plus 600 s: with a TotalDuration of
// 3,600,000,000 µs the limit is 4200 s.
void TTranscodeRun::CheckGap(const TInputStream& ist, double seconds) const {
  const double limit =
      (task_.TotalDuration > 0 ? static_cast<double>(task_.TotalDuration) / 1000000.0 : 0.0) + kLongestFillSeconds;
  if (seconds <= limit) return;
  // The seconds are capped at 1e12 before conversion so the microsecond value stays within int64.
  throw FFmpegException(
      Format("The timing of stream #%d.%d leaves a gap of %s to fill with repeated frames or "
             "silence, longer than the input itself; the input's timestamps or the timing options "
             "(itsoffset, itsscale, r) are out of range",
             ist.FileIndex, ist.Index, FormatTime(static_cast<int64_t>(std::min(seconds, 1e12) * 1000000.0)).c_str()));
}

// Puts a packet on the output time line and mends clock jumps. The file's TsOffset (µs) is
// rescaled into the stream's time base and added, then the stream's TsScale multiplies both stamps
// when it is non-zero.
void TTranscodeRun::OffsetPacket(AVPacket& packet, TInputStream& ist, int file) {
  TInputFile& input = task_.InputFiles[static_cast<size_t>(file)];
  const AVRational base = ist.Stream->time_base;
  const int64_t offset = ff.av_rescale_q(input.TsOffset, kTimeBaseQ, base);
  if (packet.dts != AV_NOPTS_VALUE) packet.dts += offset;
  if (packet.pts != AV_NOPTS_VALUE) packet.pts += offset;
  // A stream index at or beyond kMaxFiles gets no scale.
  const double scale = ist.Index < kMaxFiles ? input.TsScale[static_cast<size_t>(ist.Index)] : 0.0;
  if (scale != 0) {
    if (packet.dts != AV_NOPTS_VALUE) packet.dts = std::llround(static_cast<double>(packet.dts) * scale);
    if (packet.pts != AV_NOPTS_VALUE) packet.pts = std::llround(static_cast<double>(packet.pts) * scale);
  }
  // Jump detection needs a dts; packets without one keep their shifted times as they are.
  if (packet.dts == AV_NOPTS_VALUE) return;
  const int64_t t = ToMicroseconds(packet.dts, base);
  const bool discontinuous = input.Context->iformat->flags & AVFMT_TS_DISCONT;
  // A file joined from pieces starts its clock again where each piece begins; a format that does
  // not declare such jumps still gets them mended when the clock goes clearly back.
  const int64_t previous = ist.LastDts;
  // Example of a restart: previous dts 60,000,000 µs and new dts 100,000 µs, since 100,000 +
  // 250,000 < 60,000,000.
  const bool restart = !discontinuous && previous != AV_NOPTS_VALUE && t + kClockRestartUs < previous;
  ist.LastDts = t;
  // Without a predicted next time, with CopyTs, or in a format without declared jumps where no
  // restart happened, the times are kept.
  if (ist.NextPts == AV_NOPTS_VALUE || opt_.CopyTs || !(discontinuous || restart)) return;
  const int64_t delta = t - ist.NextPts;
  // A declared jump counts only beyond DtsDeltaThreshold seconds, or when it goes back behind the
  // stream's current Pts.
  const bool jump =
      restart || std::llabs(delta) > static_cast<int64_t>(opt_.DtsDeltaThreshold * 1000000.0) || t + 1 < ist.Pts;
  if (!jump) return;
  if (restart && !ist.WarnedRestart) {
    ist.WarnedRestart = true;
    task_.Log(llWarning, Format("Timestamps of stream #%d.%d go back from %s to %s: the pieces are joined one after "
                                "another",
                                ist.FileIndex, ist.Index, FormatTime(previous).c_str(), FormatTime(t).c_str()));
  }
  // The correction goes into the file's offset so every later packet of every stream of that file
  // is shifted too. Example: NextPts 60,040,000 and t 100,000 give delta -59,940,000, so the
  // offset grows by 59,940,000 and this packet lands at 60,040,000.
  input.TsOffset -= delta;
  ist.LastDts -= delta;
  if (opt_.Verbose > 2) {
    task_.Log(llVerbose, Format("timestamp discontinuity %lld, new offset= %lld", static_cast<long long>(delta),
                                static_cast<long long>(input.TsOffset)));
  }
  const int64_t shift = ff.av_rescale_q(delta, kTimeBaseQ, base);
  packet.dts -= shift;
  if (packet.pts != AV_NOPTS_VALUE) packet.pts -= shift;
}

// Advances the stream's clock and passes the packet on; a null packet drains the decoder. Returns
// false when decoding fails, which MainLoop counts as a skipped packet.
bool TTranscodeRun::ProcessPacket(TInputStream& ist, const AVPacket* packet) {
  // The first packet predicts from the stream's Pts, which RemapJoinedOutputs sets to the file's
  // offset.
  if (ist.NextPts == AV_NOPTS_VALUE) ist.NextPts = ist.Pts;
  if (packet && packet->dts != AV_NOPTS_VALUE) ist.Pts = ist.NextPts = ToMicroseconds(packet->dts, ist.Stream->time_base);

  // Streams that are only copied never see a null packet through; their clock moves by the
  // packet's length.
  if (!ist.DecodingNeeded) {
    if (!packet) return true;
    ist.Pts = ist.NextPts;
    AdvanceClockWithoutDecoding(ist, *packet);
  } else {
    bool ok = true;
    switch (ist.Stream->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
      case AVMEDIA_TYPE_AUDIO: ok = DecodeFrames(ist, packet); break;
      case AVMEDIA_TYPE_SUBTITLE: ok = DecodeSubtitle(ist, packet); break;
      // Media types other than video, audio and subtitle cannot be decoded and fail.
      default: ok = false; break;
    }
    if (!ok) return false;
  }
  if (!packet) return true;
  RateEmulate(ist);
  // Copied packets from before the start position are dropped, but the clock has already advanced.
  if (startTime_ != 0 && ist.Pts < startTime_) return true;
  for (auto& ost : outputStreams_) {
    // Only outputs fed by this stream without encoding get the packet.
    if (inputStreams_[static_cast<size_t>(ost->SourceIndex)].get() != &ist || ost->EncodingNeeded) continue;
    CopyPacket(*ost, ist, *packet);
  }
  return true;
}

// Predicts the next time of a copied packet. Audio: 1024 samples at 48000 Hz add 21,333 µs
// (integer division). Video: an average rate of 25/1 adds 40,000 µs. Otherwise the packet's own
// duration is used, and with none the clock stays put.
void TTranscodeRun::AdvanceClockWithoutDecoding(TInputStream& ist, const AVPacket& packet) {
  const AVCodecParameters& par = *ist.Stream->codecpar;
  if (par.codec_type == AVMEDIA_TYPE_AUDIO && par.frame_size > 0 && par.sample_rate > 0) {
    ist.NextPts += static_cast<int64_t>(1000000) * par.frame_size / par.sample_rate;
    return;
  }
  if (par.codec_type == AVMEDIA_TYPE_VIDEO && ist.Stream->avg_frame_rate.num > 0) {
    ist.NextPts += ff.av_rescale_q(1, AVRational{ist.Stream->avg_frame_rate.den, ist.Stream->avg_frame_rate.num},
                                   kTimeBaseQ);
    return;
  }
  if (packet.duration > 0) ist.NextPts += ToMicroseconds(packet.duration, ist.Stream->time_base);
}

// The frame's time on the input's time line, after the file's offset; predicted when it has none.
static int64_t FramePts(const AVFrame& frame, const TInputStream& ist) {
  // Without a best-effort timestamp, the time predicted from the previous frame is used.
  if (frame.best_effort_timestamp == AV_NOPTS_VALUE) return ist.NextPts;
  return ToMicroseconds(frame.best_effort_timestamp, ist.Stream->time_base);
}

// Sends one packet, or the end of input when packet is null, and takes every frame the decoder
// gives back. A failed send is an error only for a real packet; during draining it is ignored and
// the remaining frames are still received.
bool TTranscodeRun::DecodeFrames(TInputStream& ist, const AVPacket* packet) {
  if (ff.avcodec_send_packet(ist.Decoder, packet) < 0 && packet) return false;
  const bool video = ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  for (;;) {
    const int received = ff.avcodec_receive_frame(ist.Decoder, decoded_.get());
    if (received == AVERROR_EOF && video && !packet) {
      // The head may hold a picture back (the deinterlacer looks one ahead).
      const int64_t next = ist.NextPts;
      // NextPts is saved and put back around this call, so the clock stays where the last decoded
      // frame left it.
      ShowVideoFrame(ist, nullptr);
      ist.NextPts = next;
    }
    // EAGAIN means the decoder needs more input; EOF means it is drained. Neither is an error.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return false;
    AVFrame& frame = *decoded_;
    ist.Pts = FramePts(frame, ist);
    if (video) {
      // The frame's length comes from the average frame rate, else r_frame_rate, else 40 ms.
      // repeat_pict adds half a frame per unit: 40,000 µs with repeat_pict 1 becomes 60,000 µs.
      const AVRational rate = ist.Stream->avg_frame_rate.num > 0 ? ist.Stream->avg_frame_rate : ist.Stream->r_frame_rate;
      int64_t duration = rate.num > 0 ? ff.av_rescale_q(1, AVRational{rate.den, rate.num}, kTimeBaseQ) : 40000;
      duration += duration * frame.repeat_pict / 2;
      ist.NextPts = ist.Pts + duration;
      ist.Quality = frame.quality;
      ShowVideoFrame(ist, &frame);
    } else {
      if (frame.sample_rate > 0) {
        // The audio clock moves by the samples decoded: 1152 samples at 44100 Hz add 26,122 µs.
        ist.NextPts = ist.Pts + static_cast<int64_t>(1000000) * frame.nb_samples / frame.sample_rate;
      }
      RateEmulate(ist);
      // Frames decoded from before the start position (the seek lands on a key frame) are not output.
      if (ist.Pts >= startTime_) {
        FeedAudioOutputs(ist, frame);
        ist.SkippedPackets = false;
      }
    }
    ff.av_frame_unref(decoded_.get());
    // A stop request ends the loop even if the decoder holds more frames.
    if (task_.StopRequested) return true;
  }
}

// Decodes one subtitle packet; to drain, a freshly allocated empty packet stands for the null one.
bool TTranscodeRun::DecodeSubtitle(TInputStream& ist, const AVPacket* packet) {
  AVSubtitle subtitle{};
  int got = 0;
  PacketPtr empty;
  if (!packet) {
    empty.reset(ff.av_packet_alloc());
    packet = empty.get();
  }
  // The subtitle decoder of this generation takes a non-const packet it does not change.
  if (ff.avcodec_decode_subtitle2(ist.Decoder, &subtitle, &got, const_cast<AVPacket*>(packet)) < 0) return false;
  // A packet may give no subtitle yet; that is not an error.
  if (!got) return true;
  // Subtitles before the start position are decoded but not sent to the outputs; only outputs that
  // encode this stream get them, with the packet's own pts.
  if (startTime_ == 0 || ist.Pts >= startTime_) {
    for (auto& ost : outputStreams_) {
      if (inputStreams_[static_cast<size_t>(ost->SourceIndex)].get() != &ist || !ost->EncodingNeeded) continue;
      DoSubtitleOut(*ost, ist, subtitle, packet->pts);
    }
  }
  ff.avsubtitle_free(&subtitle);
  return true;
}

// With rate emulation, sleeps until the wall clock since the stream's Start catches up with its
// Pts, but only when it is more than 1 ms ahead. The sleep is rounded down to whole milliseconds:
// 799,500 µs ahead sleeps 799,000 µs.
void TTranscodeRun::RateEmulate(const TInputStream& ist) const {
  if (!opt_.RateEmulation) return;
  const int64_t elapsed = ff.av_gettime() - ist.Start;
  if (ist.Pts > elapsed + 1000) ff.av_usleep(static_cast<unsigned>((ist.Pts - elapsed) / 1000 * 1000));
}

// Empties each open encoder fed by this stream; the pictures and sound still held on the way to it
// go first.
void TTranscodeRun::FlushEncoders(TInputStream& ist) {
  for (auto& ost : outputStreams_) {
    if (inputStreams_[static_cast<size_t>(ost->SourceIndex)].get() != &ist || !ost->EncodingNeeded) continue;
    if (!ost->EncoderOpen) continue;
    const AVCodecContext& enc = *ost->Codec;
    // Raw video into a format with no file of its own is passed over here, as are subtitles below.
    if (enc.codec_type == AVMEDIA_TYPE_VIDEO && (ost->File->Context->oformat->flags & AVFMT_NOFILE) &&
        enc.codec_id == AV_CODEC_ID_RAWVIDEO) {
      continue;
    }
    if (enc.codec_type == AVMEDIA_TYPE_SUBTITLE) continue;
    if (enc.codec_type == AVMEDIA_TYPE_AUDIO) {
      // Loudness normalisation gets its final call with no frame before the last audio frames are
      // encoded.
      if (ost->NormaliseLoudness) NormaliseLoudness(*ost, ist, nullptr);
      EncodeAudioFrames(*ost, true);
    } else if (enc.codec_type == AVMEDIA_TYPE_VIDEO && ost->Filters.Source) {
      // What the filter graph still holds goes out before the encoder is drained.
      FramePtr filtered(ff.av_frame_alloc());
      // A null frame marks the end of input for the filter graph; frames are pulled from the sink
      // only if the source took it.
      const bool closed = ff.av_buffersrc_add_frame_flags(ost->Filters.Source, nullptr, 0) >= 0;
      while (closed && ff.av_buffersink_get_frame(ost->Filters.Sink, filtered.get()) >= 0) {
        DoVideoOut(*ost, ist, *filtered);
        ff.av_frame_unref(filtered.get());
      }
    }
    DrainEncoder(*ost, true);
  }
}

// Moves a joined run on to the next file. It returns false after the last file, which ends
// MainLoop.
bool TTranscodeRun::FinishJoinedInput(int file) {
  if (file + 1 >= static_cast<int>(inputFiles_.size())) return false;
  const TInputFileState& state = inputFiles_[static_cast<size_t>(file)];
  for (int s = state.FirstStream; s < state.FirstStream + state.StreamCount; ++s) {
    TInputStream& ist = *inputStreams_[static_cast<size_t>(s)];
    if (!ist.DecodingNeeded) continue;
    // Drains each decoded stream of the finished file and resets its decoder; Flushed keeps
    // FinishRun from draining it again.
    ProcessPacket(ist, nullptr);
    ff.avcodec_flush_buffers(ist.Decoder);
    ist.Flushed = true;
  }
  double endTime = 0;
  // The next file starts where the longest output ended: outputs at 120.04 s add 120,040,000 µs to
  // its offset.
  for (const auto& ost : outputStreams_) endTime = std::max(endTime, ost->OutputTime);
  currentFile_ = file + 1;
  task_.InputFiles[static_cast<size_t>(currentFile_)].TsOffset += std::llround(endTime * 1000000.0);
  RemapJoinedOutputs(currentFile_);
  return true;
}

// The output streams take their sources from the next joined input, by the same rules as at the
// start; encoders and muxer streams carry on.
void TTranscodeRun::RemapJoinedOutputs(int file) {
  // Streams of the file are found through the file's FirstStream and StreamCount in the shared
  // stream list.
  const TInputFileState& state = inputFiles_[static_cast<size_t>(file)];
  AVFormatContext* ic = task_.InputFiles[static_cast<size_t>(file)].Context.get();
  for (auto& ost : outputStreams_) {
    const AVMediaType type = ost->Codec->codec_type;
    int chosen = -1;
    // The library's choice for this type is preferred on the first pass; the second pass takes the
    // first usable stream of the type.
    const int best = ff.av_find_best_stream(ic, type, -1, -1, nullptr, 0);
    for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
      for (int s = state.FirstStream; s < state.FirstStream + state.StreamCount && chosen < 0; ++s) {
        const TInputStream& ist = *inputStreams_[static_cast<size_t>(s)];
        // Streams for which HasNoVideoFrames holds are never chosen.
        const bool usable = ist.Stream->codecpar->codec_type == type && !HasNoVideoFrames(*ist.Stream);
        if (usable && (pass == 1 || best < 0 || ist.Index == best)) chosen = s;
      }
    }
    if (chosen < 0) {
      ost->Active = false;  // this input has nothing for it; the output's clock waits for the next
      continue;
    }
    TInputStream& ist = *inputStreams_[static_cast<size_t>(chosen)];
    ost->SourceIndex = chosen;
    ost->SyncInput = &ist;
    ost->Active = true;
    ist.Discard = false;
    // An output that encodes needs its new source decoded; OpenDecoders below must come after this
    // so those decoders are opened.
    if (ost->EncodingNeeded) ist.DecodingNeeded = true;
  }
  OpenDecoders();
  for (int s = state.FirstStream; s < state.FirstStream + state.StreamCount; ++s) {
    TInputStream& ist = *inputStreams_[static_cast<size_t>(s)];
    // The clocks restart at the file's offset, and NextPts is unknown so ProcessPacket takes it
    // from that Pts.
    ist.NextPts = AV_NOPTS_VALUE;
    ist.Pts = task_.InputFiles[static_cast<size_t>(file)].TsOffset;
    ist.IsStart = true;
  }
}

// Ends the run after MainLoop. Each open error burst is closed first so its time counts in
// MeasureLosses.
void TTranscodeRun::FinishRun() {
  std::vector<TInputStream*> draining;
  for (auto& ist : inputStreams_) {
    EndErrorBurst(*ist);
    if (ist->DecodingNeeded && !ist->Flushed) draining.push_back(ist.get());
  }
  // Every decoder first, so that the pictures are all out before sound is padded to their end.
  for (TInputStream* ist : draining) ProcessPacket(*ist, nullptr);
  // Padding needs every decoder drained, and must come before the encoders are flushed so the
  // added frames are encoded.
  PadPairedStreams();
  for (TInputStream* ist : draining) FlushEncoders(*ist);
  // A stopped run may have written nothing, so only a run that ended on its own is checked.
  if (!task_.StopRequested) CheckEveryStreamWritten();
  WriteTrailers();
  Report(true, -1);
  // Losses are looked for only when the run finished by itself.
  task_.Finished = !task_.StopRequested;
  if (task_.Finished) {
    task_.Losses = MeasureLosses();
    if (!task_.Losses.empty()) task_.Log(llWarning, task_.Losses);
  }
}

// A loss counts when it is more than 1 s and more than 2 % of the length asked: streams of one
// file differ in length by a frame or a packet, and containers round their durations.
std::string TTranscodeRun::MeasureLosses() const {
  // Converted length is the furthest output time of any video or audio output, in seconds.
  double converted = 0;
  for (const auto& ost : outputStreams_) {
    const AVMediaType type = ost->Codec->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) converted = std::max(converted, ost->OutputTime);
  }
  // Asked length is the input's length after the start position, capped by RecordingTime.
  double asked = task_.TotalDuration > 0 ? static_cast<double>(task_.TotalDuration - startTime_) / 1000000.0 : 0.0;
  if (opt_.RecordingTime != kNoLimit) asked = std::min(asked, static_cast<double>(opt_.RecordingTime) / 1000000.0);
  // Example: with 600 s asked, a loss counts above 12 s, so 590 s converted is not reported. The
  // lambda reads asked by reference, so after it is set to 0 below only the 1 s rule applies.
  const auto counts = [&asked](double lost) { return lost > 1.0 && lost > asked * 0.02; };
  if (task_.Join || asked <= 0 || opt_.MaxFrames[0] != INT32_MAX || opt_.LimitFileSize > 0 || opt_.Shortest) {
    asked = 0;  // the output's end is decided by something other than the input's length
  }
  if (asked > 0 && counts(asked - converted)) {
    return Format("converted %s of %s: the source ended early (damaged or incomplete)",
                  FormatTime(static_cast<int64_t>(converted * 1000000.0)).c_str(),
                  FormatTime(static_cast<int64_t>(asked * 1000000.0)).c_str());
  }
  int64_t dropped = 0;
  // The longest undecoded time of any single stream counts, not their sum.
  for (const auto& ist : inputStreams_) dropped = std::max(dropped, ist->DroppedUs);
  if (counts(static_cast<double>(dropped) / 1000000.0)) {
    return Format("%s of the source did not decode and was left out (damaged)", FormatTime(dropped).c_str());
  }
  return {};
}

// Writes each output file's trailer once, after marking the outputs that received at least one
// packet.
void TTranscodeRun::WriteTrailers() {
  for (TOutputFile* output : DistinctOutputs(task_)) {
    for (const auto& ost : outputStreams_) {
      if (ost->File == output && ost->PacketsWritten > 0) output->FramesWritten = true;
    }
    AVFormatContext* oc = output->Context.get();
    const int written = ff.av_write_trailer(oc);
    // An error recorded on the I/O context takes precedence over the trailer's return value.
    const int error = oc->pb && oc->pb->error < 0 ? oc->pb->error : written;
    if (error < 0) throw FFmpegException(WriteErrorText(output->FileName, error));
  }
}

void TTranscodeRun::CheckEveryStreamWritten() const {
  // Only video and audio outputs must have written a packet; the others may stay empty.
  if (opt_.DoPass == 1) return;  // a first pass measures: its encoder may keep everything to itself
  for (const auto& ost : outputStreams_) {
    const AVMediaType type = ost->Codec->codec_type;
    if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || ost->PacketsWritten > 0) continue;
    throw FFmpegException(
        Format("Nothing was converted into %s: %s", ost->File->FileName.c_str(), EmptyStreamReason(*ost).c_str()));
  }
}

// Picks the first cause that applies: a zero or negative duration, a frame limit of zero or less,
// a start past the input's end, a size limit, and otherwise the input giving nothing.
std::string TTranscodeRun::EmptyStreamReason(const TOutputStream& ost) const {
  const bool video = ost.Codec->codec_type == AVMEDIA_TYPE_VIDEO;
  const char* kind = video ? "video" : "audio";
  if (opt_.RecordingTime != kNoLimit && opt_.RecordingTime <= 0) {
    return "the duration to convert is " + FormatTime(opt_.RecordingTime);
  }
  const int limit = opt_.MaxFrames[FrameLimitIndex(ost.Codec->codec_type)];
  if (limit <= 0) return Format("the %s frame limit is %d", kind, limit);
  const TInputStream& ist = *inputStreams_[static_cast<size_t>(ost.SourceIndex)];
  const TInputFile& input = task_.InputFiles[static_cast<size_t>(ist.FileIndex)];
  const AVFormatContext& ic = *input.Context;
  // The start compared with the input's duration is the file's own start plus the run's start
  // position, both in µs.
  const int64_t start = input.StartUs + startTime_;
  if (ic.duration != AV_NOPTS_VALUE && ic.duration > 0 && start >= ic.duration) {
    return Format("the start %s lies beyond the end of %s (%s)", FormatTime(start).c_str(), ic.url,
                  FormatTime(ic.duration).c_str());
  }
  if (opt_.LimitFileSize > 0) {
    return Format("the size limit of %lld bytes was reached before the first %s frame",
                  static_cast<long long>(opt_.LimitFileSize), kind);
  }
  return Format("%s gave no %s frame to convert", ic.url, kind);
}

// Only the muxer named "dv" pairs pictures with sound.
bool PairsPicturesWithSound(const TOutputFile& output) { return std::string(output.Context->oformat->name) == "dv"; }

// A DV frame carries a picture together with its sound, and the muxer writes only the frames that
// have both: the stream that ends first goes on to the other's end, the pictures by repeating the
// last one, the sound with silence.
void TTranscodeRun::PadPairedStreams() {
  // A file's sound end is the furthest of its open audio outputs, counting samples encoded plus
  // those still in the FIFO, in seconds.
  const auto soundEnd = [this](const TOutputFile* file) {
    double end = 0;
    for (const auto& audio : outputStreams_) {
      if (audio->File != file || !audio->EncoderOpen || audio->Codec->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      const int64_t samples = audio->SyncOpts + ff.av_audio_fifo_size(audio->Fifo);
      end = std::max(end, static_cast<double>(samples) / audio->Codec->sample_rate);
    }
    return end;
  };
  for (auto& video : outputStreams_) {
    // Every output with a last picture and an open encoder is checked here, whatever its format;
    // without sound in its file the sound end is 0 and nothing is added.
    if (!video->LastPicture || !video->EncoderOpen) continue;
    const AVRational base = video->Codec->time_base;
    // Frames needed to reach the sound's end in encoder ticks, capped by what the video frame
    // limit still allows. Example: sound ends at 10.0 s, time base 1/25, so 250 ticks; with
    // SyncOpts 240 that is 10 repeated frames.
    const int64_t missing =
        std::min<int64_t>(std::llround(soundEnd(video->File) * base.den / base.num) - video->SyncOpts,
                          opt_.MaxFrames[0] - video->FrameNumber);
    if (missing <= 0) continue;
    const TInputStream& ist = *inputStreams_[static_cast<size_t>(video->SourceIndex)];
    // The gap is checked in seconds before any frame is added: 10 frames at 1/25 is 0.4 s.
    CheckGap(ist, static_cast<double>(missing) * base.num / base.den);
    task_.DupFrames += static_cast<int>(missing);
    for (int64_t i = 0; i < missing && !task_.StopRequested; ++i) {
      EncodePicture(*video, *video->LastPicture, *video->LastPicture, 0);
    }
  }
  for (auto& audio : outputStreams_) {
    if (!audio->EncoderOpen || audio->Codec->codec_type != AVMEDIA_TYPE_AUDIO ||
        !PairsPicturesWithSound(*audio->File)) {
      continue;
    }
    double picturesEnd = 0;
    for (const auto& video : outputStreams_) {
      if (video->File == audio->File && video->Codec->codec_type == AVMEDIA_TYPE_VIDEO) {
        picturesEnd = std::max(picturesEnd, video->OutputTime);
      }
    }
    const int rate = audio->Codec->sample_rate;
    // Samples needed to reach the pictures' end: 10.0 s at 48000 Hz is 480,000; with 478,000
    // encoded and 1000 queued, 1000 samples of silence are added.
    const int64_t missing = std::llround(picturesEnd * rate) - audio->SyncOpts - ff.av_audio_fifo_size(audio->Fifo);
    if (missing > 0) InsertSilence(*audio, *inputStreams_[static_cast<size_t>(audio->SourceIndex)], missing);
  }
}

// The first output file's size: the larger of its position and the size its I/O context reports.
int64_t TTranscodeRun::OutputSize() const {
  const AVFormatContext* oc = task_.OutputFiles.empty() ? nullptr : task_.OutputFiles[0]->Context.get();
  if (!oc || !oc->pb) return 0;
  const int64_t position = ff.avio_seek(oc->pb, 0, SEEK_CUR);
  const int64_t size = ff.avio_size(oc->pb);
  return std::max(size, position);
}

// Builds a progress line and either passes the values to OnProgress or logs the line. On the final
// call, a total summary follows.
void TTranscodeRun::Report(bool final, int file) {
  const int64_t size = OutputSize();
  const int64_t now = ff.av_gettime();
  std::string line;
  int frameNumber = -1, fps = -1;
  float quality = -1.0f;
  bool firstVideo = true;
  for (const auto& ost : outputStreams_) {
    if (ost->Codec->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    const float q = ost->EncodingNeeded ? static_cast<float>(ost->LastQuality) / FF_QP2LAMBDA : -1.0f;
    // Only the first active video output gives the frame count, fps and PSNR; later video outputs
    // add their quality alone.
    if (!firstVideo) {
      line += Format("q=%2.1f ", static_cast<double>(q));
      continue;
    }
    if (!ost->Active) continue;
    firstVideo = false;
    frameNumber = ost->FrameNumber;
    // Before the first encoded picture nothing is reported at all.
    if (frameNumber < 1) return;
    const double t = static_cast<double>(now - runStart_) / 1000000.0;
    // fps is shown as 0 during the first second of the run.
    fps = t > 1 ? static_cast<int>(frameNumber / t + 0.5) : 0;
    quality = q;
    line += Format("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, static_cast<double>(q));
    if (final) line += "L";
    if (opt_.QpHist) {
      // The quantiser is clamped to 0–51 and counted; each bin is shown as one hex digit of
      // log2(count+1), so a count of 3 shows as 2.
      const int qp = std::clamp(static_cast<int>(std::lround(q)), 0, 51);
      ++task_.QpHistogram[static_cast<size_t>(qp)];
      for (int count : task_.QpHistogram) line += Format("%X", static_cast<int>(std::lround(std::log2(count + 1))));
    }
    if (ost->EncodingNeeded && (ost->Codec->flags & AV_CODEC_FLAG_PSNR)) {
      const char planes[3] = {'Y', 'U', 'V'};
      double errorSum = 0, scaleSum = 0;
      line += "PSNR=";
      for (int p = 0; p < 3; ++p) {
        const double error = static_cast<double>(final ? ost->Codec->error[p] : ost->LastError[static_cast<size_t>(p)]);
        // Plane area times 255² per frame. The final figure uses the encoder's running error over
        // all frames, so the scale is multiplied by the frame count; U and V count at a quarter of
        // the area. The 1e-9 floor keeps log10 defined when the error is zero.
        double scale = static_cast<double>(ost->Codec->width) * ost->Codec->height * 255.0 * 255.0;
        if (final) scale *= frameNumber;
        if (p > 0) scale /= 4;
        errorSum += error;
        scaleSum += scale;
        line += Format("%c:%2.2f ", planes[p], -10.0 * std::log10(std::max(error, 1e-9) / scale));
      }
      line += Format("*:%2.2f ", -10.0 * std::log10(std::max(errorSum, 1e-9) / scaleSum));
    }
  }

  // Time is taken from the output that is furthest behind; 0.01 s is the floor so the bitrate
  // never divides by zero.
  double outputTime = 1e10;
  for (const auto& ost : outputStreams_) {
    if (ost->OutputTime > 0 && ost->OutputTime < outputTime) outputTime = ost->OutputTime;
  }
  if (outputTime < 0.01) outputTime = 0.01;
  const bool callback = static_cast<bool>(task_.OnProgress);
  if (callback || opt_.Verbose > 0 || final) {
    // Bits over seconds in kbit/s: 1,000,000 bytes over 8 s give 1000.
    const double bitrate = static_cast<double>(size) * 8 / outputTime / 1000.0;
    line += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", static_cast<double>(size) / 1024.0, outputTime,
                   bitrate);
    const int dupDrop = task_.DupFrames + task_.DropFrames;
    if (dupDrop) line += Format(" dup=%d drop=%d", task_.DupFrames, task_.DropFrames);
    if (callback) {
      // With a callback, the line is also logged only when the count of duplicated and dropped
      // frames has changed since the last report.
      if (dupDrop != lastDupDrop_ && opt_.Verbose >= 0) task_.Log(llVerbose, line);
      task_.OnProgress(task_, file, frameNumber, fps, quality, static_cast<float>(bitrate), size,
                       static_cast<int64_t>(outputTime * 1000000.0), task_.TotalDuration);
    } else if (opt_.Verbose >= 0) {
      task_.Log(llVerbose, line);
    }
    lastDupDrop_ = dupDrop;
  }
  if (final && opt_.Verbose >= 0) {
    // Muxing overhead is the share of the file beyond the video, audio and header bytes: 1,050,000
    // bytes of file over 1,000,000 of streams gives 5%.
    const double sum = static_cast<double>(task_.VideoSize + task_.AudioSize + task_.ExtraSize);
    task_.Log(llVerbose, Format("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                                static_cast<double>(task_.VideoSize) / 1024.0,
                                static_cast<double>(task_.AudioSize) / 1024.0,
                                static_cast<double>(task_.ExtraSize) / 1024.0,
                                sum > 0 ? (static_cast<double>(size) - sum) * 100.0 / sum : 0.0));
  }
}

}  // namespace quillon
