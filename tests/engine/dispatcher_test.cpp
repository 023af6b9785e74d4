/*
 * Drives TCustomFFmpeg::Dispatch with option names and text values through the TaskTest fixture.
 * Each test checks either the exact error text Dispatch throws or the state it leaves behind in
 * Opt, the codec contexts, the global logger and the loaded video hooks. The case tables run each
 * entry on a newly made task so that no earlier option changes the outcome. The hook module is
 * opened directly so that its globals reveal the arguments Dispatch passed to Configure. A last
 * test covers SuccessorFilterText, which rewrites filter text.
 */
#include <dlfcn.h>

#include <cstring>

#include "engine_test_support.h"
#include "engine/option_succession.h"
#include "engine/utils.h"
#include "platform/text.h"

namespace quillon {
namespace {

using DispatcherTest = test::TaskTest;

// Builds the expected text for a refused thread count; the upper bound comes from
// MaxWorkerCount(), so the message follows the machine running the test.
std::string ThreadsMessage(const std::string& value) {
  return "Invalid thread count " + value + ": 0 (one a core) to " + std::to_string(MaxWorkerCount()) + " (4 a core)";
}

// Each row is one refused option and its exact exception text. The crop, newaudio and newvideo
// rows fail here because a fresh task has no frame size or output file set yet, and the itsscale
// row shows that index 20 already lies past the limit.
TEST_F(DispatcherTest, EveryFailureMessage) {
  const struct {
    const char* Name;
    const char* Value;
    std::string Message;
  } cases[] = {
      {"threads", "-1", ThreadsMessage("-1")},
      {"threads", "100000", ThreadsMessage("100000")},
      {"threads", "many", "'many' is not a valid integer value"},
      {"padtop", "8", "Please use vfilters=pad"},
      {"padcolor", "000000", "Please use vfilters=pad"},
      {"r", "fast", "Incorrect frame rate"},
      {"s", "big", "Incorrect frame size"},
      {"aspect", "4:0", "Incorrect aspect ratio value."},
      {"aspect", "wide", "Incorrect aspect ratio value."},
      {"pix_fmt", "nosuch", "Unknown pixel format requested: nosuch"},
      {"croptop", "10", "Vertical crop dimensions are outside the range of the original image.\n"
                        "Remember to crop first and scale second."},
      {"cropright", "10", "Horizontal crop dimensions are outside the range of the original image.\n"
                          "Remember to crop first and scale second."},
      {"qscale", "0", "qscale must be > 0.0 and <= 255"},
      {"qscale", "255.5", "qscale must be > 0.0 and <= 255"},
      {"pass", "3", "pass number can be only 1 or 2"},
      {"t", "soon", "Invalid duration value for t: soon"},
      {"ss", "1:xx", "Invalid duration value for ss: 1:xx"},
      {"ss", "-1", "Invalid start time -1: a start cannot lie before 0"},
      {"aspect", "-4:3", "Incorrect aspect ratio value."},
      {"vol", "-1", "Invalid volume -1: 0 or more, 256 leaves the level as it is"},
      {"programid", "-5", "Invalid program number -5: 0 or more"},
      {"timestamp", "yesterday", "Invalid date value for timestamp: yesterday"},
      {"itsscale", "20:1.5", "stream index over MAX_STREAMS(20)"},
      {"metadata", "title", "Missing ="},
      {"intra_matrix", "1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2"},
      {"newaudio", "", "At least one output file must be specified"},
      {"newvideo", "", "At least one output file must be specified"},
      {"streamid", "1:", "Invalid value \"1:\" for option \"streamid\", required syntax is \"index:value\""},
      {"streamid", ":5", "Invalid value \":5\" for option \"streamid\", required syntax is \"index:value\""},
      {"vbsf", " nosuch=1", "Unknown bitstream filter nosuch=1"},
      {"vhook", "/nonexistent/hook.so", "Failed to add video hook function: /nonexistent/hook.so"},
      {"vtag", "XVI", "video tag parameter must be 4 chars"},
      {"atag", "mp3 x", "audio tag parameter must be 4 chars"},
      {"stag", "s", "subtitle tag parameter must be 4 chars"},
      {"v", "loud", "'loud' is not a valid integer value"},
      {"adrift_threshold", "0,5", "'0,5' is not a valid floating point value"},
      {"target", "cd", "Unknown target type"},
      {"vpre", "/nonexistent/preset", "Preset \"/nonexistent/preset\" not found"},
  };
  for (const auto& c : cases) {
    // A new task per row keeps what an earlier row stored from changing the next row's result.
    task_ = std::make_unique<TCustomFFmpeg>();
    // The streamed name=value labels which row failed; an accepted row yields an empty string and
    // so fails against its message.
    EXPECT_EQ(DispatchError(c.Name, c.Value), c.Message) << c.Name << "=" << c.Value;
  }
}

// The first and last values each range takes, and the first it refuses on either side.
TEST_F(DispatcherTest, RangeEdges) {
  // Shared tail of the streamid syntax message: an index out of range, such as 20 or -1, is
  // reported with the same text as malformed input.
  const std::string streamIdSyntax = "\" for option \"streamid\", required syntax is \"index:value\"";
  const struct {
    const char* Name;
    const char* Value;
    std::string Message;  // empty: accepted
  } cases[] = {
      {"streamid", "0:7", ""},
      {"streamid", "19:7", ""},
      {"streamid", "20:7", "Invalid value \"20:7" + streamIdSyntax},
      {"streamid", "-1:7", "Invalid value \"-1:7" + streamIdSyntax},
      {"qscale", "255", ""},
      {"qscale", "0.01", ""},
      {"qscale", "255.01", "qscale must be > 0.0 and <= 255"},
      {"qscale", "-1", "qscale must be > 0.0 and <= 255"},
      {"itsscale", "0:2", ""},
      {"itsscale", "19:2", ""},
      {"itsscale", "-1:2", "stream index over MAX_STREAMS(20)"},
  };
  // qscale has an open lower bound and a closed upper one, so 0.01 and 255 pass while 0 and 255.01
  // fail. Stream indices run from 0 to 19, and a negative itsscale index is still reported as over
  // the limit.
  for (const auto& c : cases) {
    task_ = std::make_unique<TCustomFFmpeg>();
    EXPECT_EQ(DispatchError(c.Name, c.Value), c.Message) << c.Name << "=" << c.Value;
  }
  // task_ is the one left by the last row, whose only dispatch failed; these checks show that an
  // accepted edge value is stored, not merely left unrefused.
  task_->Dispatch("streamid", "19:7");
  EXPECT_EQ(task_->Opt.StreamIdMap[19], 7);
  task_->Dispatch("qscale", "255");
  EXPECT_EQ(task_->Opt.VideoQScale, 255.0f);
}

TEST_F(DispatcherTest, TargetWithoutAnyFrameRate) {
  // A zero frame rate makes the known target dvd fail at its frame-rate check, unlike the unknown
  // cd in the failure table.
  task_->Opt.FrameRate = {0, 0};
  EXPECT_EQ(DispatchError("target", "dvd"), "frame_rate is invalid.");
}

TEST_F(DispatcherTest, FlagsAndTheirExceptions) {
  TOptionState& opt = task_->Opt;
  // an reads its value, with empty meaning on and 0 meaning off, while copyts and xerror are
  // switched on even by 0, and shortest by yes.
  task_->Dispatch("an", "");
  EXPECT_TRUE(opt.AudioDisable);
  task_->Dispatch("an", "0");
  EXPECT_FALSE(opt.AudioDisable);
  task_->Dispatch("copyts", "0");
  EXPECT_TRUE(opt.CopyTs);
  task_->Dispatch("xerror", "0");
  EXPECT_TRUE(opt.ExitOnError);
  task_->Dispatch("shortest", "yes");
  EXPECT_TRUE(opt.Shortest);
}

// An option that cannot take effect fails, naming itself: a typing error must not pass as a
// conversion done as asked.
TEST_F(DispatcherTest, OptionsThatCannotApplyAreErrors) {
  const struct {
    const char* Name;
    const char* Value;
    const char* Message;
  } cases[] = {
      {"vcodce", "mpeg4", "Unknown option \"vcodce\""},
      {" vcodec", "mpeg4", "Unknown option \" vcodec\""},
      {"no_such_option_anywhere", "", "Unknown option \"no_such_option_anywhere\""},
      {"g", "x", "Invalid value \"x\" for option \"g\""},
      {"g", "", "Invalid value \"\" for option \"g\""},
      {"ab", "-1", "Invalid value \"-1\" for option \"ab\""},
      {"ar", "0", "Invalid value \"0\" for option \"ar\""},
      {"ac", "0", "Invalid value \"0\" for option \"ac\""},
      {"ac", "-2", "Invalid value \"-2\" for option \"ac\""},
      {"croptop", "-5", "Invalid value \"-5\" for option \"croptop\""},
  };
  // Option names are taken exactly as typed, so a leading space makes " vcodec" unknown, whereas
  // the vbsf failure above reports its value without the space; an empty value counts as invalid
  // for g.
  for (const auto& c : cases) {
    task_ = std::make_unique<TCustomFFmpeg>();
    EXPECT_EQ(DispatchError(c.Name, c.Value), c.Message) << c.Name << "=" << c.Value;
  }
  // The task left by the loop only saw the refused croptop value, so it keeps its two audio
  // channels.
  EXPECT_EQ(task_->Opt.AudioChannels, 2);
  // An accepted g goes to the video codec context held in OptionContexts, not to a field of Opt.
  task_->Dispatch("g", "12");
  EXPECT_EQ(task_->Opt.OptionContexts->Codec(miVideo)->gop_size, 12);
}

TEST_F(DispatcherTest, LowBitrateWarning) {
  // 800000 is stored in the video codec context without a warning; 800 logs one, because the value
  // is read as bits per second.
  task_->Dispatch("vb", "800000");
  EXPECT_FALSE(Logged("bitrate parameter is set too low"));
  EXPECT_EQ(task_->Opt.OptionContexts->Codec(miVideo)->bit_rate, 800000);
  task_->Dispatch("vb", "800");
  EXPECT_TRUE(Logged("WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s"));
  // ab writes the audio codec context, which is separate from the video one above.
  task_->Dispatch("ab", "128000");
  EXPECT_EQ(task_->Opt.OptionContexts->Codec(miAudio)->bit_rate, 128000);
}

TEST_F(DispatcherTest, CropNeedsAFrameAndReducesIt) {
  TOptionState& opt = task_->Opt;
  // With a 720x576 frame, croptop 16 leaves 576 - 16 = 560 rows, and cropleft 8 leaves 720 - 8 =
  // 712 columns.
  opt.FrameWidth = 720;
  opt.FrameHeight = 576;
  // A zero crop is accepted and leaves the height unchanged.
  task_->Dispatch("croptop", "0");
  EXPECT_EQ(opt.CropTop, 0);
  EXPECT_EQ(opt.FrameHeight, 576);
  task_->Dispatch("croptop", "16");
  EXPECT_EQ(opt.CropTop, 16);
  EXPECT_EQ(opt.FrameHeight, 560);
  EXPECT_TRUE(Logged("CropTop is deprecated in favor of the crop avfilter"));
  // Cropping another 560 rows from the 560 that are left is refused, so the image cannot be
  // cropped away entirely.
  EXPECT_NE(DispatchError("cropbottom", "560"), "");
  task_->Dispatch("cropleft", "8");
  EXPECT_EQ(opt.FrameWidth, 712);
}

TEST_F(DispatcherTest, ValuesParsedIntoTheState) {
  TOptionState& opt = task_->Opt;
  // 16:9 is divided out to 16 / 9 = 1.7777778, while a plain number is taken as the ratio itself.
  task_->Dispatch("aspect", "16:9");
  EXPECT_FLOAT_EQ(opt.FrameAspectRatio, 1.7777778f);
  task_->Dispatch("aspect", "1.5");
  EXPECT_FLOAT_EQ(opt.FrameAspectRatio, 1.5f);
  task_->Dispatch("atag", "DX50");
  EXPECT_EQ(opt.AudioCodecTag, 0x30355844u);  // 'D' in the lowest byte
  // map 1:2 gives sync indices 1 and 2 for the first map. In 0x1.3:0.010 each number takes a
  // C-style base, so 0x1 is file 1 and the octal 010 is sync stream 8.
  task_->Dispatch("map", "1:2");
  task_->Dispatch("map", "0x1.3:0.010");
  ASSERT_EQ(opt.StreamMaps.size(), 2u);
  EXPECT_EQ(opt.StreamMaps[0].SyncFileIndex, 1);
  EXPECT_EQ(opt.StreamMaps[0].SyncStreamIndex, 2);
  EXPECT_EQ(opt.StreamMaps[1].FileIndex, 1);
  EXPECT_EQ(opt.StreamMaps[1].StreamIndex, 3);
  EXPECT_EQ(opt.StreamMaps[1].SyncStreamIndex, 8);  // octal
  // A duration of 5.5 seconds is stored as 5500000 microseconds, in both RecordingTime and the
  // task's TotalDuration.
  task_->Dispatch("t", "00:00:05.5");
  EXPECT_EQ(opt.RecordingTime, 5500000);
  EXPECT_EQ(task_->TotalDuration, 5500000);
  task_->Dispatch("r", "30000/1001");
  EXPECT_EQ(opt.FrameRate.num, 30000);
  task_->Dispatch("s", "vga");
  EXPECT_EQ(opt.FrameWidth, 640);
  // 3:771 stores 771 under stream index 3.
  task_->Dispatch("streamid", "3:771");
  EXPECT_EQ(opt.StreamIdMap[3], 771);
  // metadata splits at the first '=', so the value keeps the second one.
  task_->Dispatch("metadata", "title=a=b");
  EXPECT_EQ(opt.Metadata.back().Value, "a=b");
  // A later vcodec name does not clear the copy flag set by copy; both hold afterwards.
  task_->Dispatch("vcodec", "copy");
  task_->Dispatch("vcodec", "mpeg4");
  EXPECT_TRUE(opt.VideoStreamCopy);
  EXPECT_EQ(opt.VideoCodecName, "mpeg4");
  task_->Dispatch("ar", "22050");
  EXPECT_EQ(opt.AudioSampleRate, 22050);
  task_->Dispatch("absf", "aac_adtstoasc");
  EXPECT_EQ(opt.AudioBitstreamFilters, std::vector<std::string>{"aac_adtstoasc"});
  EXPECT_EQ(opt.ThreadCount, 0);  // one a core unless asked
  task_->Dispatch("threads", "3");
  EXPECT_EQ(opt.ThreadCount, 3);
  // auto returns the count to 0, the same value a fresh task starts with.
  task_->Dispatch("threads", "auto");
  EXPECT_EQ(opt.ThreadCount, 0);
  // loglevel changes the process-wide logger, so the last line of this test restores llInfo for
  // later tests.
  task_->Dispatch("loglevel", "WARNING");
  EXPECT_EQ(TFFLogger::Instance().LogLevel(), llWarning);
  TFFLogger::Instance().SetLogLevel(llInfo);
}

TEST_F(DispatcherTest, PixelAndSampleFormatLists) {
  // list logs the known pixel format names and leaves FramePixFmt unset at -1; sample_fmt list
  // logs the sample formats in the same way.
  task_->Dispatch("pix_fmt", "list");
  EXPECT_TRUE(Logged("yuv420p"));
  EXPECT_EQ(task_->Opt.FramePixFmt, -1);
  task_->Dispatch("sample_fmt", "list");
  EXPECT_TRUE(Logged("fltp"));
  // A real name stores the library's enum value.
  task_->Dispatch("pix_fmt", "yuv422p");
  EXPECT_EQ(task_->Opt.FramePixFmt, AV_PIX_FMT_YUV422P);
}

TEST_F(DispatcherTest, VideoHookTokens) {
  const std::string module = HOOK_MODULE_FILE;
  // The test loads the hook module itself. dlopen of the same path returns the already loaded
  // object, so the globals read here are the ones Configure writes when Dispatch loads the hook.
  void* handle = dlopen(module.c_str(), RTLD_NOW);
  ASSERT_NE(handle, nullptr);
  auto* argc = static_cast<int*>(dlsym(handle, "hook_last_argc"));
  auto* arg2 = static_cast<char*>(dlsym(handle, "hook_last_arg2"));
  auto* released = static_cast<int*>(dlsym(handle, "hook_released"));

  // '|' separates tokens, so spaces stay inside one: the module, -f and "my file.txt" give argc 3.
  task_->Dispatch("vhook", module + "|-f|my file.txt");
  EXPECT_EQ(*argc, 3);
  EXPECT_STREQ(arg2, "my file.txt");
  EXPECT_TRUE(task_->Opt.UseHooks);
  // Without '|', spaces separate the tokens, giving four of them with "my" as the third.
  task_->Dispatch("vhook", module + " -f my file.txt");
  EXPECT_EQ(*argc, 4);
  EXPECT_STREQ(arg2, "my");
  EXPECT_EQ(task_->Opt.VideoHooks.Hooks().size(), 2u);

  // Configure returns nonzero for the argument fail, which makes Dispatch throw and also logs the
  // module path.
  EXPECT_EQ(DispatchError("vhook", module + " fail"), "Failed to add video hook function: " + module + " fail");
  EXPECT_TRUE(Logged("Failed to Configure " + module));

  // Reset calls Release once for each of the two hooks that were kept, and empties the list.
  const int before = *released;
  task_->Opt.Reset();
  EXPECT_EQ(*released, before + 2);
  EXPECT_TRUE(task_->Opt.VideoHooks.Empty());
  // Drops this test's own reference to the module.
  dlclose(handle);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

TEST(FilterText, OldCropSyntaxIsTranslated) {
  // A four-number crop has its last two fields moved to the front, so 8:0:624:480 becomes
  // 624:480:8:0. Crops written with expressions, pad filters and empty text pass through
  // unchanged.
  EXPECT_EQ(SuccessorFilterText("crop=8:0:624:480,scale=320:240,pad=320:240:0:0"),
            "crop=624:480:8:0,scale=320:240,pad=320:240:0:0");
  EXPECT_EQ(SuccessorFilterText("crop=iw/2:ih:0:0"), "crop=iw/2:ih:0:0");
  EXPECT_EQ(SuccessorFilterText("pad=320:240:0:4"), "pad=320:240:0:4");
  EXPECT_EQ(SuccessorFilterText(""), "");
}

}  // namespace
}  // namespace quillon
