#pragma once

#include <QApplication>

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
};

// The error handler's box for the exception being handled (call it inside a catch block): its
// text with "." appended when the last character sorts after "."; the warning icon for an
// engine error, the error icon for any other; titled with the application's title.
void ShowUnhandledError(TWindowPrompt* prompt);

}  // namespace quillon
