/*
 * Tests the TDEReziri player end to end on dummy SDL drivers with generated clips, along with its
 * parts: the event ring that merges position and state events, the packet queue, YUV to RGB
 * conversion and picture fitting. The fixture loads the libraries and records every open,
 * position, state and player log message under one mutex, because the player raises them on its
 * own threads. The helpers poll and copy those records. Times and positions are in microseconds,
 * so a three-second clip has a duration near 3000000.
 */
#include "player/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/loader.h"
#include "engine/logger.h"
#include "platform/bmp_file.h"
#include "platform/main_thread.h"
#include "player/event_ring.h"
#include "player/packet_queue.h"
#include "support/awkward_media.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::MediaFixtures;
using Clock = std::chrono::steady_clock;

// A player on the dummy audio driver and the null surface, with every event it raises.
class PlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The dummy drivers let playback run without a sound card or a display.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(FFmpegLoader().LoadSet(kEngineSet | kPlayerSet)) << FFmpegLoader().LastLoaderError();
    TFFLogger::Instance().SetTriggerEventInMainThread(false);
    TFFLogger::Instance().SetOnLog([this](const void* sender, uint32_t, TLogLevel, const std::string& msg) {
      // Only messages from this fixture's player are kept. The address is atomic because the hook
      // can run on other threads.
      if (sender != playerAddress_) return;
      std::lock_guard lock(mutex_);
      log_.push_back(msg);
    });
    player_ = std::make_unique<TDEReziri>();
    playerAddress_ = player_.get();
    player_->SetTriggerEventInMainThread(false);
    player_->SetAudioDriver(adDummy);
    player_->OnFileOpen = [this](TCustomPlayer*, int64_t duration, int width, int height, int&, int&) {
      std::lock_guard lock(mutex_);
      opens_.push_back({duration, width, height});
    };
    player_->OnPosition = [this](TCustomPlayer*, int64_t position) {
      std::lock_guard lock(mutex_);
      positions_.push_back(position);
    };
    player_->OnState = [this](TCustomPlayer*, TPlayState state) {
      std::lock_guard lock(mutex_);
      states_.push_back(state);
      // The time of the end is kept so the test can measure how long playback took.
      if (state == psEnd) endTime_ = Clock::now();
    };
  }
  void TearDown() override {
    player_.reset();
    TFFLogger::Instance().SetOnLog(nullptr);
  }

  struct TOpen {
    int64_t Duration;
    int Width;
    int Height;
  };

  // Polls until the condition holds; false after the timeout.
  static bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto end = Clock::now() + timeout;
    while (!condition()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  int CountState(TPlayState state) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(states_.begin(), states_.end(), state));
  }
  std::vector<TPlayState> States() {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::vector<int64_t> Positions() {
    std::lock_guard lock(mutex_);
    return positions_;
  }
  int64_t LastPosition() {
    std::lock_guard lock(mutex_);
    return positions_.empty() ? -1 : positions_.back();
  }
  std::vector<TOpen> Opens() {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  int LogCount(const std::string& text) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(log_.begin(), log_.end(), text));
  }
  bool WaitForEnd(std::chrono::milliseconds timeout = 10s) {
    return WaitUntil([this] { return CountState(psEnd) > 0; }, timeout);
  }

  // 0xRRGGBB of a pixel of the picture now shown.
  static void ExpectColour(TBitmap24& frame, int red, int green, int blue) {
    // The centre pixel is read, and each channel may be off by up to 40.
    const TColor colour = frame.Pixel(frame.Width() / 2, frame.Height() / 2);
    EXPECT_NEAR(ColorRed(colour), red, 40);
    EXPECT_NEAR(ColorGreen(colour), green, 40);
    EXPECT_NEAR(ColorBlue(colour), blue, 40);
  }

  std::mutex mutex_;
  std::vector<TOpen> opens_;
  std::vector<int64_t> positions_;
  std::vector<TPlayState> states_;
  std::vector<std::string> log_;
  Clock::time_point endTime_;
  // Members are destroyed in reverse order of declaration, so player_, declared last, goes before
  // this surface.
  TNullSurface surface_;  // outlives the player
  std::atomic<const void*> playerAddress_{nullptr};
  // Incremented on the player's threads, hence atomic.
  std::atomic<int> hookCalls_{0};
  std::unique_ptr<TDEReziri> player_;
};

TEST_F(PlayerTest, DefaultsAsPublished) {
  TDEReziri player;
  EXPECT_EQ(player.AspectRatio(), 0.0f);
  EXPECT_EQ(player.AudioDriver(), adDefault);
  EXPECT_EQ(player.VideoDriver(), vdDefault);
  EXPECT_EQ(player.AudioVolume(), 128);
  EXPECT_FALSE(player.Mute());
  EXPECT_FALSE(player.DisableAudio());
  EXPECT_FALSE(player.DisableVideo());
  EXPECT_FALSE(player.DisableDisplay());
  EXPECT_EQ(player.FrameWidth(), 0);
  EXPECT_EQ(player.ScreenHeight(), 0);
  EXPECT_FALSE(player.Hook());
  EXPECT_TRUE(player.TriggerEventInMainThread());
  EXPECT_STREQ(TDEReziri::Version(), "2.3");
  EXPECT_TRUE(player.IsPaused());
  EXPECT_EQ(player.CurrentFrame().Width(), 0);
  EXPECT_EQ(player.CurrentPosition(), -1);
  // 300 is out of range, so the volume stays at 128.
  player.SetAudioVolume(300);
  EXPECT_EQ(player.AudioVolume(), 128);
  EXPECT_TRUE(player.LibrariesLoaded());
  EXPECT_STREQ(AudioDriverName(adDummy), "dummy");
  EXPECT_STREQ(AudioDriverName(adDefault), "");
}

TEST_F(PlayerTest, PlaysAThreeSecondFileAtItsOwnPace) {
  const auto start = Clock::now();
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().ThreeSeconds())) << player_->LastError();
  ASSERT_EQ(Opens().size(), 1u);
  EXPECT_NEAR(static_cast<double>(Opens()[0].Duration), 3000000, 100000);
  EXPECT_EQ(Opens()[0].Width, 320);
  EXPECT_EQ(Opens()[0].Height, 240);
  ASSERT_TRUE(WaitForEnd());
  // The end must come close to real time: 3 s of media in 2.7 to 4 s.
  const double seconds = std::chrono::duration<double>(endTime_ - start).count();
  EXPECT_GE(seconds, 2.7);
  EXPECT_LE(seconds, 4.0);
  // The wait after the end shows that psEnd is raised once and not repeated.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(CountState(psEnd), 1);
  ASSERT_FALSE(States().empty());
  EXPECT_EQ(States().front(), psPlay);

  const std::vector<int64_t> positions = Positions();
  ASSERT_GT(positions.size(), 20u);
  // Positions only grow and are reported only after moving more than 10 ms, except for the final
  // one, which equals the duration.
  for (size_t i = 1; i < positions.size(); ++i) {
    EXPECT_GT(positions[i], positions[i - 1]) << i;
    if (positions[i] == Opens()[0].Duration) continue;  // the end is always reported
    EXPECT_GT(std::llabs(positions[i] - positions[i - 1]), 10000) << "reported although it moved 10 ms or less";
  }
  EXPECT_GE(positions.back(), 2800000);
  TBitmap24& frame = player_->CurrentFrame();
  EXPECT_EQ(frame.Width(), 320);
  EXPECT_EQ(frame.Height(), 240);
  EXPECT_GE(player_->CurrentFrameTime(), 2800000);
}

TEST_F(PlayerTest, PauseHoldsThePositionAndResumeGoesOn) {
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().ThreeSeconds())) << player_->LastError();
  ASSERT_TRUE(WaitUntil([this] { return LastPosition() > 500000; }));
  player_->Pause();
  EXPECT_TRUE(player_->IsPaused());
  // The first 300 ms let any position already on its way arrive; the next 700 ms must add none.
  std::this_thread::sleep_for(300ms);
  const int64_t held = LastPosition();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(LastPosition(), held);
  EXPECT_EQ(player_->CurrentPosition(), held);
  EXPECT_FALSE(player_->Playing() && CountState(psEnd) > 0);

  player_->Pause();  // already paused: nothing
  player_->Resume();
  player_->Resume();  // already playing: nothing
  // After Resume, the position must pass the held one by 0.3 s within 3 s.
  ASSERT_TRUE(WaitUntil([&] { return LastPosition() > held + 300000; }, 3s));
  EXPECT_FALSE(player_->IsPaused());
  std::this_thread::sleep_for(100ms);
  // The extra Pause and Resume raised no further state events.
  EXPECT_EQ(CountState(psPause), 1);
  EXPECT_EQ(CountState(psResume), 1);
}

TEST_F(PlayerTest, SeekWhilePausedShowsThePictureAtTheTarget) {
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().FourColourSeconds())) << player_->LastError();
  ASSERT_TRUE(WaitUntil([this] { return player_->CurrentFrame().Width() > 0 && player_->CurrentFrameTime() >= 0; }));
  // The four-colour clip starts red and is blue at 2 s.
  ExpectColour(player_->CurrentFrame(), 255, 0, 0);
  player_->Pause();
  player_->SeekTo(0, true, 2000000);
  ASSERT_TRUE(WaitUntil(
      [this] {
        // Each wait fetches the frame before reading its time, the order every test here uses.
        player_->CurrentFrame();
        return player_->CurrentFrameTime() >= 2000000;
      },
      3s));
  // The time must be under 2.1 s, so the picture shown is the one at the target and not a later
  // one.
  EXPECT_LT(player_->CurrentFrameTime(), 2100000);
  ExpectColour(player_->CurrentFrame(), 0, 0, 255);
  EXPECT_TRUE(player_->IsPaused());
}

// Paused at once after the open, while the first pictures are still on their way, an exact seek
// comes back with the picture at its target on screen, every time: the decoder must not rest
// with the seek unanswered.
TEST_F(PlayerTest, ExactSeekRightAfterPausingAnOpeningPlayback) {
  const std::string clip = MediaFixtures::Get().FourColourSeconds();
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(player_->OpenMedia(clip)) << player_->LastError();
    player_->Pause();
    const auto start = std::chrono::steady_clock::now();
    const int64_t target = 2000000 + round * 40000;  // a frame every 40 ms
    player_->SeekTo(kSeekExact, true, target);
    // SeekTo itself returns within 5 s, and the picture at the target is checked right away with
    // no further wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << round;
    player_->CurrentFrame();
    // The frame time must be within 1 ms of the target.
    EXPECT_NEAR(player_->CurrentFrameTime(), target, 1000) << round;
    ExpectColour(player_->CurrentFrame(), 0, 0, 255);
    // Each round stops so that the next one opens a fresh playback.
    player_->Stop(true);
  }
}

// The frame ffmpeg decodes at a time: its grey level in the middle.
int OracleGrey(const std::string& clip, const char* seconds) {
  test::TempDir dir;
  const std::string picture = dir.File("frame.bmp");
  // With -ss before -i, ffmpeg seeks the input to that time and writes one frame as a BMP.
  MediaFixtures::RunFfmpeg(std::string("-ss ") + seconds + " -i " + test::ShellQuote(clip) + " -frames:v 1 " +
                           test::ShellQuote(picture));
  const TBitmap24 frame = ReadBmpFile(picture);
  return ColorGreen(frame.Pixel(frame.Width() / 2, frame.Height() / 2));
}

// Key frames at 2.02 s and 3.02 s: an exact seek to 3.0 s decodes on from 2.02 s and shows the
// picture at 3.0 s, and the position then names it; a target between two pictures shows the later
// one, the first a conversion starting there would write.
TEST_F(PlayerTest, ExactSeekShowsThePictureAtTheTarget) {
  const std::string clip = MediaFixtures::Get().SparseKeyFrames();
  ASSERT_TRUE(player_->OpenMedia(clip)) << player_->LastError();
  ASSERT_TRUE(WaitUntil([this] { return player_->CurrentFrame().Width() > 0 && player_->CurrentFrameTime() >= 0; }));
  player_->Pause();
  const struct {
    int64_t TargetUs;
    int64_t ShownUs;
    const char* Oracle;
  } seeks[] = {{3000000, 3000000, "3.0"}, {2510000, 2520000, "2.51"}, {3030000, 3040000, "3.03"}};
  for (const auto& seek : seeks) {
    player_->SeekTo(kSeekExact, true, seek.TargetUs);
    ASSERT_TRUE(WaitUntil(
        [&] {
          player_->CurrentFrame();
          // Both the frame time and the position must name the picture that is shown.
          return player_->CurrentFrameTime() == seek.ShownUs && player_->CurrentPosition() == seek.ShownUs;
        },
        3s))
        << seek.TargetUs << ": shows " << player_->CurrentFrameTime() << ", position " << player_->CurrentPosition();
    const int shown = ColorGreen(player_->CurrentFrame().Pixel(80, 60));
    EXPECT_NEAR(shown, OracleGrey(clip, seek.Oracle), 4) << seek.TargetUs;
    // The grey shown must differ from the key frame's, proving the decoder went on past the key
    // frame.
    EXPECT_GT(std::abs(shown - OracleGrey(clip, "2.02")), 20) << "the key frame before it";
    EXPECT_TRUE(player_->IsPaused());
  }
  player_->Resume();  // and it plays on from there
  ASSERT_TRUE(WaitUntil([this] { return LastPosition() > 3300000; }, 3s));
}

TEST_F(PlayerTest, AudioOnlyFollowsTheAudioClockToTheEnd) {
  // Passing the surface lets the test count what is drawn: waveforms but no pictures for a
  // sound-only file.
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().AudioOnly(), &surface_)) << player_->LastError();
  ASSERT_EQ(Opens().size(), 1u);
  // A width and height of -1 tell the open event that there is no picture.
  EXPECT_EQ(Opens()[0].Width, -1);
  EXPECT_EQ(Opens()[0].Height, -1);
  EXPECT_EQ(player_->CurrentFrame().Width(), 0);
  EXPECT_EQ(player_->CurrentFrame().Height(), 0);
  ASSERT_TRUE(WaitForEnd());
  const std::vector<int64_t> positions = Positions();
  ASSERT_GT(positions.size(), 10u);
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_GE(positions[i], positions[i - 1]);
  // The last position reaches the duration within 0.1 s.
  EXPECT_NEAR(static_cast<double>(positions.back()), static_cast<double>(Opens()[0].Duration), 100000);
  EXPECT_GT(surface_.WaveformsShown(), 0);
  EXPECT_EQ(surface_.PicturesShown(), 0);
}

TEST_F(PlayerTest, DisableVideoPlaysTheSoundOnly) {
  player_->SetDisableVideo(true);
  // With video disabled, the open reports no picture, as for a sound-only file, even though the
  // file has a video stream.
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().ThreeSeconds(), &surface_)) << player_->LastError();
  EXPECT_EQ(Opens()[0].Width, -1);
  EXPECT_EQ(player_->CurrentFrame().Width(), 0);
  ASSERT_TRUE(WaitUntil([this] { return LastPosition() > 1000000; }));
  EXPECT_EQ(surface_.PicturesShown(), 0);
  EXPECT_GT(surface_.WaveformsShown(), 0);
  EXPECT_EQ(player_->Probe().VideoStreamCount(), 1);  // the probe still sees the file
}

TEST_F(PlayerTest, FileWithoutDurationReportsMinusOneAndPlays) {
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().ElementaryStream())) << player_->LastError();
  ASSERT_EQ(Opens().size(), 1u);
  // A stream whose length is unknown reports a duration of -1 and still plays to its end, past 1.8
  // s.
  EXPECT_EQ(Opens()[0].Duration, -1);
  EXPECT_EQ(Opens()[0].Width, 160);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_GE(LastPosition(), 1800000);
}

TEST_F(PlayerTest, SeekBeyondTheEndLandsAtTheEnd) {
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().OneMinuteVideo())) << player_->LastError();
  EXPECT_NEAR(static_cast<double>(Opens()[0].Duration), 60000000, 300000);
  // A seek to 90 s in a 60 s clip ends playback within 5 s, with the position between 59 s and the
  // duration.
  player_->SeekTo(0, true, 90000000);
  ASSERT_TRUE(WaitForEnd(5s));
  EXPECT_GE(LastPosition(), 59000000);
  EXPECT_LE(LastPosition(), Opens()[0].Duration);
}

TEST_F(PlayerTest, StopWithWaitEndsEveryThread) {
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().ThreeSeconds())) << player_->LastError();
  ASSERT_TRUE(WaitUntil([this] { return LastPosition() > 300000; }));
  const auto start = Clock::now();
  player_->Stop(true);
  // Stop(true) waits for the threads but must return within 2 s.
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_FALSE(player_->Playing());
  EXPECT_TRUE(player_->IsPaused());
  // The last state is psStop, and the frame has been cleared.
  EXPECT_EQ(States().back(), psStop);
  EXPECT_EQ(player_->CurrentFrame().Width(), 0);
  player_->Stop(true);  // nothing left to stop
}

TEST_F(PlayerTest, StopWhilePausedAndOpeningASecondFileWhileOnePlays) {
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().ThreeSeconds())) << player_->LastError();
  ASSERT_TRUE(WaitUntil([this] { return LastPosition() > 200000; }));
  player_->Pause();
  // Opening a second file stops the paused first one, raising exactly one psStop before the second
  // psPlay.
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().FourColourSeconds())) << player_->LastError();
  ASSERT_EQ(Opens().size(), 2u);
  EXPECT_NEAR(static_cast<double>(Opens()[1].Duration), 4000000, 100000);
  EXPECT_EQ(CountState(psStop), 1);  // the first playback ended before the second began
  ASSERT_TRUE(WaitUntil([this] {
    player_->CurrentFrame();
    return CountState(psPlay) == 2 && player_->CurrentFrameTime() >= 0;
  }));
  ExpectColour(player_->CurrentFrame(), 255, 0, 0);
}

TEST_F(PlayerTest, HookChangesThePicturesShown) {
  player_->SetHook(true);
  player_->OnHook = [this](TCustomPlayer*, TBitmap24& bitmap, int64_t) {
    for (int y = 0; y < bitmap.Height(); ++y) {
      uint8_t* row = bitmap.Row(y);
      // Every byte is inverted, so red comes out as cyan.
      for (int x = 0; x < bitmap.Width() * 3; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
    }
    ++hookCalls_;
  };
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().FourColourSeconds())) << player_->LastError();
  ASSERT_TRUE(WaitUntil([this] { return player_->CurrentFrame().Width() > 0 && player_->CurrentFrameTime() >= 0; }));
  ExpectColour(player_->CurrentFrame(), 0, 255, 255);  // red inverted
  EXPECT_GT(hookCalls_, 0);
}

TEST_F(PlayerTest, HookThatThrowsIsLoggedAndThePictureShownAsDecoded) {
  player_->SetHook(true);
  player_->OnHook = [this](TCustomPlayer*, TBitmap24& bitmap, int64_t) {
    ++hookCalls_;
    // The hook paints the picture green and then throws; the red that is shown proves its changes
    // were not kept.
    bitmap.Fill(RgbColor(0, 255, 0));
    throw std::runtime_error("boom");
  };
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().FourColourSeconds())) << player_->LastError();
  ASSERT_TRUE(WaitUntil([this] { return player_->CurrentFrame().Width() > 0 && player_->CurrentFrameTime() >= 0; }));
  ExpectColour(player_->CurrentFrame(), 255, 0, 0);
  player_->Stop(true);
  EXPECT_GT(hookCalls_, 0);
  // Each throw is logged exactly once with its message.
  EXPECT_EQ(LogCount("Error occurs OnHook: boom"), hookCalls_);
}

TEST_F(PlayerTest, PositionsQueuedBeforeTheEventThreadRunsArriveAsOne) {
  // This thread becomes the main thread and events go through MainThread, so they wait here until
  // this thread pumps them.
  MainThread::SetMainThread();
  player_->SetTriggerEventInMainThread(true);
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().ThreeSeconds())) << player_->LastError();
  // The event thread waits for this thread with its first event while positions pile up.
  std::this_thread::sleep_for(1s);
  // Pumping stops once a position has arrived or 200 ms pass with no call.
  while (MainThread::CheckSynchronize(200ms)) {
    if (LastPosition() > 0) break;
  }
  const std::vector<int64_t> positions = Positions();
  ASSERT_FALSE(positions.empty());
  // A second of positions arrives as at most two calls, the newest above 0.8 s, because a new
  // position overwrites the one still waiting.
  EXPECT_LE(positions.size(), 2u);
  EXPECT_GT(positions.back(), 800000);
  player_->Stop(true);  // keeps the synchronous calls running while it waits
  EXPECT_EQ(States().back(), psStop);
}

TEST_F(PlayerTest, FileWithASubtitleStreamPlaysToTheEnd) {
  ASSERT_TRUE(player_->OpenMedia(MediaFixtures::Get().WithSubtitles())) << player_->LastError();
  EXPECT_EQ(player_->Probe().SubtitleStreamCount(), 1);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(player_->CurrentFrame().Width(), 320);
}

// A file cut short plays what it holds to the end; one that is not media, or not there, fails
// to open and says why.
TEST_F(PlayerTest, BrokenInputFailsOrEnds) {
  test::TempDir dir;
  const std::string whole = test::ReadFile(MediaFixtures::Get().ThreeSeconds());
  // The fixed seed makes the noise the same on every run.
  std::mt19937 random(7);
  std::string noise(65536, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const struct {
    std::string File;
    std::string Error;  // empty: opens and plays to its end
  } cases[] = {
      {dir.Write("truncated.avi", whole.substr(0, whole.size() * 2 / 5)), ""},
      {dir.Write("noise.avi", noise), dir.File("noise.avi") + ": Invalid data found when processing input"},
      {dir.File("missing.avi"), dir.File("missing.avi") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    {
      // The records are cleared so that each case counts only its own states and positions.
      std::lock_guard lock(mutex_);
      states_.clear();
      positions_.clear();
    }
    ASSERT_EQ(player_->OpenMedia(c.File), c.Error.empty()) << player_->LastError();
    if (!c.Error.empty()) {
      EXPECT_EQ(player_->LastError(), c.Error);
      continue;
    }
    EXPECT_TRUE(WaitForEnd());
    EXPECT_GT(LastPosition(), 500000);  // the first 1.2 s are there
    player_->Stop(true);
  }
}

// Each awkward input converts, so it plays too, with a position that moves on: never a crash or
// a hang.
class PlayerAwkwardInput : public PlayerTest, public ::testing::WithParamInterface<test::AwkwardInput> {};

TEST_P(PlayerAwkwardInput, Plays) {
  ASSERT_TRUE(player_->OpenMedia(test::AwkwardFile(GetParam()))) << GetParam().Why << ": " << player_->LastError();
  EXPECT_TRUE(WaitUntil([this] {
    const std::vector<int64_t> positions = Positions();
    // The first and last positions reported must be at least 0.3 s apart.
    return !positions.empty() && positions.back() - positions.front() >= 300000;
  })) << GetParam().Why;
  player_->Stop(true);
  // There must be exactly one psStop.
  EXPECT_EQ(CountState(psStop), 1);
}

// Each corpus entry becomes a case named by CaseName.
INSTANTIATE_TEST_SUITE_P(Corpus, PlayerAwkwardInput, ::testing::ValuesIn(test::AwkwardInputs()),
                         [](const auto& tested) { return test::CaseName(tested.param); });

TEST(EventRing, NewestOfTheSameKindIsOverwrittenAndTheOldestDropped) {
  TEventRing ring;
  ring.Append({TEventRing::ekPosition, psPlay, 100});
  // Two positions in a row: the second overwrites the first, so 200 is kept.
  ring.Append({TEventRing::ekPosition, psPlay, 200});
  ring.Append({TEventRing::ekState, psPause, 0});
  // psResume overwrites psPause in the same way. The position 300 then follows a state and is
  // added, giving 3 entries.
  ring.Append({TEventRing::ekState, psResume, 0});
  ring.Append({TEventRing::ekPosition, psPlay, 300});
  EXPECT_EQ(ring.Count(), 3);
  // Pending is set while entries wait and is cleared when the last one is taken.
  EXPECT_TRUE(ring.Pending.IsSet());
  TEventRing::TEntry entry;
  ASSERT_TRUE(ring.Take(entry));
  EXPECT_EQ(entry.Position, 200);
  ASSERT_TRUE(ring.Take(entry));
  EXPECT_EQ(entry.State, psResume);
  ASSERT_TRUE(ring.Take(entry));
  EXPECT_EQ(entry.Position, 300);
  EXPECT_FALSE(ring.Pending.IsSet());
  EXPECT_FALSE(ring.Take(entry));

  // The kinds alternate, so nothing is overwritten and the 12 appends leave 9 entries, with the
  // oldest three pushed out. i goes into the position field for both kinds.
  for (int i = 0; i < 12; ++i) {
    ring.Append({i % 2 ? TEventRing::ekState : TEventRing::ekPosition, psPlay, i});
  }
  EXPECT_EQ(ring.Count(), 9);
  ASSERT_TRUE(ring.Take(entry));
  EXPECT_EQ(entry.Position, 3);  // 0, 1 and 2 were dropped
}

TEST(PacketQueue, FlushMarkerSizesAndAbort) {
  ASSERT_TRUE(FFmpegLoader().LoadSet(kEngineSet));
  PacketQueue queue;
  PacketPtr packet(ff.av_packet_alloc());
  ASSERT_EQ(ff.av_new_packet(packet.get(), 100), 0);
  // A flush marker goes in ahead of the packet.
  queue.PutFlush();
  ASSERT_TRUE(queue.Put(*packet));
  EXPECT_EQ(queue.Count(), 2);
  // Each of the two items adds 72 to the size, on top of the packet's 100 data bytes.
  EXPECT_EQ(queue.Size(), 100 + 2 * 72);
  PacketQueue::TItem item;
  // Gets come out in order, the marker first.
  ASSERT_EQ(queue.Get(item, false), PacketQueue::TGet::Got);
  EXPECT_TRUE(item.Flush);
  ASSERT_EQ(queue.Get(item, true), PacketQueue::TGet::Got);
  EXPECT_FALSE(item.Flush);
  EXPECT_EQ(item.Packet->size, 100);
  // A non-blocking Get on an empty queue returns Empty, and the size is back to 0.
  EXPECT_EQ(queue.Get(item, false), PacketQueue::TGet::Empty);
  EXPECT_EQ(queue.Size(), 0);
  std::thread waiter([&] {
    PacketQueue::TItem waited;
    // The blocked Get returns Aborted once another thread aborts the queue.
    EXPECT_EQ(queue.Get(waited, true), PacketQueue::TGet::Aborted);
  });
  std::this_thread::sleep_for(50ms);
  queue.Abort();
  waiter.join();
  // After Abort, no packet is accepted.
  EXPECT_FALSE(queue.Put(*packet));
}

// What a display surface that shows RGB makes of the pictures it is handed.
TEST(YuvToBitmap, StudioRangeColoursAndOddSizes) {
  const struct {
    uint8_t Y, U, V;
    int R, G, B;
  } cases[] = {
      {235, 128, 128, 255, 255, 255}, {16, 128, 128, 0, 0, 0},   {81, 90, 240, 255, 0, 0},
      {145, 54, 34, 0, 255, 0},       {41, 240, 110, 0, 0, 255}, {126, 128, 128, 128, 128, 128},
  };
  for (const auto& c : cases) {
    // 3 x 3: the chroma planes are 2 x 2.
    std::vector<uint8_t> luma(3 * 3, c.Y), u(2 * 2, c.U), v(2 * 2, c.V);
    TYuvPicture picture;
    picture.Width = 3;
    picture.Height = 3;
    picture.Planes[0] = luma.data();
    picture.Planes[1] = u.data();
    picture.Planes[2] = v.data();
    picture.Strides[0] = 3;
    picture.Strides[1] = picture.Strides[2] = 2;
    TBitmap24 bitmap;
    YuvToBitmap(picture, bitmap);
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 3);
    // Pixel (2, 2) takes the second chroma sample in each direction, which is only there because
    // the 2 x 2 chroma size rounds up.
    const TColor corner = bitmap.Pixel(2, 2);
    EXPECT_NEAR(ColorRed(corner), c.R, 2) << int(c.Y);
    EXPECT_NEAR(ColorGreen(corner), c.G, 2) << int(c.Y);
    EXPECT_NEAR(ColorBlue(corner), c.B, 2) << int(c.Y);
  }
}

TEST(FitPicture, SizingAndCentring) {
  const struct {
    float Aspect;
    int SarNum, SarDen, Width, Height, SurfaceWidth, SurfaceHeight;
    TPictureRect Expected;
  } cases[] = {
      {0, 1, 1, 320, 240, 640, 480, {0, 0, 640, 480}},           // same shape fills the surface
      {0, 0, 0, 320, 240, 640, 480, {0, 0, 640, 480}},           // unknown sample aspect counts as 1
      {16.0f / 9, 1, 1, 320, 240, 640, 480, {0, 60, 640, 360}},  // wider: bars above and below
      {0, 1, 1, 320, 240, 800, 480, {80, 0, 640, 480}},          // narrower: bars left and right
      {0, 2, 1, 320, 240, 640, 480, {0, 120, 640, 240}},         // sample aspect 2:1 shows 8:3
      {-1, 1, 1, 320, 240, 800, 480, {0, 0, 800, 480}},          // below 0: stretched to the surface
      {0, 1, 1, 321, 241, 333, 333, {0, 41, 333, 250}},          // heights rounded down to even
  };
  for (const auto& c : cases) {
    const TPictureRect r = FitPicture(c.Aspect, c.SarNum, c.SarDen, c.Width, c.Height, c.SurfaceWidth, c.SurfaceHeight);
    EXPECT_EQ(r.X, c.Expected.X);
    EXPECT_EQ(r.Y, c.Expected.Y);
    EXPECT_EQ(r.Width, c.Expected.Width);
    EXPECT_EQ(r.Height, c.Expected.Height);
  }
}

}  // namespace
}  // namespace quillon
