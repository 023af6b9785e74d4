#pragma once

#include <QWidget>
#include <atomic>
#include <mutex>
#include <optional>

#include "editing/watermark_editor.h"
#include "platform/bitmap.h"

namespace quillon {

// The watermark window's preview ("imgView"): the latest frame, fitted and centred over a
// checkerboard of 13-pixel squares, with the window's lines drawn on it by the conversion's own
// compositor, and a selection frame with handles around the selected layer. The mouse selects,
// moves and resizes layers; every place is kept in frame pixels by the editor.
class TLayerView : public QWidget {
  Q_OBJECT

public:
  explicit TLayerView(TWatermarkEditor& editor, QWidget* parent = nullptr);

  // The frame's size as the player reports it, before any picture comes.
  void SetFrameSize(int width, int height);
  int FrameWidth() const { return frameWidth_; }
  int FrameHeight() const { return frameHeight_; }
  // Any thread: the frame as the preview hook leaves it, and its time.
  void TakeFrame(const TBitmap24& frame, int64_t ptsUs);
  bool HasFrame() const;
  // The time of the frame shown, none before the first.
  std::optional<int64_t> FrameTime() const;
  // The frame shown with the lines drawn on it: what the view shows, in frame pixels.
  TBitmap24 ComposedFrame() const;

  // Frame and view coordinates.
  double Scale() const;
  QPointF ToFrame(const QPointF& viewPoint) const;
  QRectF ToView(const TLayerRect& layer) const;
  // The frame point under the view's centre: where new layers go.
  QPointF CentreInFrame() const;
  // What a press at a view point grabs of the selected layer. Text boxes have eight handles;
  // a picture keeps its own size and only moves.
  TLayerGrip GripAt(const QPointF& viewPoint) const;

signals:
  // A click selected the layer of that line.
  void LayerClicked(int line);
  // A click beside every layer.
  void SelectionCleared();
  // The mouse moved or resized the selected layer.
  void LayerPlaced();
  // The mouse moved over the view while a layer was selected.
  void MouseMovedOverSelection();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QRectF FrameRect() const;

  TWatermarkEditor& editor_;
  mutable std::mutex mutex_;  // the latest frame and its time
  TBitmap24 latest_;
  int64_t latestPtsUs_ = 0;
  bool hasFrame_ = false;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  std::atomic<bool> paintPosted_{false};
  QPixmap checkerboard_;
  TLayerGrip grip_ = lgNone;
  TLayerRect start_;
  QPointF pressedAt_;
};

// The preview's checkerboard: squares of 13 pixels, white and grey (176, 176, 176), the top-left
// one grey.
QPixmap Checkerboard(int width, int height);

}  // namespace quillon
