/*
 * Paints the crop preview and turns mouse drags into crop-frame changes. The player thread hands
 * pictures in through TakeFrame under the mutex, and paintEvent draws the latest one under the
 * same lock into the frame's fitted picture rectangle, then the dotted rectangle and its handles.
 * A press records the grip under the cursor and the bounds at that moment; each move passes the
 * offset from the press to the frame's Drag and emits MarginsChanged; a left release ends the
 * drag.
 */
#include "gui/crop_area.h"

#include <QMouseEvent>
#include <QPainter>

#include "gui/bitmap_image.h"

namespace quillon {

namespace {

Qt::CursorShape CursorFor(TCropGrip grip) {
  switch (grip) {
    case cgNone:
      return Qt::ArrowCursor;
    case cgMove:
      return Qt::SizeAllCursor;
    case cgLeft:
    case cgRight:
      return Qt::SizeHorCursor;
    case cgTop:
    case cgBottom:
      return Qt::SizeVerCursor;
    case cgTopLeft:
    case cgBottomRight:
      return Qt::SizeFDiagCursor;
    case cgTopRight:
    case cgBottomLeft:
      return Qt::SizeBDiagCursor;
  }
  // Reached only for values outside the enum.
  return Qt::ArrowCursor;
}

QRect ToQRect(const TRect& rect) { return QRect(rect.Left, rect.Top, rect.Width(), rect.Height()); }

}  // namespace

TCropArea::TCropArea(TCropFrame& frame, QWidget* parent) : QWidget(parent), frame_(frame) {
  setFixedSize(kCropAreaWidth, kCropAreaHeight);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCropArea::TakeFrame(const TBitmap24& picture) {
  std::lock_guard lock(mutex_);
  latest_.Assign(picture);
}

bool TCropArea::HasFrame() const {
  std::lock_guard lock(mutex_);
  return !latest_.Empty();
}

void TCropArea::SetRectangleShown(bool shown) {
  // Hiding the rectangle also drops a drag in progress, so later moves only set the cursor.
  rectangleShown_ = shown;
  grip_ = cgNone;
  update();
}

void TCropArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(ColorRed(kCropAreaColor), ColorGreen(kCropAreaColor), ColorBlue(kCropAreaColor)));
  {
    std::lock_guard lock(mutex_);
    // Draws only once a picture has arrived and the frame has a picture rectangle; otherwise the
    // background stays.
    if (!latest_.Empty() && !frame_.Picture().Empty()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(ToQRect(frame_.Picture()), WrapBitmap(latest_));
    }
  }
  if (!rectangleShown_) return;
  const TRect bounds = frame_.Bounds();
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  // The dotted line sits 2 px inside on the top-left and 3 px on the bottom-right: bounds 10..110
  // draw from 12 to 107.
  painter.drawRect(QRect(QPoint(bounds.Left + 2, bounds.Top + 2), QPoint(bounds.Right - 3, bounds.Bottom - 3)));
  for (TCropGrip grip : {cgTopLeft, cgTop, cgTopRight, cgLeft, cgRight, cgBottomLeft, cgBottom, cgBottomRight})
    painter.fillRect(ToQRect(TCropFrame::HandleRect(bounds, grip)), Qt::black);
}

void TCropArea::mousePressEvent(QMouseEvent* event) {
  if (!rectangleShown_ || !isEnabled() || event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  grip_ = frame_.GripAt(at.x(), at.y());
  start_ = frame_.Bounds();
  pressedAt_ = at;
}

void TCropArea::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (grip_ == cgNone) {
    setCursor(rectangleShown_ ? CursorFor(frame_.GripAt(at.x(), at.y())) : Qt::ArrowCursor);
    return;
  }
  // Offsets are measured from the press against the bounds saved then, so each move recomputes
  // from one start instead of adding up steps.
  frame_.Drag(grip_, start_, at.x() - pressedAt_.x(), at.y() - pressedAt_.y());
  update();
  emit MarginsChanged();
}

void TCropArea::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) grip_ = cgNone;
}

}  // namespace quillon
