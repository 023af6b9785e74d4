/*
 * Turns encoder output, copied input packets and encoded subtitles into packets for the output
 * files. DrainEncoder pulls each packet from an encoder, records its size, quality and pass-1
 * statistics, moves it to the stream's time base and hands it to WritePacket; CopyPacket and
 * DoSubtitleOut build their packets themselves and go the same way. WritePacket runs the stream's
 * bitstream filters in turn, keeps each decoding time above the last through
 * MakeTimestampsIncrease and passes the packet to the interleaving muxer. The per-stream counters
 * and last times live in TOutputStream; the reused packet encoded_ and the subtitle buffer belong
 * to the run.
 */
#include <cerrno>

#include "engine/ffmpeg_exception.h"
#include "engine/logger.h"
#include "engine/output_files.h"
#include "engine/pipeline.h"
#include "engine/utils.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

namespace {

// The statistics an encoder attaches to each packet: quality first, then the error per plane.
void ReadQuality(const AVPacket& packet, TOutputStream& ost) {
  size_t size = 0;
  const uint8_t* stats = ff.av_packet_get_side_data(&packet, AV_PKT_DATA_QUALITY_STATS, &size);
  // Without side data, or with fewer than the four bytes of quality, the previous values stay.
  if (!stats || size < 4) return;
  // Little-endian: bytes 01 02 00 00 give 0x0201, which is 513; the last byte is widened to
  // unsigned so shifting it into the top bit cannot overflow an int.
  ost.LastQuality = static_cast<int>(stats[0] | stats[1] << 8 | stats[2] << 16 | static_cast<uint32_t>(stats[3]) << 24);
  // Each plane's error is 8 little-endian bytes from offset 8, read only while whole: 32 bytes
  // give three planes, 20 bytes only the first.
  for (size_t p = 0; p < 3 && 8 + 8 * p + 8 <= size; ++p) {
    uint64_t error = 0;
    for (int b = 7; b >= 0; --b) error = error << 8 | stats[8 + 8 * p + static_cast<size_t>(b)];
    ost.LastError[p] = error;
  }
}

}  // namespace

// Most encoders hand over their statistics with each packet; libvpx hands over all of them once,
// when it has been drained, with no packet at all.
void TTranscodeRun::WritePassStatistics(TOutputStream& ost, AVCodecContext& enc) {
  // Called for each packet and again at the end, so an unchanged statistics text is not written
  // twice; without a log file or statistics nothing happens.
  if (!ost.LogFile || !enc.stats_out || ost.LastStatistics == enc.stats_out) return;
  ost.LastStatistics = enc.stats_out;
  // Flushed at once so the file holds everything written so far.
  if (std::fputs(enc.stats_out, ost.LogFile) < 0 || std::fflush(ost.LogFile) != 0) {
    throw FFmpegException("Cannot write the log file for pass-1 encoding: " + SystemErrorText(errno));
  }
}

// Takes every packet the encoder has ready; with flushing, it first tells the encoder no frames
// follow and so takes everything left.
void TTranscodeRun::DrainEncoder(TOutputStream& ost, bool flushing) {
  AVCodecContext& enc = *ost.Codec;
  const bool video = enc.codec_type == AVMEDIA_TYPE_VIDEO;
  // Sending a null frame puts the encoder into draining; if it refuses, nothing more is taken.
  if (flushing && ff.avcodec_send_frame(&enc, nullptr) < 0) return;
  for (;;) {
    const int received = ff.avcodec_receive_packet(&enc, encoded_.get());
    // End of stream is where statistics given all at once arrive, so they are written before
    // returning.
    if (received == AVERROR_EOF && video) WritePassStatistics(ost, enc);
    // EAGAIN means the encoder needs another frame before it has more; either way the loop ends.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    if (received < 0) throw FFmpegException(video ? "Video encoding failed" : "Audio encoding failed");
    (video ? task_.VideoSize : task_.AudioSize) += encoded_->size;
    ReadQuality(*encoded_, ost);
    if (video) {
      WritePassStatistics(ost, enc);
      WriteVideoStatistics(ost, encoded_->size);
    }
    // The encoder stamps packets in its own time base; the muxer expects the stream's.
    ff.av_packet_rescale_ts(encoded_.get(), enc.time_base, ost.Stream->time_base);
    WritePacket(ost, *encoded_);
  }
}

void TTranscodeRun::WritePacket(TOutputStream& ost, AVPacket& packet) {
  // Set first: the error message below and the muxer both use it.
  packet.stream_index = ost.Stream->index;
  for (BsfPtr& bsf : ost.BitstreamFilters) {
    // While its input codec type reads as zero, the filter is given the output stream's parameters
    // and time base and initialised.
    if (!bsf->par_in->codec_type) {
      ff.avcodec_parameters_copy(bsf->par_in, ost.Stream->codecpar);
      bsf->time_base_in = ost.Stream->time_base;
      ff.av_bsf_init(bsf.get());
    }
    // The filter works on a clone, so a failure leaves the packet as it was for the next filter
    // and the muxer; only one output packet is taken per packet sent.
    PacketPtr copy(ff.av_packet_clone(&packet));
    int result = ff.av_bsf_send_packet(bsf.get(), copy.get());
    if (result >= 0) result = ff.av_bsf_receive_packet(bsf.get(), copy.get());
    if (result >= 0) {
      // On success the filtered packet replaces the original's contents.
      ff.av_packet_unref(&packet);
      ff.av_packet_ref(&packet, copy.get());
      continue;
    }
    const std::string message = ErrorText(Format("%s failed for stream %d, codec %s", bsf->filter->name,
                                                 packet.stream_index,
                                                 ost.EncodingNeeded && ost.Codec->codec ? ost.Codec->codec->name : "copy"),
                                          result);
    // Otherwise the error is logged and the unfiltered packet goes on.
    if (opt_.ExitOnError) throw FFmpegException(message);
    task_.Log(llError, message);
  }
  // For copied streams the output time is where the packet ends: pts 900 and duration 100 in a
  // 1/1000 base give 1.0 seconds.
  if (packet.pts != AV_NOPTS_VALUE && !ost.EncodingNeeded) {
    ost.OutputTime = static_cast<double>(packet.pts + packet.duration) * ost.Stream->time_base.num /
                     ost.Stream->time_base.den;
  }
  MakeTimestampsIncrease(ost, packet);
  AVFormatContext* oc = ost.File->Context.get();
  const int written = ff.av_interleaved_write_frame(oc, &packet);
  // A failure of the file's I/O is reported with the file's name; any other with the call's own
  // error.
  if (written < 0 && oc->pb && oc->pb->error < 0) throw FFmpegException(WriteErrorText(ost.File->FileName, oc->pb->error));
  if (written < 0) throw FFmpegException(ErrorText("av_interleaved_write_frame()", written));
  ++ost.PacketsWritten;
}

// The muxer refuses a decoding time that does not increase (or, where its format allows equal
// times, one that goes back); such a packet is moved just after the one before it.
void TTranscodeRun::MakeTimestampsIncrease(TOutputStream& ost, AVPacket& packet) {
  // A packet without a decoding time passes as it is and does not become the last one.
  if (packet.dts == AV_NOPTS_VALUE) return;
  const bool equalAllowed = ost.File->Context->oformat->flags & AVFMT_TS_NONSTRICT;
  if (ost.LastDts != AV_NOPTS_VALUE) {
    // Example: after 100, a strict format needs at least 101, so a packet at 99 with pts 100
    // becomes 101 and 101; a non-strict one needs only 100.
    const int64_t least = ost.LastDts + (equalAllowed ? 0 : 1);
    if (packet.dts < least) {
      // Only the first case per stream is logged, with both times in the common time base.
      if (!ost.WarnedTimestamps) {
        ost.WarnedTimestamps = true;
        const AVRational base = ost.Stream->time_base;
        task_.Log(llWarning,
                  Format("Output stream #%d.%d: a packet at %s follows one at %s; its time is moved "
                         "forward (this stream's later cases are not reported)",
                         ost.FileIndex, ost.Index, FormatTime(ff.av_rescale_q(packet.dts, base, kTimeBaseQ)).c_str(),
                         FormatTime(ff.av_rescale_q(ost.LastDts, base, kTimeBaseQ)).c_str()));
      }
      packet.dts = least;
      if (packet.pts != AV_NOPTS_VALUE && packet.pts < least) packet.pts = least;
    }
  }
  // Recorded even when unchanged, so the next packet is measured against this one.
  ost.LastDts = packet.dts;
}

void TTranscodeRun::CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket& packet) {
  const AVRational in = ist.Stream->time_base;
  const AVRational out = ost.Stream->time_base;
  const int64_t startOffset = ff.av_rescale_q(startTime_, kTimeBaseQ, out);
  // Until the first packet is written, packets that are not keyframes are dropped unless the
  // options keep them; FrameNumber counts written packets, so later ones pass.
  if (ost.FrameNumber == 0 && !(packet.flags & AV_PKT_FLAG_KEY) && !opt_.CopyInitialNonKeyframes) return;
  if (ost.Codec->codec_type == AVMEDIA_TYPE_AUDIO) task_.AudioSize += packet.size;
  if (ost.Codec->codec_type == AVMEDIA_TYPE_VIDEO) {
    task_.VideoSize += packet.size;
    ++ost.SyncOpts;
  }
  PacketPtr copy(ff.av_packet_clone(&packet));
  if (!copy) throw std::bad_alloc();
  // Times move from the input's base to the output's and the start position is taken off: pts
  // 180000 at 1/90000 with a 0.5 s start becomes 2000 - 500 = 1500 at 1/1000.
  copy->pts = packet.pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : ff.av_rescale_q(packet.pts, in, out) - startOffset;
  // A packet without a decoding time takes the input stream's current clock instead.
  copy->dts = packet.dts == AV_NOPTS_VALUE ? ff.av_rescale_q(ist.Pts, kTimeBaseQ, out) - startOffset
                                           : ff.av_rescale_q(packet.dts, in, out) - startOffset;
  copy->duration = ff.av_rescale_q(packet.duration, in, out);
  // The byte position in the input does not apply to the output.
  copy->pos = -1;
  WritePacket(ost, *copy);
  ++ost.FrameNumber;
}

void TTranscodeRun::DoSubtitleOut(TOutputStream& ost, TInputStream& ist, AVSubtitle& subtitle, int64_t packetPts) {
  if (packetPts == AV_NOPTS_VALUE) {
    if (opt_.ExitOnError) throw FFmpegException("Subtitle packets must have a pts");
    task_.Log(llError, "Subtitle packets must have a pts");
    return;
  }
  // The 1 MiB encoding buffer is made on the first subtitle and kept.
  if (subtitleBuffer_.empty()) subtitleBuffer_.resize(1 << 20);
  AVCodecContext& enc = *ost.Codec;
  const bool dvb = enc.codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  // DVB subtitles go out twice: the picture, then an empty packet.
  const int times = dvb ? 2 : 1;
  const unsigned rects = subtitle.num_rects;
  for (int i = 0; i < times; ++i) {
    subtitle.num_rects = i == 0 ? rects : 0;  // the second DVB packet clears the screen
    // The start offset, in milliseconds, moves into pts and the display window is made relative to
    // it; on the second pass start is already 0, so neither changes again.
    subtitle.pts = ff.av_rescale_q(packetPts, ist.Stream->time_base, kTimeBaseQ) +
                   static_cast<int64_t>(subtitle.start_display_time) * 1000;
    subtitle.end_display_time -= subtitle.start_display_time;
    subtitle.start_display_time = 0;
    const int size = ff.avcodec_encode_subtitle(&enc, subtitleBuffer_.data(), static_cast<int>(subtitleBuffer_.size()),
                                                &subtitle);
    // The rectangle count is put back before any throw, so the caller's subtitle keeps its
    // rectangles.
    subtitle.num_rects = rects;
    if (size < 0) throw FFmpegException("Subtitle encoding failed");
    PacketPtr packet(ff.av_packet_alloc());
    if (ff.av_new_packet(packet.get(), size) < 0) throw std::bad_alloc();
    std::memcpy(packet->data, subtitleBuffer_.data(), static_cast<size_t>(size));
    packet->pts = ff.av_rescale_q(subtitle.pts, kTimeBaseQ, ost.Stream->time_base);
    packet->duration = ff.av_rescale_q(subtitle.end_display_time, AVRational{1, 1000}, ost.Stream->time_base);
    // DVB packets are shifted by 90 ticks per millisecond; the first adds 0 since start was
    // zeroed, the second its end, so a 3000 ms subtitle gets its clearing packet 270000 ticks
    // later.
    if (dvb) packet->pts += 90 * static_cast<int64_t>(i == 0 ? subtitle.start_display_time : subtitle.end_display_time);
    packet->dts = packet->pts;
    // Seconds, from the subtitle time divided by a million.
    ost.OutputTime = static_cast<double>(subtitle.pts) / 1000000.0;
    WritePacket(ost, *packet);
    ++ost.FrameNumber;
  }
}

}  // namespace quillon
