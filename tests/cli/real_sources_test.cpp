// Sources as people have them (phone clips held upright, anamorphic DVD and DV, interlaced
// captures, HDR, damaged downloads, tagged files) through quillon-batch, checked from outside
// with ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>

#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/process.h"
#include "support/real_sources.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::MediaFixtures;
using test::ShellQuote;
using Result = test::ProcessResult;

std::string Capture(const std::string& command) {
  return test::RunProcess(command).Output;
}

// "key=value" lines of ffprobe for the first video stream.
std::string VideoEntries(const std::string& path, const std::string& entries) {
  return Capture("ffprobe -v error -select_streams v:0 -show_entries " + entries + " -of default=nw=1 " +
                 ShellQuote(path) + " 2>&1");
}

std::string Entry(const std::string& text, const std::string& key) {
  // Matroska keeps tag names in capitals.
  const std::regex line("(^|\n)" + key + "=([^\n]*)", std::regex::icase);
  std::smatch match;
  return std::regex_search(text, match, line) ? match[2].str() : "";
}

// One picture of a file as 8-bit grey, with its size.
struct Grey {
  int Width = 0, Height = 0;
  std::string Bytes;
  int At(int x, int y) const {
    return static_cast<unsigned char>(Bytes[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)]);
  }
};

Grey GreyFrame(const std::string& path, double seconds, const std::string& folder) {
  Grey grey;
  const std::string sizes = VideoEntries(path, "stream=width,height");
  grey.Width = std::stoi(Entry(sizes, "width"));
  grey.Height = std::stoi(Entry(sizes, "height"));
  const std::string raw = folder + "/frame.gray";
  MediaFixtures::RunFfmpeg("-ss " + std::to_string(seconds) + " -i " + ShellQuote(path) +
                           " -frames:v 1 -f rawvideo -pix_fmt gray " + ShellQuote(raw));
  grey.Bytes = test::ReadFile(raw);
  return grey;
}

enum TCorner { TopLeft, TopRight, BottomRight, BottomLeft };

// Where the white block of a marked picture is: the corner whose inside is bright.
std::vector<TCorner> BrightCorners(const Grey& grey) {
  std::vector<TCorner> corners;
  const int dx = grey.Width / 16, dy = grey.Height / 16;
  const int x[] = {dx, grey.Width - 1 - dx, grey.Width - 1 - dx, dx};
  const int y[] = {dy, dy, grey.Height - 1 - dy, grey.Height - 1 - dy};
  for (int c = 0; c < 4; ++c) {
    if (grey.At(x[c], y[c]) > 180) corners.push_back(static_cast<TCorner>(c));
  }
  return corners;
}

// The box of pixels brighter than the black of bars.
struct Box {
  int Left = 0, Top = 0, Right = -1, Bottom = -1;
  double Shape() const { return static_cast<double>(Right - Left + 1) / (Bottom - Top + 1); }
};

Box PictureBox(const Grey& grey) {
  Box box{grey.Width, grey.Height, -1, -1};
  for (int y = 0; y < grey.Height; ++y) {
    for (int x = 0; x < grey.Width; ++x) {
      if (grey.At(x, y) < 40) continue;
      box.Left = std::min(box.Left, x);
      box.Right = std::max(box.Right, x);
      box.Top = std::min(box.Top, y);
      box.Bottom = std::max(box.Bottom, y);
    }
  }
  return box;
}

class RealSourcesTest : public ::testing::Test {
protected:
  // A profile of the test's own in format slot 9: Format and extension from the catalogue, the
  // user's keys first (the first of two keys of one name is the one read).
  Result Convert(const std::string& source, const std::string& userKeys, const std::string& format = "avi",
                 const std::string& extension = "avi", const std::string& options = "") {
    extension_ = extension;
    std::filesystem::remove(Output(source));  // each case writes the same name
    dir_.Write("catalogue.ini", "[formatInfo9]\nFormat=" + format + "\nFileExt=" + extension + "\n");
    dir_.Write("settings.ini", "[formatInfo9]\n" + userKeys +
                                   "paraVideoEncoder=mpeg4\nparaAudioEncoder=mp2\nparaVolume=256\n"
                                   "paraVideoBitRate=4000\nparaFrameRate=as source\nparaSampleRate=44100\n"
                                   "paraZoom=lbox\nparaVideoSize=as source\n");
    return test::RunProcess(std::string(QUILLON_BATCH) + " --settings " + ShellQuote(dir_.File("settings.ini")) +
                            " --catalogue " + ShellQuote(dir_.File("catalogue.ini")) + " --format 9 --output " +
                            ShellQuote(dir_.File("out")) + " " + options + " " + ShellQuote(source));
  }
  std::string Output(const std::string& source) const {
    return dir_.File("out/" + std::filesystem::path(source).stem().string() + "_(new)." + extension_);
  }

  test::TempDir dir_;
  test::ScopedHome home_{dir_.Path()};
  std::string extension_ = "avi";
};

const char* kH264 = "paraVideoEncoder=libx264\nparaAudioEncoder=aac\n";

// The stored picture's marked top-left corner, turned as the display matrix says, is where the
// output shows it; the output's sides are the shown ones and it carries no turn of its own.
TEST_F(RealSourcesTest, RotatedSourcesComeOutUpright) {
  const struct {
    int Degrees;
    bool Mirrored;
    TCorner Mark;
  } cases[] = {{90, false, TopRight}, {180, false, BottomRight}, {270, false, BottomLeft}, {90, true, BottomRight}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Degrees) + (c.Mirrored ? " mirrored" : ""));
    const std::string source = test::RotatedMp4(c.Degrees, c.Mirrored);
    const std::string probed = VideoEntries(source, "stream_side_data=rotation");
    ASSERT_NE(Entry(probed, "rotation"), "");  // the fixture carries its turn
    const Result result = Convert(source, kH264, "mp4", "mp4");
    ASSERT_EQ(result.Status, 0) << result.Output;
    const std::string out = Output(source);
    const bool swapped = c.Degrees % 180 != 0;
    const std::string sizes = VideoEntries(out, "stream=width,height:stream_side_data=rotation");
    EXPECT_EQ(Entry(sizes, "width"), swapped ? "96" : "160");
    EXPECT_EQ(Entry(sizes, "height"), swapped ? "160" : "96");
    EXPECT_EQ(Entry(sizes, "rotation"), "");
    EXPECT_EQ(BrightCorners(GreyFrame(out, 0.5, dir_.Path())), std::vector<TCorner>{c.Mark});
  }
}

// Crop margins count the upright picture: 40 pixels off its left side leave the mark at its top
// right (40 off the stored picture's left would have cut it away).
TEST_F(RealSourcesTest, CropAppliesToTheUprightPicture) {
  const std::string source = test::RotatedMp4(90);
  const Result result = Convert(source, "paraZoom=full\n", "avi", "avi", "--crop 0,40,0,0");
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_EQ(BrightCorners(GreyFrame(Output(source), 0.5, dir_.Path())), std::vector<TCorner>{TopRight});
}

// The deinterlace choice takes auto, on or off, and says so otherwise.
TEST_F(RealSourcesTest, DeinterlaceChoiceIsChecked) {
  const Result batch = Convert(test::RotatedMp4(0), "", "avi", "avi", "--deinterlace sometimes");
  EXPECT_EQ(batch.Status, 2);
  EXPECT_NE(batch.Output.find("--deinterlace takes auto, on or off"), std::string::npos) << batch.Output;
  const Result engine = test::RunProcess(std::string(QTRANSCODE) + " -i " + ShellQuote(test::RotatedMp4(0)) +
                                         " -deint sometimes " + ShellQuote(dir_.File("x.avi")));
  EXPECT_EQ(engine.Status, 1);
  EXPECT_NE(engine.Output.find("Invalid value \"sometimes\" for option \"deint\": auto, on or off"), std::string::npos)
      << engine.Output;
}

// A stream copy keeps the stored pictures, so it keeps the turn that shows them upright.
TEST_F(RealSourcesTest, StreamCopyKeepsTheTurn) {
  const std::string out = dir_.File("copy.mp4");
  const Result result = test::RunProcess(std::string(QTRANSCODE) + " -i " + ShellQuote(test::RotatedMp4(90)) +
                                         " -vcodec copy -acodec copy " + ShellQuote(out));
  ASSERT_EQ(result.Status, 0) << result.Output;
  const std::string probed = VideoEntries(out, "stream=width,height:stream_side_data=rotation");
  EXPECT_EQ(Entry(probed, "width"), "160");
  EXPECT_EQ(Entry(probed, "rotation"), "-90");
}

// 16:9 anamorphic PAL and NTSC into 4:3 and 16:9 frames: the picture inside the bars measures
// 16:9 and the output's pixels are square.
TEST_F(RealSourcesTest, AnamorphicSourcesKeepTheirShape) {
  const struct {
    bool Pal;
    const char* Size;
  } cases[] = {{true, "640x480"}, {false, "640x480"}, {true, "640x360"}, {false, "as source"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Pal ? "PAL " : "NTSC ") + c.Size);
    const std::string source = test::Anamorphic(c.Pal);
    const Result result = Convert(source, std::string("paraVideoSize=") + c.Size + "\n");
    ASSERT_EQ(result.Status, 0) << result.Output;
    const std::string out = Output(source);
    const std::string sar = Entry(VideoEntries(out, "stream=sample_aspect_ratio"), "sample_aspect_ratio");
    EXPECT_TRUE(sar == "1:1" || sar == "N/A" || sar.empty()) << sar;
    const Box box = PictureBox(GreyFrame(out, 0.5, dir_.Path()));
    EXPECT_NEAR(box.Shape(), 16.0 / 9.0, 16.0 / 9.0 * 0.02) << box.Left << "," << box.Top << " " << box.Right << ","
                                                            << box.Bottom;
  }
}

// idet's count over the frames of a file: "TFF", "BFF", "Progressive".
std::map<std::string, int> Idet(const std::string& path) {
  const std::string log = Capture("ffmpeg -nostdin -hide_banner -i " + ShellQuote(path) + " -vf idet -f null - 2>&1");
  std::map<std::string, int> counts;
  const std::regex multi("Multi frame detection: TFF: *([0-9]+) BFF: *([0-9]+) Progressive: *([0-9]+)");
  std::smatch match;
  if (std::regex_search(log, match, multi)) {
    counts["TFF"] = std::stoi(match[1].str());
    counts["BFF"] = std::stoi(match[2].str());
    counts["Progressive"] = std::stoi(match[3].str());
  }
  return counts;
}

// Interlaced into a progressive format comes out without combs; asked not to deinterlace, the
// combs stay; into DVD at the source's rate and size the fields are kept, top first.
TEST_F(RealSourcesTest, InterlacedSources) {
  const std::string source = test::InterlacedPal();
  auto counts = Idet(source);
  ASSERT_GT(counts["TFF"], counts["Progressive"]);  // the fixture is what it says

  ASSERT_EQ(Convert(source, "").Status, 0);
  counts = Idet(Output(source));
  EXPECT_GT(counts["Progressive"], 3 * (counts["TFF"] + counts["BFF"])) << counts["TFF"] << " " << counts["Progressive"];

  const Result off = Convert(source, "", "avi", "avi", "--deinterlace off");
  ASSERT_EQ(off.Status, 0) << off.Output;
  counts = Idet(Output(source));
  EXPECT_GT(counts["TFF"], counts["Progressive"]);

  const Result dvd = Convert(source, "paraVideoEncoder=mpeg2video\nparaVideoSize=720x576\nparaFrameRate=25\n", "pal-dvd",
                             "mpg");
  ASSERT_EQ(dvd.Status, 0) << dvd.Output;
  counts = Idet(Output(source));
  EXPECT_GT(counts["TFF"], counts["Progressive"]);
  EXPECT_EQ(Entry(VideoEntries(Output(source), "stream=field_order"), "field_order"), "tt");
}

// Mean luma and saturation of a frame, from ffmpeg's signalstats.
std::pair<double, double> LumaAndSaturation(const std::string& path) {
  const std::string log = Capture("ffmpeg -nostdin -hide_banner -ss 0.5 -i " + ShellQuote(path) +
                                  " -frames:v 1 -vf signalstats,metadata=print -f null - 2>&1");
  const auto value = [&](const std::string& key) {
    std::smatch match;
    const std::regex re("lavfi\\.signalstats\\." + key + "=([0-9.]+)");
    return std::regex_search(log, match, re) ? std::stod(match[1].str()) : -1.0;
  };
  return {value("YAVG"), value("SATAVG")};
}

// A PQ source into an 8-bit format comes out tone mapped to BT.709: its light and colour near
// ffmpeg's own tone mapping, tagged BT.709.
TEST_F(RealSourcesTest, HdrIsToneMapped) {
  const std::string source = test::HdrPq();
  const std::string reference = dir_.File("reference.mp4");
  MediaFixtures::RunFfmpeg("-i " + ShellQuote(source) +
                           " -vf zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
                           "zscale=t=bt709:m=bt709:r=tv,format=yuv420p -c:v libx264 -qp 10 " + ShellQuote(reference));
  const Result result = Convert(source, kH264, "mp4", "mp4");
  ASSERT_EQ(result.Status, 0) << result.Output;
  const std::string out = Output(source);
  const auto [luma, saturation] = LumaAndSaturation(out);
  const auto [referenceLuma, referenceSaturation] = LumaAndSaturation(reference);
  const auto [rawLuma, rawSaturation] = LumaAndSaturation(source);
  ASSERT_GT(std::fabs(rawLuma - referenceLuma), 10);  // tone mapping changes what the test measures
  EXPECT_NEAR(luma, referenceLuma, 3);
  EXPECT_NEAR(saturation, referenceSaturation, std::max(2.0, referenceSaturation * 0.1));
  const std::string tags = VideoEntries(out, "stream=pix_fmt,color_transfer,color_primaries,color_space");
  EXPECT_EQ(Entry(tags, "pix_fmt"), "yuv420p");
  EXPECT_EQ(Entry(tags, "color_transfer"), "bt709");
  EXPECT_EQ(Entry(tags, "color_primaries"), "bt709");
}

// A download cut at half its bytes, with its index in front: the index promises 10 s, the data
// holds 5. The batch converts what there is, says so and exits 3.
TEST_F(RealSourcesTest, TruncatedSourceIsConvertedWithLosses) {
  const std::string source = test::TruncatedFaststart();
  const std::string report = dir_.File("report.jsonl");
  const Result result = Convert(source, "", "avi", "avi", "--report " + ShellQuote(report));
  EXPECT_EQ(result.Status, 3) << result.Output;
  const std::string line = test::ReadFile(report);
  EXPECT_NE(line.find("\"status\":\"converted\",\"reason\":\"converted with losses: "), std::string::npos) << line;
  EXPECT_NE(result.Output.find("converted with losses: converted 00:00:0"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("the source ended early"), std::string::npos) << result.Output;
  EXPECT_TRUE(std::filesystem::exists(Output(source)));
  // A whole source still exits 0.
  EXPECT_EQ(Convert(test::RotatedMp4(0), "").Status, 0);
}

// The source's title, comment, creation time and the language of its sound carry over, and the
// output takes the source's modification time (KeepDates, on by default; 0 turns it off).
TEST_F(RealSourcesTest, TagsAndDatesCarryOver) {
  const std::string source = dir_.File("tagged.mp4");
  std::filesystem::copy_file(test::TaggedMp4(), source);
  const struct utimbuf old{1000000000, 1000000000};
  ASSERT_EQ(::utime(source.c_str(), &old), 0);
  for (const char* format : {"mp4", "mkv"}) {
    SCOPED_TRACE(format);
    const Result result = Convert(source, kH264, format, format);
    ASSERT_EQ(result.Status, 0) << result.Output;
    const std::string out = Output(source);
    const std::string tags =
        Capture("ffprobe -v error -show_entries format_tags=title,comment,creation_time:stream_tags=language "
                "-select_streams a:0 -of default=nw=1 " + ShellQuote(out));
    EXPECT_EQ(Entry(tags, "TAG:title"), "Quill Title") << tags;
    EXPECT_EQ(Entry(tags, "TAG:comment"), "Quill Comment") << tags;
    EXPECT_EQ(Entry(tags, "TAG:creation_time").substr(0, 19), "2021-05-06T07:08:09") << tags;
    EXPECT_EQ(Entry(tags, "TAG:language"), "fra") << tags;
    struct stat made {};
    ASSERT_EQ(::stat(out.c_str(), &made), 0);
    EXPECT_EQ(made.st_mtime, 1000000000);
  }
  const Result result = Convert(source, std::string(kH264) + "[settings]\nKeepDates=0\n[formatInfo9]\n", "mp4", "mp4");
  ASSERT_EQ(result.Status, 0) << result.Output;
  struct stat made {};
  ASSERT_EQ(::stat(Output(source).c_str(), &made), 0);
  EXPECT_GT(made.st_mtime, 1000000000 + 86400);
}

}  // namespace
}  // namespace quillon
