/*
 * Makes sources like those people convert most, using ffmpeg through MediaFixtures::MakeOnce, and
 * can rewrite the display matrix in an MP4 file's track headers. Each maker builds into MakeOnce's
 * temporary path. This lets RotatedMp4 patch the matrix before the file is renamed into place, so
 * no other program sees it unpatched. MarkedPicture supplies the shared marked input.
 */
#include "support/real_sources.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/media_fixtures.h"

namespace quillon::test {

namespace {

// A dark grey picture with a white block in its top-left corner.
std::string MarkedPicture(int width, int height, const std::string& rate, double seconds) {
  // The block is a quarter of each side: 160x96 gives a 40x24 block in the top-left corner.
  return "-f lavfi -i \"color=c=0x404040:s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=" + rate +
         ":d=" + std::to_string(seconds) + ",drawbox=x=0:y=0:w=" + std::to_string(width / 4) +
         ":h=" + std::to_string(height / 4) + ":color=white:t=fill\" ";
}

// Writes the value big-endian, most significant byte first, as MP4 stores integers.
void Put32(std::string& bytes, size_t at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

}  // namespace

void SetDisplayMatrix(const std::string& path, int clockwiseDegrees, bool mirrored) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const double radians = clockwiseDegrees * M_PI / 180.0;
  const auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
  // a, b, c and d are 16.16 fixed point. At 90 degrees cos is 0 and sin 1, so c = 0 and s = 65536,
  // giving the rows 0 65536 0 / -65536 0 0 / 0 0 1<<30. Here 1<<30 is 1.0 in w's 2.30 format.
  const int32_t c = fixed(std::cos(radians)), s = fixed(std::sin(radians));
  // Rows a b u / c d v / x y w; a flip first negates the x column.
  int32_t matrix[9] = {c, s, 0, -s, c, 0, 0, 0, 1 << 30};
  // Negating a and c mirrors x before the rotation applies.
  if (mirrored) {
    matrix[0] = -matrix[0];
    matrix[3] = -matrix[3];
  }
  bool patched = false;
  for (size_t at = bytes.find("tkhd"); at != std::string::npos; at = bytes.find("tkhd", at + 4)) {
    const size_t start = at + 4;  // version and flags
    // Version 1 headers carry 64-bit times, which puts the matrix 52 bytes after the version byte
    // instead of 40.
    const size_t matrixAt = start + (bytes[start] == 1 ? 52 : 40);
    // The 36-byte matrix is followed by width and height, so 44 bytes must fit.
    if (matrixAt + 44 > bytes.size()) continue;
    if (Get32(bytes, matrixAt + 36) == 0) continue;  // no width: a sound track
    for (size_t i = 0; i < 9; ++i) Put32(bytes, matrixAt + 4 * i, matrix[i]);
    patched = true;
  }
  // The file is rewritten only when some track header was patched.
  if (!patched) throw std::runtime_error("no picture track header in " + path);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string RotatedMp4(int degrees, bool mirrored) {
  // 90 degrees mirrored becomes rotated90m.mp4, so each combination gets its own file.
  const std::string name = "rotated" + std::to_string(degrees) + (mirrored ? "m" : "") + ".mp4";
  return MediaFixtures::Get().MakeOnce(name, [&](const std::string& path) {
    MediaFixtures::RunFfmpeg(MarkedPicture(160, 96, "10", 1) +
                             "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:v libx264 "
                             "-pix_fmt yuv420p -c:a aac -shortest " + ShellQuote(path));
    SetDisplayMatrix(path, degrees, mirrored);
  });
}

std::string Anamorphic(bool pal) {
  const int height = pal ? 576 : 480;
  const std::string rate = pal ? "25" : "30000/1001";
  return MediaFixtures::Get().MakeOnce(pal ? "anamorphic-pal.mpg" : "anamorphic-ntsc.mpg", [&](const std::string& path) {
    MediaFixtures::RunFfmpeg(MarkedPicture(720, height, rate, 1) + "-c:v mpeg2video -q:v 4 -aspect 16:9 " +
                             ShellQuote(path));
  });
}

std::string InterlacedPal() {
  return MediaFixtures::Get().MakeOnce("interlaced-pal.mpg", [](const std::string& path) {
    // Fields from 50 pictures a second of a moving pattern: every moving edge combs when woven.
    MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=s=720x576:r=50:d=2 -vf tinterlace=mode=interleave_top,"
                             "setfield=tff -c:v mpeg2video -flags +ildct+ilme -top 1 -q:v 3 -r 25 " +
                             ShellQuote(path));
  });
}

std::string HdrPq() {
  return MediaFixtures::Get().MakeOnce("hdr-pq.mp4", [](const std::string& path) {
    // The colour tags go both to x265's stream and to the container, so either one reports BT.2020
    // and PQ.
    MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=s=320x180:r=10:d=1 -pix_fmt yuv420p10le -c:v libx265 "
                             "-x265-params log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc "
                             "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc " + ShellQuote(path));
  });
}

std::string TruncatedFaststart() {
  return MediaFixtures::Get().MakeOnce("truncated-faststart.mp4", [](const std::string& path) {
    const std::string whole = path + ".whole.mp4";
    MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=s=160x120:r=25:d=10 -f lavfi -i sine=duration=10 "
                             "-c:v libx264 -pix_fmt yuv420p -c:a aac -movflags +faststart " + ShellQuote(whole));
    std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
    // Keeps the first half of the bytes, where +faststart placed the index ahead of the media
    // data.
    std::filesystem::resize_file(path, std::filesystem::file_size(whole) / 2);
    std::filesystem::remove(whole);
  });
}

std::string TaggedMp4() {
  return MediaFixtures::Get().MakeOnce("tagged.mp4", [](const std::string& path) {
    MediaFixtures::RunFfmpeg(MarkedPicture(160, 96, "10", 1) +
                             "-f lavfi -i sine=duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "
                             "-metadata title='Quill Title' -metadata comment='Quill Comment' "
                             "-metadata creation_time=2021-05-06T07:08:09Z -metadata:s:a:0 language=fra " +
                             ShellQuote(path));
  });
}

}  // namespace quillon::test
