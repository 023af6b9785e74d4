#pragma once

#include <functional>
#include <string>

namespace quillon::test {

// Small media files made with the ffmpeg command in the build's test-media folder, once for all
// test programs. Each call returns the path, making the file on first use.
class MediaFixtures {
public:
  static MediaFixtures& Get();

  // 720x576, 25 frames per second, 2 s, MPEG-4 video with MP3 stereo 44.1 kHz audio, in AVI.
  std::string PalVideoWithAudio();
  // 320x240, 29.97 frames per second, 1 s of MPEG-4 video in AVI.
  std::string NtscVideo();
  // 320x240, 15 frames per second, 1 s of MPEG-4 video in AVI.
  std::string Video15Fps();
  // 2 s of MP3, 44.1 kHz stereo.
  std::string AudioOnly();
  // Matroska: 320x240 video and two audio streams (48 kHz stereo, 22.05 kHz mono).
  std::string TwoAudioStreams();
  // Matroska: 320x240 video and a SubRip subtitle stream.
  std::string WithSubtitles();
  // Matroska without encoder tags: Video15Fps's video (sample aspect ratio 1:1) in a stream shown
  // at 16:9, and 1 s of mono MP2 with the language "eng"; file tags title "Quill Test", artist
  // "Someone", creation time 2020-01-02T03:04:05Z.
  std::string TaggedVideo();
  // MPEG transport stream: 1 s of 320x240 29.97 fps MPEG-2 video and MP2 audio whose only tag is
  // the language "eng".
  std::string TransportStream();

  // 2 s of 320x240 H.264 (key frame every 25) with AAC audio, in MP4.
  std::string H264Mp4();
  // 2 s of 48 kHz mono 16-bit WAV.
  std::string Mono48kWav();
  // 2 s of 320x240 MPEG-4 at 25 fps, with MP3 audio that starts 0.5 s after the video, in Matroska.
  std::string LateAudio();
  // 10 s of 160x120 MPEG-4 at 25 fps with MP2 audio, in AVI.
  std::string TenSeconds();
  // 4 s of 44.1 kHz MP3, longer than the 2 s videos.
  std::string LongAudio();
  // H.264 in MPEG-TS whose first packets belong to the middle of a group of pictures.
  std::string TsStartingMidGop();
  // 4 s of 320x240 MPEG-4 at 25 fps, a key frame every second and each second one colour (red,
  // green, blue, white), with 4 s of MP2 audio, in AVI.
  std::string FourColourSeconds();
  // 3 s of 320x240 MPEG-4 at 25 fps with 3 s of MP2 audio, in AVI.
  std::string ThreeSeconds();
  // 60 s of 64x48 MPEG-4 at 5 fps, a key frame every second, in AVI.
  std::string OneMinuteVideo();
  // 4 s of 160x120 MPEG-4 at 50 frames per second whose key frames lie at 0, 2.02 and 3.02 s; each
  // frame flat grey, the level stepping by 7 a frame (luma 16 + 7n mod 200), so frames near one
  // another tell apart.
  std::string SparseKeyFrames();
  // 2 s of a 160x120 MPEG-4 elementary stream: the container knows no duration.
  std::string ElementaryStream();

  // 2 s of 1280x720 H.264 at 25 fps with AAC audio, in MP4.
  std::string H264720p();
  // 3 s of 44.1 kHz stereo FLAC.
  std::string Flac();

  // Runs ffmpeg with the arguments (quiet, overwriting); throws when it fails.
  static void RunFfmpeg(const std::string& arguments);
  // The file of that name in the folder, written on first use by make (given the path to write).
  std::string MakeOnce(const std::string& name, const std::function<void(const std::string& path)>& make);
  const std::string& Folder() const { return folder_; }

private:
  MediaFixtures();
  ~MediaFixtures();
  std::string Make(const std::string& name, const std::string& arguments);
  std::string folder_;
};

// Quotes a path for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace quillon::test
