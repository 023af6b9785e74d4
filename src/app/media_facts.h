#pragma once

#include <cstdint>
#include <string>

namespace quillon {

class TCustomAVProbe;

// What the probe said about a row's file when it was added, kept on the row so that nothing
// opens the file again to learn it: the job builder, the crop window and the file information
// window read it here. Numbers the file does not tell are -1.
struct TMediaFacts {
  int64_t DurationUs = -1;
  std::string FormatName;  // the container's short name ("avi")
  int VideoStreamCount = 0;
  int AudioStreamCount = 0;
  int SubtitleStreamCount = 0;

  // The first video stream.
  bool HasVideo = false;
  int Width = -1;  // upright
  int Height = -1;
  double DisplayAspect = 0;  // width over height as shown; 0 when the file does not say
  int Rotation = 0;          // degrees clockwise the stored picture is turned to be shown
  int VideoBitRate = -1;  // bit/s
  int FrameRateNum = -1;  // the stream's real base frame rate
  int FrameRateDen = -1;

  // The first audio stream.
  bool HasAudio = false;
  int FirstAudioStream = -1;  // its index among the file's streams
  std::string AudioCodec;  // the bare codec name ("aac", "mp3", "pcm_s16le")
  int AudioBitRate = -1;   // bit/s
  int SampleRate = -1;     // Hz
  int Channels = -1;
};

// The facts of the file the probe has open.
TMediaFacts ReadMediaFacts(TCustomAVProbe& probe);

}  // namespace quillon
