/*
 * Builds a table of hard-to-convert media inputs, each made by running ffmpeg with arguments built
 * from lavfi test sources, and checks converted outputs against each entry. AwkwardFile finds an
 * entry and hands its Make function to MediaFixtures, which produces the file. WriteJoinedPieces
 * serves entries made by concatenating separately encoded files. CheckConversion probes an output
 * and compares its length and its video and audio streams with the entry's Seconds, Pictures and
 * Sound fields.
 */
#include "support/awkward_media.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/ffprobe.h"
#include "support/media_fixtures.h"

namespace quillon::test {

namespace {

// Returns lavfi input arguments ending in a space, so calls can be concatenated; seconds goes
// through std::to_string, so 2 becomes 2.000000.
std::string Picture(const std::string& rate, double seconds, const std::string& size = "160x120") {
  return "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds) + " ";
}

std::string Tone(double seconds, int rate = 44100) {
  return "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) +
         " ";
}

// The shell-quoted output path always comes last, after a space, so every argument string ends
// with output options.
void Ffmpeg(const std::string& arguments, const std::string& path) {
  MediaFixtures::RunFfmpeg(arguments + " " + ShellQuote(path));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<AwkwardInput> kInputs = {
    {"variable_rate.mp4", "frames at irregular gaps; the nominal rate 90000/1 is a timing artefact", 0, true, true,
     [](const std::string& path) {
       // setpts places frame N at N/30 s plus a random extra under 13 ms, counted in 1/90000
       // ticks; -fps_mode vfr keeps these uneven stamps instead of evening them out.
       Ffmpeg(Picture("30", 2) + Tone(2) +
                  "-vf 'settb=1/90000,setpts=(N/30+0.013*random(1))/TB' -fps_mode vfr -enc_time_base:v 1:90000 "
                  "-video_track_timescale 90000 -c:v libx264 -preset ultrafast -c:a aac -shortest",
              path);
     }},
    {"rate_90000_2999.mp4", "a phone clip's rate, beyond MPEG-4's time base", 0, true, true,
     [](const std::string& path) {
       Ffmpeg(Picture("90000/2999", 2) + Tone(2) + "-c:v libx264 -preset ultrafast -c:a aac -shortest", path);
     }},
    {"rate_78125_417.mp4", "a web clip's rate", 0, true, true,
     [](const std::string& path) {
       Ffmpeg(Picture("78125/417", 1) + Tone(1) + "-c:v libx264 -preset ultrafast -c:a aac -shortest", path);
     }},
    {"rate_1000000_66667.mp4", "an old capture's rate", 0, true, true,
     [](const std::string& path) {
       Ffmpeg(Picture("1000000/66667", 2) + Tone(2) + "-c:v libx264 -preset ultrafast -c:a aac -shortest", path);
     }},
    {"late_video.mkv", "the video starts a second after the container", 0, true, true,
     [](const std::string& path) {
       // -itsoffset applies to the input after it, so the picture source is shifted by one second
       // while the tone starts at zero; the maps take video from input 1 and audio from input 0.
       Ffmpeg(Tone(2) + "-itsoffset 1 " + Picture("25", 1) + "-map 1:v -map 0:a -c:v mpeg4 -c:a mp2", path);
     }},
    {"no_first_key_frame.ts", "the first key frame is cut away: the first pictures do not decode", 0, true, true,
     [](const std::string& path) {
       const std::string whole = path + ".whole.ts";
       Ffmpeg(Picture("25", 3) + Tone(3) + "-c:v mpeg2video -g 50 -c:a mp2", whole);
       const std::string bytes = ReadBytes(whole);
       std::filesystem::remove(whole);
       // Drops about the first eighth, rounded down to whole 188-byte transport packets so the cut
       // lands on a packet boundary: with 100000 bytes, output starts at offset 100000/8/188*188 =
       // 12408.
       std::ofstream(path, std::ios::binary) << bytes.substr(bytes.size() / 8 / 188 * 188);
     }},
    {"sound_gap.mkv", "the sound stops for half a second, and goes on after the pictures", 0, true, true,
     [](const std::string& path) {
       // From T = 1 s every sample is stamped half a second later, which leaves a gap and ends the
       // sound at 2.5 s; the backslash keeps the comma from splitting the filter.
       Ffmpeg(Picture("25", 2) + Tone(2) + "-af 'asetpts=PTS+gte(T\\,1)*0.5/TB' -c:v mpeg4 -c:a mp2", path);
     }},
    {"damaged_sound.mkv", "sound packets that do not decode", 0, true, true,
     [](const std::string& path) {
       Ffmpeg(Picture("25", 2) + Tone(2) + "-c:v mpeg4 -c:a mp2 -bsf:a noise=amount=20", path);
     }},
    {"damaged_vorbis.ogg", "Theora with damaged Vorbis packets", 0, true, true,
     [](const std::string& path) {
       Ffmpeg(Picture("25", 2) + Tone(2) + "-c:v libtheora -c:a libvorbis -bsf:a noise=amount=30", path);
     }},
    {"short_sound.mkv", "the sound ends long before the video", 0, true, true,
     [](const std::string& path) { Ffmpeg(Picture("25", 3) + Tone(0.4) + "-c:v mpeg4 -c:a mp2", path); }},
    {"joined.mkv", "two pieces joined: the timestamps jump back", 4, true, true,
     [](const std::string& path) {
       const std::string piece = Picture("25", 2) + Tone(2) + "-c:v mpeg4 -c:a mp2";
       // Both pieces start their clocks at zero, so the joined file runs 4 s with timestamps that
       // jump back at 2 s; hence Seconds is 4 rather than a probed value.
       WriteJoinedPieces({piece, piece}, ".mkv", path);
     }},
    {"size_change.ts", "the picture size changes in the middle", 0, true, false,
     [](const std::string& path) {
       // The second piece is offset by one second, so timestamps keep rising and only the picture
       // size changes.
       WriteJoinedPieces(
           {Picture("25", 1) + "-c:v mpeg2video", Picture("25", 1, "128x96") + "-c:v mpeg2video -output_ts_offset 1"},
           ".ts", path);
     }},
    {"no_video_frames.mkv", "a video track that holds no frames", 0, false, true,
     [](const std::string& path) {
       // trim with end_frame=0 passes no frames, so the video track exists but is empty and
       // Pictures is false.
       Ffmpeg(Picture("25", 2) + Tone(2) + "-map 0:v -map 1:a -vf trim=end_frame=0 -c:v mpeg4 -c:a mp2", path);
     }},
    {"one_pixel.mkv", "a picture of 1x1", 0, true, false,
     [](const std::string& path) {
       Ffmpeg("-f lavfi -i color=c=red:size=2x2:rate=25:duration=2 -vf scale=1:1 -c:v ffv1", path);
     }},
    {"odd_size.mkv", "a picture of 161x121", 0, true, false,
     [](const std::string& path) { Ffmpeg(Picture("25", 2) + "-vf scale=161:121 -c:v ffv1", path); }},
    {"yuv444.mkv", "4:4:4 pictures", 0, true, false,
     [](const std::string& path) {
       Ffmpeg(Picture("25", 2) + "-pix_fmt yuv444p -c:v libx264 -preset ultrafast", path);
     }},
    {"ten_bit.mkv", "10-bit pictures", 0, true, false,
     [](const std::string& path) {
       Ffmpeg(Picture("25", 2) + "-pix_fmt yuv420p10le -c:v libx264 -preset ultrafast", path);
     }},
    {"mono_8k.wav", "mono sound at 8 kHz", 0, false, true,
     [](const std::string& path) { Ffmpeg(Tone(2, 8000) + "-ac 1 -c:a pcm_s16le", path); }},
    {"surround_7_1.mkv", "7.1 sound", 0, false, true,
     [](const std::string& path) {
       Ffmpeg(Tone(2, 48000) + "-af 'pan=7.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0' -c:a flac", path);
     }},
};

}  // namespace

void WriteJoinedPieces(const std::vector<std::string>& pieceArguments, const std::string& extension,
                       const std::string& path) {
  // Each piece is encoded into a temporary file named from path, index and extension, appended
  // byte for byte, then deleted; an empty list writes an empty file.
  std::string joined;
  for (size_t i = 0; i < pieceArguments.size(); ++i) {
    const std::string piece = path + ".piece" + std::to_string(i) + extension;
    Ffmpeg(pieceArguments[i], piece);
    joined += ReadBytes(piece);
    std::filesystem::remove(piece);
  }
  std::ofstream(path, std::ios::binary) << joined;
}

const std::vector<AwkwardInput>& AwkwardInputs() { return kInputs; }

std::string AwkwardFile(const std::string& name) {
  for (const AwkwardInput& input : kInputs) {
    // Takes the first entry with that name; an unknown name throws instead of returning a path.
    if (name == input.Name) return AwkwardFile(input);
  }
  throw std::invalid_argument("no awkward input " + name);
}

// Hands the entry's name and maker to the shared MediaFixtures instance and returns the path it
// gives back.
std::string AwkwardFile(const AwkwardInput& input) { return MediaFixtures::Get().MakeOnce(input.Name, input.Make); }

std::string CheckConversion(const AwkwardInput& input, const std::string& output) {
  // Checks run in order: a missing file or an Ffprobe failure is reported alone, before length and
  // streams are compared.
  if (!std::filesystem::exists(output)) return output + " is missing";
  ProbedFile probed;
  try {
    probed = Ffprobe(output, ProbeDepth::Packets);
  } catch (const std::exception& e) {
    return e.what();
  }
  const double expected =
      input.Seconds > 0 ? input.Seconds : Ffprobe(AwkwardFile(input), ProbeDepth::Packets).Duration();
  const double seconds = probed.Duration();
  std::string wrong;
  // The tolerance is the larger of 10 % and half a second: 2 s expected allows 0.5 s, and 10 s
  // allows 1 s.
  if (std::fabs(seconds - expected) > std::max(0.1 * expected, 0.5)) {
    wrong += "lasts " + std::to_string(seconds) + " s instead of " + std::to_string(expected) + " s; ";
  }
  // Having at least one stream of each type must match the entry's flag exactly, so unexpected
  // video or audio also counts as wrong.
  if ((probed.Count("video") > 0) != input.Pictures) wrong += input.Pictures ? "has no video; " : "has video; ";
  if ((probed.Count("audio") > 0) != input.Sound) wrong += input.Sound ? "has no audio; " : "has audio; ";
  return wrong.empty() ? "" : output + " " + wrong;
}

// stem drops the extension, so joined.mkv names the case joined.
std::string CaseName(const AwkwardInput& input) { return std::filesystem::path(input.Name).stem().string(); }

void PrintTo(const AwkwardInput& input, std::ostream* out) { *out << input.Name; }

}  // namespace quillon::test
