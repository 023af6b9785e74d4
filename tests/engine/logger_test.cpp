/*
 * Checks how TFFLogger turns library av_log calls and its own Log calls into whole lines for an
 * OnLog handler. Text is buffered per thread until a newline, filtered by the current level, and
 * delivered either on the calling thread or, when asked, on the main thread. The fixture records
 * each delivery together with whether it ran on the main thread. It restores the singleton's
 * settings afterwards because every test shares it. Further tests cover level names and numbers,
 * and the rule that only one logger may exist.
 */
#include "engine/logger.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ffmpeg_api.h"
#include "engine/loader.h"
#include "platform/main_thread.h"
#include "platform/text.h"

namespace quillon {
namespace {

// One handler call as received, plus whether it ran on the main thread.
struct Delivered {
  const void* Sender;
  uint32_t ThreadId;
  TLogLevel Level;
  std::string Msg;
  bool OnMainThread;
};

class LoggerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFmpegLoader().LoadSet(kEngineSet)) << FFmpegLoader().LastLoaderError();
    logger_.SetLogLevel(llInfo);
    logger_.SetTriggerEventInMainThread(false);
    logger_.SetOnLog([this](const void* sender, uint32_t threadId, TLogLevel level, const std::string& msg) {
      std::lock_guard lock(mutex_);
      lines_.push_back({sender, threadId, level, msg, MainThread::IsMainThread()});
    });
  }
  void TearDown() override {
    logger_.SetOnLog(nullptr);
    logger_.SetTriggerEventInMainThread(true);
    logger_.SetLogLevel(llInfo);
  }
  std::vector<Delivered> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  TFFLogger& logger_ = TFFLogger::Instance();
  std::mutex mutex_;
  std::vector<Delivered> lines_;
};

TEST_F(LoggerTest, LineWrittenInTwoLibraryCallsArrivesOnceWithOnePrefix) {
  AVCodecContext* context = ff.avcodec_alloc_context3(nullptr);
  // Text without a newline stays pending, so nothing is delivered yet.
  ff.av_log(context, AV_LOG_INFO, "first half, ");
  EXPECT_TRUE(Lines().empty());
  // The newline completes the first line, which takes the warning level of its last part and a
  // single context prefix; "rest" starts a new pending line.
  ff.av_log(context, AV_LOG_WARNING, "second half\nrest");
  ff.av_log(context, AV_LOG_INFO, " stays pending\n");

  const std::string prefix = Format("[NULL @ %016" PRIXPTR "]", reinterpret_cast<uintptr_t>(context));
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Msg, prefix + "first half, second half");
  EXPECT_EQ(lines[0].Level, llWarning);
  EXPECT_EQ(lines[0].Sender, &logger_);
  EXPECT_EQ(lines[0].ThreadId, CurrentThreadId());
  // The line completed by the third call carries no prefix.
  EXPECT_EQ(lines[1].Msg, "rest stays pending");
  ff.avcodec_free_context(&context);
}

TEST_F(LoggerTest, EachThreadAssemblesItsOwnLine) {
  // Main's unfinished text must not absorb the other thread's line, which arrives first because it
  // completes first.
  ff.av_log(nullptr, AV_LOG_INFO, "main begins ");
  std::thread other([] { ff.av_log(nullptr, AV_LOG_INFO, "other line\n"); });
  other.join();
  ff.av_log(nullptr, AV_LOG_INFO, "and ends\n");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Msg, "other line");
  EXPECT_NE(lines[0].ThreadId, CurrentThreadId());
  EXPECT_EQ(lines[1].Msg, "main begins and ends");
}

TEST_F(LoggerTest, LibraryMessagesAboveTheLevelAreDropped) {
  logger_.SetLogLevel(llError);
  // The level set on the logger is passed to the library as well.
  EXPECT_EQ(ff.av_log_get_level(), AV_LOG_ERROR);
  ff.av_log(nullptr, AV_LOG_WARNING, "too chatty\n");
  ff.av_log(nullptr, AV_LOG_ERROR, "kept\n");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Msg, "kept");
}

TEST_F(LoggerTest, OwnMessagesFollowTheLevelButVerboseAndQuietGetThrough) {
  logger_.SetLogLevel(llError);
  int sender = 0;
  // At llError a warning is dropped but verbose and quiet messages pass; once the level is
  // llQuiet, verbose is dropped and only quiet gets through.
  logger_.Log(&sender, llWarning, "dropped");
  logger_.Log(&sender, llError, "error");
  logger_.LogFormat(&sender, llVerbose, "verbose %d", 1);
  logger_.Log(&sender, llQuiet, "ends a task");
  logger_.SetLogLevel(llQuiet);
  logger_.Log(&sender, llVerbose, "dropped too");
  logger_.Log(&sender, llQuiet, "always");
  std::vector<std::string> texts;
  for (const auto& line : Lines()) texts.push_back(line.Msg);
  EXPECT_EQ(texts, (std::vector<std::string>{"error", "verbose 1", "ends a task", "always"}));
  // Own messages keep the sender given to Log, unlike library lines, whose sender is the logger
  // itself.
  EXPECT_EQ(Lines()[0].Sender, &sender);
}

TEST_F(LoggerTest, MarshalledToTheMainThreadWhenAsked) {
  logger_.SetTriggerEventInMainThread(true);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    ff.av_log(nullptr, AV_LOG_ERROR, "from a worker\n");
    done = true;
  });
  while (!done) MainThread::CheckSynchronize(std::chrono::milliseconds(10));
  worker.join();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].OnMainThread);
  // The thread id is still the worker's, not that of the thread the handler ran on.
  EXPECT_NE(lines[0].ThreadId, CurrentThreadId());
}

// A handler that raises loses the line it raised on, and no other.
TEST_F(LoggerTest, HandlerExceptionDoesNotReachTheLibrary) {
  std::vector<std::string> delivered;
  logger_.SetOnLog([&](const void*, uint32_t, TLogLevel, const std::string& msg) {
    delivered.push_back(msg);
    if (msg.rfind("raises", 0) == 0) throw std::runtime_error("handler failed");
  });
  // The exception is caught inside the logger, so later lines still arrive, including the second
  // line in the same call and text that was pending.
  ff.av_log(nullptr, AV_LOG_ERROR, "raises\n");  // must return normally
  ff.av_log(nullptr, AV_LOG_ERROR, "next\n");
  ff.av_log(nullptr, AV_LOG_ERROR, "raises again\nsame call\n");
  ff.av_log(nullptr, AV_LOG_ERROR, "pending ");
  ff.av_log(nullptr, AV_LOG_ERROR, "line\n");
  EXPECT_EQ(delivered, (std::vector<std::string>{"raises", "next", "raises again", "same call", "pending line"}));
}

TEST(LogLevelByName, NamesAndNumbers) {
  TFFLogger& logger = TFFLogger::Instance();
  const struct {
    const char* Text;
    TLogLevel Expected;
  } cases[] = {{"WARNING", llWarning}, {"20", llError}, {"-100", llQuiet}, {"-8", llQuiet}, {"-7", llPanic},
               {"7", llPanic},         {"8", llFatal},  {"48", llDebug},   {"1000", llDebug}, {"quiet", llQuiet},
               {"Info", llInfo},       {"verbose", llVerbose}};
  // Names ignore case. A number maps to a level step: 20 gives llError, -7 and 7 give llPanic, 8
  // gives llFatal, anything from -8 down gives llQuiet, and anything from 48 up gives llDebug.
  for (const auto& c : cases) {
    logger.SetLogLevel(llInfo);
    EXPECT_TRUE(logger.SetLogLevelByName(c.Text)) << c.Text;
    EXPECT_EQ(logger.LogLevel(), c.Expected) << c.Text;
  }
  logger.SetLogLevel(llInfo);
  // A text that is neither a level name nor a number is refused and leaves the level unchanged.
  EXPECT_FALSE(logger.SetLogLevelByName("loud"));
  EXPECT_EQ(logger.LogLevel(), llInfo);
}

TEST(LoggerInstance, OnlyOne) {
  // The singleton exists first, so the local logger is a second instance and its constructor
  // throws.
  TFFLogger::Instance();
  try {
    TFFLogger second;
    FAIL() << "a second logger was created";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
  }
}

}  // namespace
}  // namespace quillon
