#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace quillon {

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// Sender, thread id, level, one line of text without its line feed.
using TLogEvent = std::function<void(const void* sender, uint32_t threadId, TLogLevel level, const std::string& msg)>;

// The library level that stands for a TLogLevel (-8 for llQuiet, then steps of 8).
int LibraryLogLevel(TLogLevel level);
// The TLogLevel a library level falls into.
TLogLevel LogLevelFromLibrary(int libraryLevel);

// Collects the engine's own messages and the libraries' log output and hands each finished
// line to OnLog. One instance per process.
class TFFLogger {
public:
  // Throws std::logic_error("Allow creating only one instance of TFFLogger.") when one exists.
  TFFLogger();
  ~TFFLogger();
  TFFLogger(const TFFLogger&) = delete;
  TFFLogger& operator=(const TFFLogger&) = delete;

  // The instance, created on first use.
  static TFFLogger& Instance();

  TLogLevel LogLevel() const { return logLevel_.load(); }
  // Also sets the libraries' level when they are loaded.
  void SetLogLevel(TLogLevel level);
  // "quiet" ... "debug" (any letter case) or an integer library level. False when the text is
  // neither; the level then stays.
  bool SetLogLevelByName(const std::string& text);

  // When true (the default) OnLog runs on the user-interface thread through the synchronous
  // call; otherwise on the logging thread.
  bool TriggerEventInMainThread() const { return triggerInMainThread_.load(); }
  void SetTriggerEventInMainThread(bool value) { triggerInMainThread_ = value; }

  void SetOnLog(TLogEvent handler);

  // The engine's own messages: delivered when the level is at most LogLevel, or is llVerbose
  // while LogLevel is not llQuiet.
  void Log(const void* sender, TLogLevel level, const std::string& msg);
  void LogFormat(const void* sender, TLogLevel level, const char* format, ...) __attribute__((format(printf, 4, 5)));

  // Makes the logger the libraries' log callback and sets their level; called once the
  // utility library is loaded.
  void InstallLibraryCallback();

  // The libraries' callback. Lines are assembled per thread; each finished line is delivered
  // with the "[name @ address]" prefix of the context that began it.
  void LibraryLog(void* context, int libraryLevel, const char* format, va_list args);

private:
  void Deliver(const void* sender, uint32_t threadId, TLogLevel level, const std::string& msg);

  std::atomic<TLogLevel> logLevel_{llInfo};
  std::atomic<int> libraryLevel_{32};
  std::atomic<bool> triggerInMainThread_{true};
  mutable std::mutex mutex_;  // guards pending_ and onLog_
  std::map<uint32_t, std::string> pending_;  // each thread's unfinished line
  TLogEvent onLog_;
};

// While it lives, what the libraries log on the calling thread for one context (a filter that
// reports its findings only in the log) goes into text instead of the log, at any level.
class TLogCapture {
public:
  TLogCapture(const void* context, std::string& text);
  ~TLogCapture();
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  // True when the message belonged to the calling thread's capture and was taken.
  static bool Take(const void* context, const char* message);

private:
  const void* context_;
  std::string& text_;
  TLogCapture* outer_;
};

// The calling thread's id as the log reports it.
uint32_t CurrentThreadId();

}  // namespace quillon
