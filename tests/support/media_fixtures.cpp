/*
 * Builds the test media files by running the ffmpeg command line and returns their paths, all in
 * one shared folder. Get holds the single instance, whose folder comes from the build. Each
 * fixture passes a name and ffmpeg arguments to Make. MakeOnce then either reuses a file already
 * on disk or writes it under a per-process temporary name and renames it into place. Some fixtures
 * read another fixture's file (TaggedVideo) or cut ffmpeg's output (TsStartingMidGop).
 */
#include "support/media_fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

namespace quillon::test {

namespace {
// A 2 s sine tone at 44.1 kHz as one lavfi input; the trailing space lets the next argument follow
// directly.
const char* kTone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
}

// Turns each single quote into '\'' (close, escaped quote, reopen) inside single quotes, so it's
// becomes 'it'\''s' and the shell sees one word.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

MediaFixtures& MediaFixtures::Get() {
  static MediaFixtures fixtures;
  return fixtures;
}

MediaFixtures::MediaFixtures() : folder_(QUILLON_TEST_MEDIA_DIR) { std::filesystem::create_directories(folder_); }

MediaFixtures::~MediaFixtures() = default;

void MediaFixtures::RunFfmpeg(const std::string& arguments) {
  // Any nonzero status from system, whether ffmpeg failed or the shell could not run it, throws
  // with the whole command line.
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
}

std::string MediaFixtures::Make(const std::string& name, const std::string& arguments) {
  return MakeOnce(name, [&](const std::string& path) { RunFfmpeg(arguments + " " + ShellQuote(path)); });
}

std::string MediaFixtures::MakeOnce(const std::string& name, const std::function<void(const std::string& path)>& make) {
  const std::string path = folder_ + "/" + name;
  // Only existence is checked, so a file is not remade when its arguments change until it is
  // deleted from the folder.
  if (std::filesystem::exists(path)) return path;
  // Test programs run in parallel: each makes its own copy and renames it into place.
  const std::string temp = folder_ + "/" + std::to_string(::getpid()) + "." + name;
  // With pid 4242 and name pal.avi, make writes folder/4242.pal.avi, and the rename then swaps it
  // in at once, so other programs see either no file or a whole one.
  make(temp);
  std::filesystem::rename(temp, path);
  return path;
}

std::string MediaFixtures::PalVideoWithAudio() {
  return Make("pal.avi", std::string("-f lavfi -i testsrc2=size=720x576:rate=25:duration=2 ") + kTone +
                             "-ac 2 -c:v mpeg4 -q:v 5 -c:a libmp3lame -b:a 128k -shortest");
}

std::string MediaFixtures::NtscVideo() {
  return Make("ntsc.avi", "-f lavfi -i testsrc2=size=320x240:rate=30000/1001:duration=1 -c:v mpeg4 -q:v 5");
}

std::string MediaFixtures::Video15Fps() {
  return Make("fps15.avi", "-f lavfi -i testsrc2=size=320x240:rate=15:duration=1 -c:v mpeg4 -q:v 5");
}

std::string MediaFixtures::AudioOnly() { return Make("tone.mp3", std::string(kTone) + "-ac 2 -c:a libmp3lame"); }

std::string MediaFixtures::TwoAudioStreams() {
  // -ac:a:0 2 and -ac:a:1 1 set the channel count per output audio stream: the first stereo, the
  // second mono.
  return Make("two_audio.mkv",
              "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
              "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
              "-f lavfi -i sine=frequency=880:sample_rate=22050:duration=2 "
              "-map 0 -map 1 -map 2 -ac:a:0 2 -ac:a:1 1 -c:v mpeg4 -c:a libvorbis");
}

std::string MediaFixtures::WithSubtitles() {
  // Checked before Make so the SubRip file is not written when the result already exists; its name
  // carries the process id so parallel programs do not share it.
  if (std::filesystem::exists(folder_ + "/subs.mkv")) return folder_ + "/subs.mkv";
  const std::string srt = folder_ + "/" + std::to_string(::getpid()) + ".subs.srt";
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:02,000\nWorld\n";
  const std::string path = Make("subs.mkv", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -i " +
                                                ShellQuote(srt) + " -map 0 -map 1 -c:v mpeg4 -c:s srt");
  std::filesystem::remove(srt);
  return path;
}

// Calling Video15Fps first makes sure its file exists as the input; -map_metadata -1 drops that
// input's tags and the bitexact flags keep encoder names out, so only the tags set here remain.
std::string MediaFixtures::TaggedVideo() {
  // The video is copied, so its pictures keep the sample aspect ratio 1:1 while the container
  // says 16:9.
  return Make("tagged.mkv", "-i " + ShellQuote(Video15Fps()) +
                                " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:v copy -aspect 16:9 "
                                "-c:a mp2 -map_metadata -1 -fflags +bitexact -flags:a +bitexact "
                                "-metadata title='Quill Test' -metadata artist=Someone "
                                "-metadata creation_time=2020-01-02T03:04:05Z -metadata:s:a:0 language=eng -f matroska");
}

std::string MediaFixtures::TransportStream() {
  return Make("stream.ts",
              "-f lavfi -i testsrc2=size=320x240:rate=30000/1001:duration=1 -f lavfi -i sine=duration=1 "
              "-c:v mpeg2video -c:a mp2 -metadata:s:a:0 language=eng -fflags +bitexact -f mpegts");
}

std::string MediaFixtures::H264Mp4() {
  return Make("h264.mp4", std::string("-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 ") + kTone +
                              "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -shortest");
}

std::string MediaFixtures::Mono48kWav() {
  return Make("mono48k.wav", "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=2 -ac 1 -c:a pcm_s16le");
}

// -itsoffset applies to the input after it, so the 1.5 s tone runs from 0.5 s to the video's end
// at 2 s.
std::string MediaFixtures::LateAudio() {
  return Make("late_audio.mkv",
              "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
              "-itsoffset 0.5 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 "
              "-map 0 -map 1 -c:v mpeg4 -c:a libmp3lame");
}

std::string MediaFixtures::TenSeconds() {
  return Make("ten.avi",
              "-f lavfi -i testsrc2=size=160x120:rate=25:duration=10 "
              "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -c:v mpeg4 -c:a mp2 -shortest");
}

std::string MediaFixtures::LongAudio() {
  return Make("long.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -c:a libmp3lame");
}

// Built by cutting another fixture's bytes rather than through Make, with the same exists check,
// per-process temporary name and rename.
std::string MediaFixtures::TsStartingMidGop() {
  const std::string path = folder_ + "/midgop.ts";
  if (std::filesystem::exists(path)) return path;
  const std::string whole = Make("whole.ts", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                                             "-c:v libx264 -preset ultrafast -g 50 -bf 0");
  // Cut at a transport packet boundary well inside the first group of pictures.
  std::ifstream in(whole, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A quarter of the size rounded down to whole 188-byte transport packets: 400000 bytes gives
  // 100000 / 188 = 531 packets, so the cut is at 99828.
  const size_t cut = (bytes.size() / 4) / 188 * 188;
  const std::string temp = folder_ + "/" + std::to_string(::getpid()) + ".midgop.ts";
  std::ofstream(temp, std::ios::binary) << bytes.substr(cut);
  std::filesystem::rename(temp, path);
  return path;
}

// The clips come from -filter_complex, not an input, so the sine is input 0 (mapped as 0:a); -g 25
// at 25 fps puts a key frame at each colour change.
std::string MediaFixtures::FourColourSeconds() {
  return Make("colours.avi",
              "-filter_complex 'color=c=red:s=320x240:r=25:d=1[a];color=c=lime:s=320x240:r=25:d=1[b];"
              "color=c=blue:s=320x240:r=25:d=1[c];color=c=white:s=320x240:r=25:d=1[d];"
              "[a][b][c][d]concat=n=4[v]' -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 "
              "-map '[v]' -map 0:a -c:v mpeg4 -q:v 3 -g 25 -c:a mp2");
}

std::string MediaFixtures::ThreeSeconds() {
  return Make("three.avi",
              "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 "
              "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -c:v mpeg4 -c:a mp2 -shortest");
}

std::string MediaFixtures::OneMinuteVideo() {
  return Make("minute.avi", "-f lavfi -i testsrc2=size=64x48:rate=5:duration=60 -c:v mpeg4 -g 5");
}

// -g 1000 and the huge scene-change threshold stop the encoder from adding key frames itself,
// leaving the first frame and the forced ones at 2.02 and 3.02 s.
std::string MediaFixtures::SparseKeyFrames() {
  return Make("sparse_keys.avi",
              "-f lavfi -i \"nullsrc=s=160x120:r=50:d=4,format=yuv420p,geq=lum='16+mod(N*7,200)':cb=128:cr=128\" "
              "-c:v mpeg4 -q:v 2 -bf 0 -g 1000 -sc_threshold 1000000000 -force_key_frames 2.02,3.02");
}

std::string MediaFixtures::ElementaryStream() {
  return Make("raw.m4v", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v mpeg4 -f m4v");
}

std::string MediaFixtures::H264720p() {
  return Make("h264_720p.mp4", std::string("-f lavfi -i testsrc2=size=1280x720:rate=25:duration=2 ") + kTone +
                                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

std::string MediaFixtures::Flac() {
  return Make("tone.flac", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -ac 2 -c:a flac");
}

}  // namespace quillon::test
