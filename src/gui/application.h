#pragma once

#include <QApplication>
#include <functional>
#include <utility>

namespace quillon {

class TWindowPrompt;

// The program's application object. It runs the calls other threads queue for the
// user-interface thread from the event loop (the queue's wake-up posts a call into it), and it
// is the application-wide error handler: an exception thrown in any event handler is shown by
// ShowUnhandledError and the program goes on.
class TQuillonApplication : public QApplication {
  Q_OBJECT

public:
  TQuillonApplication(int& argc, char** argv);
  ~TQuillonApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // Where the handler's boxes go; none: to the standard error stream.
  static void SetErrorPrompt(TWindowPrompt* prompt);
  static TWindowPrompt* ErrorPrompt();
};

// The error handler's box for the exception being handled (call it inside a catch block): its
// text with "." appended when the last character sorts after "."; the warning icon for an
// engine error, the error icon for any other; titled with the application's title.
void ShowUnhandledError(TWindowPrompt* prompt);

// A command for a button or a menu item whose exceptions go to the error handler right where
// they are thrown, rather than unwinding through the toolkit's frames to notify.
template <typename F>
auto Guarded(F command) {
  return [command = std::move(command)] {
    try {
      command();
    } catch (...) {
      ShowUnhandledError(TQuillonApplication::ErrorPrompt());
    }
  };
}

}  // namespace quillon
