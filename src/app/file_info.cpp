/*
 * Builds the file information window's texts from the facts a list row already holds, and can
 * refresh those facts from the file. FileInfoTexts reads only row.Facts and formats them with
 * FileLengthText, FrameRateText and FrameCountText. ProbeRowAgain overwrites row.Facts only on
 * success, so calling it before FileInfoTexts makes the window show what the file holds now.
 */
#include "app/file_info.h"

#include "app/captions.h"
#include "app/media_facts.h"
#include "engine/probe.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

std::string FileLengthText(int64_t durationUs) {
  // "%.3lld" pads the millisecond part to three digits: 2,040,000 µs gives "2" and "040", so
  // "2.040 Second", and 0 gives "0.000 Second".
  if (durationUs < 0) return "N/A";
  return Format("%lld.%.3lld Second", static_cast<long long>(durationUs / 1000000),
                static_cast<long long>(durationUs / 1000 % 1000));
}

// Frames a second as a person writes them: 25, 29.97, 23.976.
std::string FrameRateText(int num, int den) {
  if (num <= 0 || den <= 0) return "N/A";
  if (num % den == 0) return std::to_string(num / den);
  // Three decimals, then trailing zeros dropped: 30000/1001 prints "29.970" and becomes "29.97",
  // and 5/2 gives "2.5".
  std::string text = Format("%.3f", static_cast<double>(num) / den);
  while (text.back() == '0') text.pop_back();
  return text;
}

// The frames the length holds at the stream's rate; the count a player steps through.
std::string FrameCountText(int64_t durationUs, int num, int den) {
  if (durationUs < 0 || num <= 0 || den <= 0) return "N/A";
  // Long double keeps durationUs * num from overflowing 64 bits. The count is rounded half up: 5 s
  // at 30000/1001 is 149.85 frames, shown as 150.
  const long double frames = static_cast<long double>(durationUs) * num / den / 1e6L;
  return std::to_string(static_cast<long long>(frames + 0.5L));
}

TFileInfoTexts FileInfoTexts(const TListRow& row) {
  const TMediaFacts& facts = row.Facts;
  TFileInfoTexts texts;
  texts.SourceName = ShortenedPath(row.Caption, kFileInfoNameShortening);
  texts.FileLength = FileLengthText(facts.DurationUs);
  texts.Format = facts.FormatName;
  if (facts.HasVideo) {
    texts.Resolution = std::to_string(facts.Width) + "x" + std::to_string(facts.Height);
    texts.BitRate = std::to_string(facts.VideoBitRate);
    texts.FrameRate = FrameRateText(facts.FrameRateNum, facts.FrameRateDen);
    texts.TotalFrame = FrameCountText(facts.DurationUs, facts.FrameRateNum, facts.FrameRateDen);
  }
  if (facts.HasAudio) {
    // The codec's own name: the library's description adds a profile and a tag after it.
    texts.AudioFormat = facts.AudioCodec;
    texts.AudioBitRate = std::to_string(facts.AudioBitRate);
    texts.SampleRate = std::to_string(facts.SampleRate);
    texts.Channel = std::to_string(facts.Channels);
  }
  return texts;
}

bool ProbeRowAgain(TListRow& row, std::string& problem) {
  // The existence check comes first, so a file that has gone is reported with NotAFileText rather
  // than as unreadable.
  if (!FileExists(row.Caption)) {
    problem = row.Caption + ": " + NotAFileText(row.Caption);
    return false;
  }
  TCustomAVProbe probe;
  if (!probe.LoadFile(row.Caption)) {
    problem = row.Caption + ": not a video or audio file that can be read any more";
    return false;
  }
  // Facts are replaced only after a successful load; both failures above leave the old ones.
  row.Facts = ReadMediaFacts(probe);
  return true;
}

}  // namespace quillon
