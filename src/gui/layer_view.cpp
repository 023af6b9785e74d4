/*
 * Shows the latest player frame scaled to fit and centred over a cached checkerboard, draws the
 * editor's watermark lines onto a copy of it at paint time, and outlines the selected layer.
 * Frames can arrive on any thread through TakeFrame, which stores them under the mutex and posts
 * at most one queued repaint; paintEvent and ComposedFrame read them back under the same mutex.
 * Scale, FrameRect, ToFrame and ToView convert between view and frame pixels. The mouse handlers
 * use GripAt to choose a grip on press, then pass DragLayer the drag distance in frame pixels on
 * each move until the left button is released.
 */
#include "gui/layer_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "gui/bitmap_image.h"

namespace quillon {

namespace {

// Side of a checkerboard square in view pixels, and also the divisor that decides each square's
// colour.
constexpr int kSquare = 13;
// Half the side of a drawn handle; hit tests add one pixel, so a handle catches offsets of -4 to
// 4, a 9 by 9 pixel area.
constexpr double kHandleHalf = 3;

// Each corner gets the diagonal cursor of its own diagonal, so top-left and bottom-right share
// SizeFDiagCursor.
Qt::CursorShape CursorFor(TLayerGrip grip) {
  switch (grip) {
    case lgNone:
      return Qt::ArrowCursor;
    case lgMove:
      return Qt::SizeAllCursor;
    case lgLeft:
    case lgRight:
      return Qt::SizeHorCursor;
    case lgTop:
    case lgBottom:
      return Qt::SizeVerCursor;
    case lgTopLeft:
    case lgBottomRight:
      return Qt::SizeFDiagCursor;
    case lgTopRight:
    case lgBottomLeft:
      return Qt::SizeBDiagCursor;
  }
  // Reached only for a value outside the enumeration.
  return Qt::ArrowCursor;
}

// The handle's centre on a layer's view rectangle.
QPointF HandleCentre(const QRectF& rect, TLayerGrip grip) {
  const double left = rect.left(), right = rect.right(), top = rect.top(), bottom = rect.bottom();
  const double midX = rect.center().x(), midY = rect.center().y();
  switch (grip) {
    case lgLeft:
      return {left, midY};
    case lgRight:
      return {right, midY};
    case lgTop:
      return {midX, top};
    case lgBottom:
      return {midX, bottom};
    case lgTopLeft:
      return {left, top};
    case lgTopRight:
      return {right, top};
    case lgBottomLeft:
      return {left, bottom};
    case lgBottomRight:
      return {right, bottom};
    case lgNone:
    case lgMove:
      break;
  }
  // Only lgNone and lgMove reach here; they have no handle, so the rectangle's centre is returned.
  return rect.center();
}

// Painting and hit testing both walk this order; on a very small rectangle where handles overlap,
// GripAt returns the corner because corners come first.
constexpr TLayerGrip kHandles[] = {lgTopLeft, lgTopRight, lgBottomLeft, lgBottomRight,
                                   lgLeft,    lgRight,    lgTop,        lgBottom};

}  // namespace

// The pixmap is at least 1 by 1 so a zero-sized view still gets one. Squares at the right and
// bottom edges are clipped by the pixmap. Example: x=13, y=0 gives 1+0, odd, so white; x=13, y=13
// gives 2, even, so grey.
QPixmap Checkerboard(int width, int height) {
  QPixmap board(std::max(width, 1), std::max(height, 1));
  QPainter painter(&board);
  for (int y = 0; y < height; y += kSquare) {
    for (int x = 0; x < width; x += kSquare) {
      const bool grey = ((x / kSquare) + (y / kSquare)) % 2 == 0;
      painter.fillRect(x, y, kSquare, kSquare, grey ? QColor(176, 176, 176) : QColor(Qt::white));
    }
  }
  return board;
}

TLayerView::TLayerView(TWatermarkEditor& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
  // Moves without a pressed button must arrive so the cursor can follow the handles.
  setMouseTracking(true);
  // paintEvent covers the whole widget with the checkerboard first, so Qt need not clear the
  // background.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLayerView::SetFrameSize(int width, int height) {
  // Negative sizes become 0, which Scale treats as no frame size and answers 1.
  frameWidth_ = std::max(width, 0);
  frameHeight_ = std::max(height, 0);
  update();
}

void TLayerView::TakeFrame(const TBitmap24& frame, int64_t ptsUs) {
  {
    std::lock_guard lock(mutex_);
    latest_.Assign(frame);
    latestPtsUs_ = ptsUs;
    // An empty frame counts as no frame, so painting shows only the checkerboard.
    hasFrame_ = !frame.Empty();
  }
  // One paint waits at a time; the newest frame is the one it shows.
  if (paintPosted_.exchange(true)) return;
  // The queued call can run after the view is gone; the guarded pointer then reads null.
  QPointer<TLayerView> view = this;
  QMetaObject::invokeMethod(
      this,
      [view] {
        if (!view) return;
        // Cleared before update, so a frame that arrives after this point posts a new paint.
        view->paintPosted_ = false;
        view->update();
      },
      Qt::QueuedConnection);
}

bool TLayerView::HasFrame() const {
  std::lock_guard lock(mutex_);
  return hasFrame_;
}

std::optional<int64_t> TLayerView::FrameTime() const {
  std::lock_guard lock(mutex_);
  if (!hasFrame_) return std::nullopt;
  return latestPtsUs_;
}

TBitmap24 TLayerView::ComposedFrame() const {
  TBitmap24 composed;
  int64_t ptsUs;
  {
    // The frame and its time are taken together under the lock; drawing happens after the lock is
    // released, so TakeFrame is not held up by the compositor.
    std::lock_guard lock(mutex_);
    if (!hasFrame_) return composed;
    composed.Assign(latest_);
    ptsUs = latestPtsUs_;
  }
  TEffectRecord lines;
  lines.Watermarks = editor_.Watermarks();
  // The pictures the window holds, not the files: they stay as they were read.
  const auto picture = [this](const std::string& path) {
    // The first line with a layer that is a picture from that path wins; a path with no such line
    // throws PictureError.
    for (int line = 0; line < editor_.Count(); ++line) {
      const TWmItemRec& item = editor_.Item(line);
      if (item.HasLayer && !item.IsText() && item.Watermark.ImageFile == path) return item.Picture;
    }
    throw PictureError("no picture for " + path);
  };
  // The lines are drawn at the frame's own time ptsUs onto the copy, so the stored frame stays as
  // the player left it.
  TFrameCompositor(std::move(lines), 0, nullptr, picture).DrawFrame(composed, ptsUs);
  return composed;
}

double TLayerView::Scale() const {
  if (frameWidth_ <= 0 || frameHeight_ <= 0) return 1;
  // The smaller ratio keeps the whole frame visible. Example: a view of 800 by 600 and a frame of
  // 1920 by 1080 give min(0.417, 0.556) = 0.417.
  return std::min(static_cast<double>(width()) / frameWidth_, static_cast<double>(height()) / frameHeight_);
}

QRectF TLayerView::FrameRect() const {
  const double scale = Scale();
  const double w = frameWidth_ * scale;
  const double h = frameHeight_ * scale;
  // Continuing the example: the fitted frame is 800 by 450, placed at left 0 and top (600 - 450) /
  // 2 = 75.
  return {(width() - w) / 2, (height() - h) / 2, w, h};
}

QPointF TLayerView::ToFrame(const QPointF& viewPoint) const {
  const QRectF frame = FrameRect();
  // Points beside the fitted frame give negative or larger-than-frame coordinates.
  return (viewPoint - frame.topLeft()) / Scale();
}

QRectF TLayerView::ToView(const TLayerRect& layer) const {
  const QRectF frame = FrameRect();
  const double scale = Scale();
  return {frame.left() + layer.Left * scale, frame.top() + layer.Top * scale, layer.Width * scale,
          layer.Height * scale};
}

QPointF TLayerView::CentreInFrame() const { return ToFrame(QPointF(width() / 2.0, height() / 2.0)); }

TLayerGrip TLayerView::GripAt(const QPointF& viewPoint) const {
  const int selected = editor_.Selected();
  if (selected < 0) return lgNone;
  const TWmItemRec& item = editor_.Item(selected);
  const QRectF rect = ToView(item.Layer);
  // Only text layers can be resized; for a picture, a press inside the rectangle can only move it.
  if (item.IsText()) {
    for (TLayerGrip grip : kHandles) {
      const QPointF centre = HandleCentre(rect, grip);
      if (std::abs(viewPoint.x() - centre.x()) <= kHandleHalf + 1 &&
          std::abs(viewPoint.y() - centre.y()) <= kHandleHalf + 1) {
        return grip;
      }
    }
  }
  return rect.contains(viewPoint) ? lgMove : lgNone;
}

void TLayerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Rebuilt only when the widget's size has changed.
  if (checkerboard_.size() != size()) checkerboard_ = Checkerboard(width(), height());
  painter.drawPixmap(0, 0, checkerboard_);
  const TBitmap24 composed = ComposedFrame();
  if (!composed.Empty()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(FrameRect(), WrapBitmap(composed));
  }
  const int selected = editor_.Selected();
  if (selected < 0) return;
  const TWmItemRec& item = editor_.Item(selected);
  const QRectF rect = ToView(item.Layer);
  // A solid white outline under a dashed black one keeps the frame visible on both dark and light
  // pictures.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 1));
  painter.drawRect(rect);
  painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
  painter.drawRect(rect);
  if (!item.IsText()) return;
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  for (TLayerGrip grip : kHandles) {
    const QPointF centre = HandleCentre(rect, grip);
    painter.drawRect(QRectF(centre.x() - kHandleHalf, centre.y() - kHandleHalf, 2 * kHandleHalf, 2 * kHandleHalf));
  }
}

void TLayerView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPointF at = event->position();
  TLayerGrip grip = GripAt(at);
  // A press away from the selection's grips hit-tests every layer at the frame point and the
  // current frame's time.
  if (grip == lgNone) {
    const QPointF point = ToFrame(at);
    const int line = editor_.LayerAt(point.x(), point.y(), FrameTime());
    if (line < 0) {
      editor_.ClearSelection();
      update();
      emit SelectionCleared();
      return;
    }
    emit LayerClicked(line);
    // Clicking a layer starts moving it in the same press.
    grip = lgMove;
  }
  // The drag begins only if the editor has a selection after LayerClicked was handled.
  if (editor_.Selected() < 0) return;
  grip_ = grip;
  // The layer's place at the press; every move starts again from it, so the movement does not add
  // up.
  start_ = editor_.Item(editor_.Selected()).Layer;
  pressedAt_ = at;
  update();
}

void TLayerView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  if (grip_ == lgNone) {
    setCursor(CursorFor(GripAt(at)));
  } else {
    // Distance from the press point in frame pixels; Ctrl keeps the centre while resizing, but not
    // while moving.
    const QPointF delta = (at - pressedAt_) / Scale();
    const bool keepCentre = (event->modifiers() & Qt::ControlModifier) && grip_ != lgMove;
    editor_.PlaceSelected(DragLayer(start_, grip_, delta.x(), delta.y(), keepCentre));
    update();
    emit LayerPlaced();
  }
  // Sent on every move while a layer is selected, whether or not it is being dragged.
  if (editor_.Selected() >= 0) emit MouseMovedOverSelection();
}

void TLayerView::mouseReleaseEvent(QMouseEvent* event) {
  // Only the left button ends a drag, matching the press handler.
  if (event->button() == Qt::LeftButton) grip_ = lgNone;
}

}  // namespace quillon
