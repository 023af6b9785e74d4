/*
 * Routes two kinds of log text to one handler. The engine's own messages come through Log and are
 * filtered on TLogLevel. The libraries' output comes through LibraryCallback into LibraryLog,
 * which filters on the library level, joins fragments into whole lines per thread and prefixes
 * each line with its context. Both paths end in Deliver, which copies the handler under the mutex
 * and runs it directly or on the main thread. A thread-local chain of TLogCapture objects can
 * divert one context's library text into a string before any level check.
 */
#include "engine/logger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cinttypes>
#include <stdexcept>
#include <vector>

#include "engine/ffmpeg_api.h"
#include "platform/main_thread.h"
#include "platform/text.h"

namespace quillon {

namespace {

// The registered logger: the constructor sets it only while it is empty, and the destructor clears
// it only while it still points at that object.
std::atomic<TFFLogger*> theInstance{nullptr};

// Matches the av_log callback signature and forwards to whichever logger Instance returns.
void LibraryCallback(void* context, int level, const char* format, va_list args) {
  TFFLogger::Instance().LibraryLog(context, level, format, args);
}

struct NamedLevel {
  const char* Name;
  int Level;
};

// These are the libraries' level numbers, not TLogLevel values; SetLogLevelByName passes each
// through LogLevelFromLibrary, so "warning" (24) becomes llWarning.
constexpr NamedLevel kLevelNames[] = {{"quiet", -8},  {"panic", 0}, {"fatal", 8},    {"error", 16},
                                      {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48}};

}  // namespace

// The kernel's thread id from the gettid system call, narrowed to 32 bits.
uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

// llQuiet (0) gives -8, llInfo (5) gives 32, llDebug (7) gives 48.
int LibraryLogLevel(TLogLevel level) { return (static_cast<int>(level) - 1) * 8; }

// Rounds down to a step: 20 gives 20/8+1 = 3, llError; -4 truncates to 0+1, llPanic; 56 gives 8
// and is held at llDebug.
TLogLevel LogLevelFromLibrary(int libraryLevel) {
  if (libraryLevel <= -8) return llQuiet;
  const int index = libraryLevel / 8 + 1;
  return static_cast<TLogLevel>(index > llDebug ? llDebug : index);
}

TFFLogger::TFFLogger() {
  TFFLogger* expected = nullptr;
  if (!theInstance.compare_exchange_strong(expected, this)) {
    throw std::logic_error("Allow creating only one instance of TFFLogger.");
  }
}

TFFLogger::~TFFLogger() {
  TFFLogger* self = this;
  theInstance.compare_exchange_strong(self, nullptr);
}

// A logger constructed elsewhere takes precedence; otherwise the first call creates one, and its
// constructor registers it.
TFFLogger& TFFLogger::Instance() {
  if (TFFLogger* current = theInstance.load()) return *current;
  // Never destroyed: library threads may still log while the process exits.
  static TFFLogger* created = new TFFLogger;
  return *created;
}

void TFFLogger::SetLogLevel(TLogLevel level) {
  logLevel_ = level;
  // Kept when the libraries are not loaded yet: loading them applies it.
  libraryLevel_ = LibraryLogLevel(level);
  if (ff.av_log_set_level) ff.av_log_set_level(libraryLevel_);
}

bool TFFLogger::SetLogLevelByName(const std::string& text) {
  for (const NamedLevel& named : kLevelNames) {
    if (EqualsNoCase(text, named.Name)) {
      SetLogLevel(LogLevelFromLibrary(named.Level));
      return true;
    }
  }
  long long level = 0;
  // A number beyond int's range is clamped first, so a huge value lands at llDebug.
  if (!IsWholeNumber(Trim(text), &level)) return false;
  if (level < INT32_MIN) level = INT32_MIN;
  if (level > INT32_MAX) level = INT32_MAX;
  SetLogLevel(LogLevelFromLibrary(static_cast<int>(level)));
  return true;
}

void TFFLogger::SetOnLog(TLogEvent handler) {
  std::lock_guard lock(mutex_);
  onLog_ = std::move(handler);
}

void TFFLogger::Log(const void* sender, TLogLevel level, const std::string& msg) {
  const TLogLevel current = logLevel_.load();
  if (level > current && !(level == llVerbose && current != llQuiet)) return;
  Deliver(sender, CurrentThreadId(), level, msg);
}

void TFFLogger::LogFormat(const void* sender, TLogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string msg = FormatV(format, args);
  va_end(args);
  Log(sender, level, msg);
}

void TFFLogger::InstallLibraryCallback() {
  ff.av_log_set_callback(&LibraryCallback);
  ff.av_log_set_level(libraryLevel_);
}

namespace {
// The innermost live capture of this thread; each capture links through outer_ to the one it
// hides, so captures must end in reverse order of creation on the same thread.
thread_local TLogCapture* threadCapture = nullptr;
}  // namespace

TLogCapture::TLogCapture(const void* context, std::string& text)
    : context_(context), text_(text), outer_(threadCapture) {
  threadCapture = this;
}

TLogCapture::~TLogCapture() { threadCapture = outer_; }

bool TLogCapture::Take(const void* context, const char* message) {
  // Walks from the innermost capture outwards; the first one with the same context takes the
  // message.
  for (TLogCapture* capture = threadCapture; capture; capture = capture->outer_) {
    if (capture->context_ != context) continue;
    capture->text_ += message;
    return true;
  }
  return false;
}

void TFFLogger::LibraryLog(void* context, int libraryLevel, const char* format, va_list args) {
  // Captures see every level, so this runs before the level check. The va_list is copied because
  // args is still needed for the log path when no capture takes the message. Text beyond 4095
  // characters is cut.
  if (threadCapture && context) {
    char captured[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(captured, sizeof captured, format, copy);
    va_end(copy);
#pragma GCC diagnostic pop
    if (length >= 0 && TLogCapture::Take(context, captured)) return;
  }
  if (libraryLevel > libraryLevel_.load()) return;

  std::string prefix;
  if (context) {
    // A context passed to the libraries' log starts with a pointer to its AVClass, whose item_name
    // supplies the name.
    const AVClass* avClass = *static_cast<AVClass**>(context);
    const char* name = (avClass && avClass->item_name) ? avClass->item_name(context) : "NULL";
    prefix = Format("[%s @ %016" PRIXPTR "]", name, reinterpret_cast<uintptr_t>(context));
  }
  // Longer messages are cut at 2047 characters.
  char message[2048];
  // The format comes from the library, checked there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int length = std::vsnprintf(message, sizeof message, format, args);
#pragma GCC diagnostic pop
  if (length < 0) return;

  const uint32_t threadId = CurrentThreadId();
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    // The prefix is added only while this thread's line is empty, so a fragment that continues a
    // line gets none: pending "abc" plus "def\nxyz" delivers "abcdef" and keeps "xyz".
    std::string& pending = pending_[threadId];
    pending += pending.empty() ? prefix + message : std::string(message);
    size_t lf;
    while ((lf = pending.find('\n')) != std::string::npos) {
      lines.push_back(pending.substr(0, lf));
      pending.erase(0, lf + 1);
    }
    // Dropping the empty entry keeps the map to threads that have an unfinished line.
    if (pending.empty()) pending_.erase(threadId);
  }
  // Lines are delivered after the lock is released, because Deliver takes the same non-recursive
  // mutex.
  const TLogLevel level = LogLevelFromLibrary(libraryLevel);
  // An exception must not travel up through the library's C frames, nor cost the lines after it.
  for (const std::string& line : lines) {
    try {
      Deliver(this, threadId, level, line);
    } catch (...) {
    }
  }
}

void TFFLogger::Deliver(const void* sender, uint32_t threadId, TLogLevel level, const std::string& msg) {
  TLogEvent handler;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock so that SetOnLog can replace the handler while this copy runs.
    handler = onLog_;
  }
  if (!handler) return;
  if (!triggerInMainThread_.load()) {
    handler(sender, threadId, level, msg);
    return;
  }
  // The lambda captures by reference, which holds only because Synchronize is the synchronous call
  // the header describes.
  MainThread::Synchronize([&] { handler(sender, threadId, level, msg); });
}

}  // namespace quillon
