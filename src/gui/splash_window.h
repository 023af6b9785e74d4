#pragma once

#include <QPixmap>
#include <QWidget>

namespace quillon {

// The program's own cover picture, 399 by 239, drawn here; the splash's says it is starting.
QPixmap BuiltInCover(bool starting = true);

// The splash window ("TfrmCover"): borderless and centred, sized to its picture, which is
// skin/quilloncover.jpg beside the program when it can be read, else the built-in one. It
// closes itself once the main window shows, checking every second.
class TfrmCover : public QWidget {
  Q_OBJECT

public:
  explicit TfrmCover(const QWidget* mainWindow = nullptr);
  const QPixmap& Picture() const { return picture_; }
  // Sets which window's showing closes the splash.
  void WatchFor(const QWidget* mainWindow) { mainWindow_ = mainWindow; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QPixmap picture_;
  const QWidget* mainWindow_;
};

}  // namespace quillon
