#pragma once

#include <QWidget>
#include <mutex>

#include "app/crop_rules.h"
#include "platform/bitmap.h"

namespace quillon {

// The crop window's preview area: its background colour, the latest picture stretched into the
// fitted picture rectangle, and the crop rectangle as a dotted frame with eight handles, which
// the mouse moves and resizes (the frame's rules keep it on the picture). Coordinates are the
// area's own, the crop window's window coordinates.
class TCropArea : public QWidget {
  Q_OBJECT

public:
  TCropArea(TCropFrame& frame, QWidget* parent = nullptr);

  // Any thread: keeps a copy of the picture for the next paint.
  void TakeFrame(const TBitmap24& picture);
  bool HasFrame() const;
  // Without video there is no rectangle to show or move.
  void SetRectangleShown(bool shown);
  bool RectangleShown() const { return rectangleShown_; }
  bool Dragging() const { return grip_ != cgNone; }

signals:
  // The mouse changed the margins.
  void MarginsChanged();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  TCropFrame& frame_;
  mutable std::mutex mutex_;  // the latest picture
  TBitmap24 latest_;
  bool rectangleShown_ = true;
  TCropGrip grip_ = cgNone;
  TRect start_;
  QPoint pressedAt_;
};

}  // namespace quillon
