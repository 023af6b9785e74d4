#pragma once

#include <QSpinBox>
#include <QWidget>

#include "editing/watermark_editor.h"

namespace quillon {

// A slider with two thumbs over 0..Maximum(): the watermark's time range in whole seconds. The
// thumbs keep their order (the lower at most upper - 1); ThumbsChanged reports the user's moves.
class TRangeSlider : public QWidget {
  Q_OBJECT

public:
  explicit TRangeSlider(QWidget* parent = nullptr);

  int Maximum() const { return maximum_; }
  void SetMaximum(int maximum);
  const TRangeThumbs& Thumbs() const { return thumbs_; }
  // Without a signal.
  void SetThumbs(int lower, int upper);
  // As a user's move of one thumb: the thumb rules apply and ThumbsChanged follows.
  void MoveLower(int value);
  void MoveUpper(int value);

  QSize sizeHint() const override { return {200, 22}; }

signals:
  void ThumbsChanged(int lower, int upper);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  int XOf(int value) const;
  int ValueAt(int x) const;

  int maximum_ = 0;
  TRangeThumbs thumbs_;
  int grabbed_ = 0;  // 1 lower, 2 upper
};

// The fields beside the range ("Start time:", "End Time:"): whole seconds shown as H:MM:SS,
// changed with their arrows only.
class TTimeSpinBox : public QSpinBox {
  Q_OBJECT

public:
  explicit TTimeSpinBox(QWidget* parent = nullptr);

protected:
  QString textFromValue(int value) const override;
};

}  // namespace quillon
