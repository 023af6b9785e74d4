/*
 * Makes a horizontal slider behave as a seek bar. A left press moves the thumb straight to the
 * pointer and starts a drag, and a release over the widget reports the value through Released.
 * paintEvent draws the groove, an optional selection band and, unless it is hidden, the thumb.
 * After a reported release dragging_ stays set until the window calls EndDragging, and Place moves
 * the thumb with signals blocked.
 */
#include "gui/position_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

namespace quillon {

TPositionSlider::TPositionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setObjectName("trcPreview");
  setTickPosition(QSlider::NoTicks);
  setTracking(true);
}

void TPositionSlider::Place(int value) {
  const QSignalBlocker blocker(this);
  setValue(value);
}

void TPositionSlider::SetSelection(int from, int to) {
  selectionFrom_ = from;
  selectionTo_ = to;
  update();
}

// A From above To makes HasSelection false, the same empty state the fields start in.
void TPositionSlider::ClearSelection() { SetSelection(0, -1); }

void TPositionSlider::SetThumbVisible(bool visible) {
  thumbVisible_ = visible;
  update();
}

int TPositionSlider::ValueAt(int x) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // Maps a pixel x onto the groove less one handle width, measured from the handle's centre. With
  // the groove at x 0 and 200 wide, a 20-wide handle and a range of 0 to 1000, x 100 gives
  // position 90 of 180, so the value is 500.
  const int span = groove.width() - handle.width();
  return QStyle::sliderValueFromPosition(minimum(), maximum(), x - groove.x() - handle.width() / 2, span);
}

void TPositionSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isEnabled()) {
    dragging_ = true;
    // The thumb comes to the press, and the press then drags it.
    setValue(ValueAt(event->position().toPoint().x()));
  }
  QSlider::mousePressEvent(event);
}

void TPositionSlider::mouseReleaseEvent(QMouseEvent* event) {
  QSlider::mouseReleaseEvent(event);
  // Released is sent only for a left-button release that ends a drag this widget started. Over the
  // widget it is emitted and dragging_ stays set for the window to end; outside it the drag just
  // ends, with no seek.
  if (event->button() != Qt::LeftButton || !dragging_) return;
  if (rect().contains(event->position().toPoint())) {
    emit Released(value());
  } else {
    dragging_ = false;
  }
}

void TPositionSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.subControls = QStyle::SC_SliderGroove;
  style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // The band needs a non-empty range. Its ends use the same handle-centred mapping as ValueAt, and
  // it is 7 pixels tall around the groove's middle, drawn over the groove and under the thumb.
  if (HasSelection() && maximum() > minimum()) {
    const int span = groove.width() - handle.width();
    const int left =
        groove.x() + handle.width() / 2 + QStyle::sliderPositionFromValue(minimum(), maximum(), selectionFrom_, span);
    const int right =
        groove.x() + handle.width() / 2 + QStyle::sliderPositionFromValue(minimum(), maximum(), selectionTo_, span);
    const int middle = groove.center().y();
    painter.fillRect(QRect(QPoint(left, middle - 3), QPoint(right, middle + 3)), QColor(51, 153, 255));
  }
  // With the thumb hidden, only the groove and the band are drawn.
  if (!thumbVisible_) return;
  option.subControls = QStyle::SC_SliderHandle;
  style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

}  // namespace quillon
