/*
 * Copies what an opened probe reports into a TMediaFacts, so later readers need not open the file
 * again: the duration, container name and stream counts always, and the first video and first
 * audio stream's details only when the probe names such a stream.
 */
#include "app/media_facts.h"

#include <algorithm>

#include "engine/probe.h"

namespace quillon {

TMediaFacts ReadMediaFacts(TCustomAVProbe& probe) {
  TMediaFacts facts;
  facts.DurationUs = probe.GetFileStreamInfo().Duration;
  facts.FormatName = probe.FormatName();
  // Counts are clamped at zero, so a negative count from the probe reads as no streams.
  facts.VideoStreamCount = std::max(probe.VideoStreamCount(), 0);
  facts.AudioStreamCount = std::max(probe.AudioStreamCount(), 0);
  facts.SubtitleStreamCount = std::max(probe.SubtitleStreamCount(), 0);
  // Both checks must pass; otherwise the video fields keep their -1 defaults and HasVideo stays
  // false.
  if (probe.FirstVideoStream() >= 0 && probe.IsVideoStream(probe.FirstVideoStream())) {
    const TVideoStreamInfo video = probe.GetVideoStreamInfo(probe.FirstVideoStream());
    facts.HasVideo = true;
    facts.Width = video.Width;
    facts.Height = video.Height;
    // A non-positive aspect becomes 0, the value that means the file does not say.
    facts.DisplayAspect = video.AspectRatio > 0 ? video.AspectRatio : 0;
    facts.Rotation = video.Rotation;
    facts.VideoBitRate = video.BitRate;
    facts.FrameRateNum = video.FrameRateNum;
    facts.FrameRateDen = video.FrameRateDen;
  }
  if (probe.FirstAudioStream() >= 0 && probe.IsAudioStream(probe.FirstAudioStream())) {
    const TAudioStreamInfo audio = probe.GetAudioStreamInfo(probe.FirstAudioStream());
    facts.HasAudio = true;
    facts.FirstAudioStream = probe.FirstAudioStream();
    facts.AudioCodec = audio.Codec;
    facts.AudioBitRate = audio.BitRate;
    facts.SampleRate = audio.SampleRate;
    facts.Channels = audio.Channels;
  }
  return facts;
}

}  // namespace quillon
