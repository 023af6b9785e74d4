#include "app/batch_estimate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/files_at_once.h"

namespace quillon {
namespace {

// A batch converted one file after another at a steady speed, with an opening cost per file and
// a pause: the estimate at 10 %, 50 % and 90 % of the media is held against when it really ends.
TEST(BatchEstimate, TimeLeftOfABatchOfTwoLengthsAgainstTheRealEnd) {
  const double stepSeconds = 0.1, mediaPerSecond = 8.0, openingSeconds = 0.3;
  const int64_t stepUs = 800000;
  const std::vector<int64_t> lengthsUs = {10000000, 40000000};
  TBatchEstimate estimate;
  estimate.Begin(lengthsUs, 100.0);
  struct TSample {
    double At, BatchLeft, FileLeft;
    int Task;
  };
  std::vector<TSample> samples;  // the first at or past each tenth of the media
  double now = 100.0;
  int64_t batchDoneUs = 0;
  for (int task = 0; task < 2; ++task) {
    now += openingSeconds;
    const int64_t lengthUs = lengthsUs[static_cast<size_t>(task)];
    for (int64_t doneUs = 0; doneUs < lengthUs;) {
      if (task == 1 && doneUs == 20000000) {
        // Ten seconds of pause count for nothing.
        estimate.Pause(now);
        now += 10;
        estimate.Resume(now);
      }
      now += stepSeconds;
      doneUs = std::min<int64_t>(lengthUs, doneUs + stepUs);
      estimate.Progress(task, doneUs, lengthUs, doneUs / 10, now);
      const double fraction = static_cast<double>(batchDoneUs + doneUs) / 50e6;
      if (samples.size() < 9 && fraction >= 0.1 * static_cast<double>(samples.size() + 1)) {
        samples.push_back({now, estimate.BatchSecondsLeft(now), estimate.FileSecondsLeft(task, now), task});
      }
    }
    estimate.Ended(task, now);
    EXPECT_EQ(estimate.FileSecondsLeft(task, now), 0);
    batchDoneUs += lengthUs;
  }
  ASSERT_EQ(samples.size(), 9u);
  for (size_t i : {0u, 4u, 8u}) {
    const TSample& s = samples[i];
    // The pause, at 60 %, could not be foreseen by the samples before it.
    const double real = (i < 6 ? now - 10 : now) - s.At;
    EXPECT_NEAR(s.BatchLeft, real, 0.15 * real) << "at " << (i + 1) * 10 << " %";
  }
  // A file's own rate leaves out the opening: at half the batch, 24.8 s of the second file are left.
  EXPECT_EQ(samples[4].Task, 1);
  EXPECT_NEAR(samples[4].FileLeft, 24.8 / mediaPerSecond, 0.01);
  EXPECT_EQ(estimate.BatchSecondsLeft(now), 0);
}

TEST(BatchEstimate, UnknownUntilSomethingIsDoneAndSizeAhead) {
  TBatchEstimate estimate;
  estimate.Begin({0, 6000000}, 0);
  EXPECT_LT(estimate.BatchSecondsLeft(1), 0);
  EXPECT_LT(estimate.FileSecondsLeft(0, 1), 0);
  EXPECT_EQ(estimate.ProjectedBytes(0), -1);
  // The engine's length stands in for an unknown one; the size grows with the media.
  estimate.Progress(0, 1000000, 4000000, 250000, 1);
  EXPECT_EQ(estimate.ProjectedBytes(0), 1000000);
  estimate.Progress(0, 2000000, 4000000, 600000, 2);
  EXPECT_EQ(estimate.ProjectedBytes(0), 1200000);
  EXPECT_NEAR(estimate.FileSecondsLeft(0, 2), 2.0, 1e-9);
  // 2 s of media in 2 s of work: 2 + 6 s of media left.
  EXPECT_NEAR(estimate.BatchSecondsLeft(2), 8.0, 1e-9);
  // A file that ends early takes its remainder with it.
  estimate.Ended(0, 2);
  EXPECT_NEAR(estimate.BatchSecondsLeft(2), 6.0, 1e-9);
  EXPECT_EQ(estimate.FileSecondsLeft(7, 2), -1);
}

TEST(BatchEstimate, Texts) {
  const std::pair<double, const char*> times[] = {{-1, ""}, {0, "0:00"}, {59.4, "0:59"}, {65, "1:05"}, {3725, "1:02:05"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(TimeLeftText(seconds), text) << seconds;
  const std::pair<int64_t, const char*> sizes[] = {{-1, ""}, {999, "0 kB"}, {850400, "850 kB"}, {12345678, "12.3 MB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(SizeText(bytes), text) << bytes;
}

TEST(FilesAtOnce, AutomaticSharesTheCoresByTheCodecThreads) {
  struct TCase {
    int Choice, Threads, Cores, Expected;
  };
  const TCase cases[] = {
      {0, 0, 8, 4},   // codec threads left open: a file a core, at most four
      {0, 0, 2, 2},  {0, 0, 1, 1},
      {0, 1, 8, 8},  {0, 2, 8, 4}, {0, 3, 8, 2}, {0, 16, 8, 1}, {0, 1, 1, 1},
      {3, 0, 8, 3},   // a chosen count stands
      {12, 1, 8, 8},  // but not beyond the cores
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FilesAtOnceFor(c.Choice, c.Threads, c.Cores), c.Expected) << c.Choice << " " << c.Threads << " " << c.Cores;
  }
  EXPECT_EQ(AutomaticFilesAtOnce(2, 8), FilesAtOnceFor(0, 2, 8));
}

// Files side by side share the cores among their codecs rather than each taking every core; a
// number of threads given stands, and a file alone keeps one a core.
TEST(FilesAtOnce, CodecThreadsAreSharedAmongTheFilesAtOnce) {
  struct TCase {
    int Threads, Files, Cores, Expected;
  };
  const TCase cases[] = {{0, 1, 8, 0}, {0, 2, 8, 4}, {0, 4, 8, 2}, {0, 3, 2, 1}, {3, 4, 8, 3}};
  for (const TCase& c : cases) {
    EXPECT_EQ(CodecThreadsFor(c.Threads, c.Files, c.Cores), c.Expected) << c.Threads << " " << c.Files << " " << c.Cores;
  }
}

}  // namespace
}  // namespace quillon
