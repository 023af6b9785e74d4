/*
 * Registers the user-interface thread and installs a wake-up hook that posts at most one call at a
 * time into the event loop, where it drains the queued calls. notify catches exceptions from event
 * handlers. ShowUnhandledError turns the exception being handled into a message box, or into a
 * line on the standard error stream when no prompt is set. The prompt is a file-level pointer
 * shared through static accessors.
 */
#include "gui/application.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "app/global_object.h"
#include "engine/ffmpeg_exception.h"
#include "gui/window_prompt.h"
#include "platform/main_thread.h"

namespace quillon {

namespace {

TWindowPrompt* errorPrompt = nullptr;

// One posted call at a time: it runs every call queued until then.
std::atomic<bool> wakeUpPosted{false};

void RunQueuedCalls() {
  // Cleared before draining, so a call queued during the drain posts a fresh wake-up rather than
  // waiting unseen.
  wakeUpPosted = false;
  MainThread::CheckSynchronize();
}

}  // namespace

TQuillonApplication::TQuillonApplication(int& argc, char** argv) : QApplication(argc, argv) {
  MainThread::SetMainThread();
  MainThread::SetWakeUpHook([this] {
    // exchange returns the previous flag, so only the first wake-up since the last drain posts;
    // later ones are served by that same drain.
    if (!wakeUpPosted.exchange(true)) QMetaObject::invokeMethod(this, &RunQueuedCalls, Qt::QueuedConnection);
  });
}

// Removes the hook so that a later wake-up posts nothing to the destroyed object.
TQuillonApplication::~TQuillonApplication() { MainThread::SetWakeUpHook(nullptr); }

void TQuillonApplication::SetErrorPrompt(TWindowPrompt* prompt) { errorPrompt = prompt; }

TWindowPrompt* TQuillonApplication::ErrorPrompt() { return errorPrompt; }

bool TQuillonApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowUnhandledError(errorPrompt);
  }
  // Reached only after an exception, and reports the event as not handled.
  return false;
}

void ShowUnhandledError(TWindowPrompt* prompt) {
  std::string text = "Unknown error";
  TMessageIcon icon = TMessageIcon::Error;
  try {
    // Rethrows the exception being handled so the catches below can sort it. With no active
    // exception, the language calls std::terminate.
    throw;
  } catch (const FFmpegException& e) {
    text = e.what();
    // Engine errors are shown as warnings; every other exception keeps the error icon.
    icon = TMessageIcon::Warning;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  text = ErrorMessageText(text);
  if (prompt) {
    prompt->Message("", text, icon);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

}  // namespace quillon
