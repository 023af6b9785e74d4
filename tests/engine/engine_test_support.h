/*
 * Test fixture that loads the engine libraries, starts a TCustomFFmpeg task and collects every log
 * line written during the test, so that tests can look for a message or ask what error Dispatch
 * throws.
 */
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/ffmpeg_exception.h"
#include "engine/loader.h"
#include "engine/logger.h"
#include "engine/task.h"

namespace quillon::test {

// A fresh task with the libraries loaded, and the log lines written while it lives.
class TaskTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFmpegLoader().LoadSet(kEngineSet)) << FFmpegLoader().LastLoaderError();
    TFFLogger& logger = TFFLogger::Instance();
    logger.SetLogLevel(llInfo);
    // The handler runs on the logging thread instead of waiting for the main thread, which these
    // tests do not pump.
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([this](const void*, uint32_t, TLogLevel level, const std::string& msg) {
      std::lock_guard lock(mutex_);
      log_.push_back({level, msg});
    });
    task_ = std::make_unique<TCustomFFmpeg>();
    task_->Opt.Verbose = 1;
  }
  void TearDown() override {
    // The task is destroyed first, so lines it logs while being destroyed still reach the handler.
    task_.reset();
    TFFLogger::Instance().SetOnLog(nullptr);
    TFFLogger::Instance().SetTriggerEventInMainThread(true);
  }

  // The message Dispatch throws, or "" when it does not.
  std::string DispatchError(const std::string& name, const std::string& value) {
    // An empty result means Dispatch accepted the value; only std::exception and its subclasses
    // are caught.
    try {
      task_->Dispatch(name, value);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  bool Logged(const std::string& text) {
    // Locked because log lines may arrive from other threads; matching is by substring over every
    // line since SetUp.
    std::lock_guard lock(mutex_);
    for (const auto& line : log_) {
      if (line.second.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<TCustomFFmpeg> task_;
  std::mutex mutex_;
  std::vector<std::pair<TLogLevel, std::string>> log_;
};

}  // namespace quillon::test
