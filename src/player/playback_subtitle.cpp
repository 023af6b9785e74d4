/*
 * Decodes bitmap subtitles on their own thread into a ring of subpictures, at most four waiting,
 * guarded by subpictureMutex_, and overlays them on YUV 4:2:0 pictures. SubtitleThread fills the
 * slot at subWriteIndex_ after turning each palette into YUV. ReleaseSubpictures frees from
 * subReadIndex_ as time passes and wakes the writer. BlendSubtitles draws the slot at
 * subReadIndex_ without removing it.
 */
#include <algorithm>
#include <chrono>

#include "player/playback.h"

namespace quillon {

namespace {

// ITU-R BT.601 studio range in fixed point with 10 fractional bits.
constexpr int kScaleBits = 10;
constexpr int kOneHalf = 1 << (kScaleBits - 1);
// Rounds to the nearest 1/1024: Fix(0.25678822) is 262.95 + 0.5, truncated to 263.
constexpr int Fix(double x) { return static_cast<int>(x * (1 << kScaleBits) + 0.5); }

struct TYuv {
  int Y, U, V;
};

TYuv RgbToYuv(int r, int g, int b) {
  TYuv yuv;
  // White (255, 255, 255) gives (879 * 255 + 16896) >> 10 = 235 and black gives 16896 >> 10 = 16,
  // the studio luma range.
  yuv.Y =
      (Fix(0.25678822) * r + Fix(0.5041294) * g + Fix(0.09790588) * b + (kOneHalf + (16 << kScaleBits))) >> kScaleBits;
  // The chroma weights sum to zero in fixed point (-152 - 298 + 450 for U, 450 - 377 - 73 for V),
  // so any grey lands at exactly 128.
  yuv.U = ((-Fix(0.14822651) * r - Fix(0.2909892) * g + Fix(0.4392157) * b + (kOneHalf - 1)) >> kScaleBits) + 128;
  yuv.V = ((Fix(0.4392157) * r - Fix(0.36779043) * g - Fix(0.07142525) * b + (kOneHalf - 1)) >> kScaleBits) + 128;
  return yuv;
}

// Palette entries 0xAARRGGBB become 0xAAYYUUVV.
void PaletteToYuv(AVSubtitleRect& rect) {
  if (!rect.data[1]) return;
  auto* palette = reinterpret_cast<uint32_t*>(rect.data[1]);
  for (int i = 0; i < std::min(rect.nb_colors, 256); ++i) {
    const uint32_t argb = palette[i];
    const TYuv yuv = RgbToYuv((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    palette[i] = (argb & 0xFF000000u) | (static_cast<uint32_t>(std::clamp(yuv.Y, 0, 255)) << 16) |
                 (static_cast<uint32_t>(std::clamp(yuv.U, 0, 255)) << 8) |
                 static_cast<uint32_t>(std::clamp(yuv.V, 0, 255));
  }
}

// Integer weighted mean over 255: under 100, over 200 and alpha 128 give (12700 + 25600) / 255 =
// 150, truncated.
uint8_t Blend(uint8_t under, int over, int alpha) {
  return static_cast<uint8_t>((under * (255 - alpha) + over * alpha) / 255);
}

// Loops only over the part of the rect inside the overlay but indexes the bitmap from the rect's
// own origin, so a rect starting off the frame is clipped rather than shifted.
void BlendRect(AVFrame& overlay, const AVSubtitleRect& rect) {
  if (rect.type != SUBTITLE_BITMAP || !rect.data[0] || !rect.data[1]) return;
  const auto* palette = reinterpret_cast<const uint32_t*>(rect.data[1]);
  for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.h, overlay.height); ++y) {
    for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.w, overlay.width); ++x) {
      const uint8_t index = rect.data[0][(y - rect.y) * rect.linesize[0] + (x - rect.x)];
      if (index >= rect.nb_colors) continue;
      const uint32_t colour = palette[index];
      const int alpha = static_cast<int>(colour >> 24);
      if (alpha == 0) continue;
      uint8_t& luma = overlay.data[0][y * overlay.linesize[0] + x];
      luma = Blend(luma, (colour >> 16) & 0xFF, alpha);
      // The overlay holds one chroma sample per 2x2 block, so only each block's even-row,
      // even-column pixel sets chroma, with its own alpha.
      if ((x & 1) || (y & 1)) continue;
      uint8_t& u = overlay.data[1][(y / 2) * overlay.linesize[1] + x / 2];
      uint8_t& v = overlay.data[2][(y / 2) * overlay.linesize[2] + x / 2];
      u = Blend(u, (colour >> 8) & 0xFF, alpha);
      v = Blend(v, colour & 0xFF, alpha);
    }
  }
}

}  // namespace

void TPlayback::SubtitleThread() {
  const AVRational timeBase = container_->streams[subtitleStream_]->time_base;
  while (!abortRequest_) {
    while (paused_ && !abortRequest_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PacketQueue::TItem item;
    if (subtitleQueue_.Get(item, true) != PacketQueue::TGet::Got) break;
    if (item.Flush) {
      ff.avcodec_flush_buffers(subtitleDecoder_.get());
      continue;
    }
    std::unique_lock lock(subpictureMutex_);
    // Blocks until ReleaseSubpictures frees a slot or abort is asked.
    subpictureChanged_.wait(lock, [this] { return subpictureCount_ < 4 || abortRequest_; });
    if (abortRequest_) break;
    TSubpicture& slot = subpictures_[subWriteIndex_];
    lock.unlock();
    int got = 0;
    AVSubtitle subtitle{};
    ff.avcodec_decode_subtitle2(subtitleDecoder_.get(), &subtitle, &got, item.Packet.get());
    // A packet without output uses no slot: the index and count move only once a bitmap subtitle
    // is stored.
    if (!got) continue;
    if (subtitle.format != 0) {  // text: nothing to blend
      ff.avsubtitle_free(&subtitle);
      continue;
    }
    for (unsigned i = 0; i < subtitle.num_rects; ++i) PaletteToYuv(*subtitle.rects[i]);
    lock.lock();
    slot.Subtitle = subtitle;
    slot.Time = item.Packet->pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(item.Packet->pts) * av_q2d(timeBase);
    slot.Valid = true;
    subWriteIndex_ = (subWriteIndex_ + 1) % static_cast<int>(subpictures_.size());
    ++subpictureCount_;
  }
}

// Frees from the oldest while it has ended or the next one's start has come; with Time 10 and
// end_display_time 3000 it ends once time exceeds 13.
void TPlayback::ReleaseSubpictures(double time) {
  std::lock_guard lock(subpictureMutex_);
  const int size = static_cast<int>(subpictures_.size());
  while (subpictureCount_ > 0) {
    TSubpicture& current = subpictures_[subReadIndex_];
    const TSubpicture* next = subpictureCount_ > 1 ? &subpictures_[(subReadIndex_ + 1) % size] : nullptr;
    const bool ended = time > current.Time + current.Subtitle.end_display_time / 1000.0;
    const bool replaced = next && time >= next->Time + next->Subtitle.start_display_time / 1000.0;
    if (!ended && !replaced) break;
    ff.avsubtitle_free(&current.Subtitle);
    current.Valid = false;
    subReadIndex_ = (subReadIndex_ + 1) % size;
    --subpictureCount_;
  }
  subpictureChanged_.notify_all();
}

void TPlayback::BlendSubtitles(AVFrame& overlay, double time) {
  std::lock_guard lock(subpictureMutex_);
  if (subpictureCount_ == 0) return;
  const TSubpicture& current = subpictures_[subReadIndex_];
  if (time < current.Time + current.Subtitle.start_display_time / 1000.0) return;
  for (unsigned i = 0; i < current.Subtitle.num_rects; ++i) BlendRect(overlay, *current.Subtitle.rects[i]);
}

}  // namespace quillon
