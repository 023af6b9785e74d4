/*
 * Draws and drives a two-thumb range slider and a read-only time spin box. XOf maps values to
 * pixels and ValueAt maps back over the same track span, so painting and mouse hits agree. Mouse
 * presses pick a thumb, and drags go through MoveLower or MoveUpper. Those apply MoveLowerThumb or
 * MoveUpperThumb with the current maximum and then emit ThumbsChanged, while SetThumbs sets both
 * thumbs with neither the rules nor the signal.
 */
#include "gui/range_slider.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "app/preview_state.h"

namespace quillon {

namespace {

constexpr int kThumbHalf = 5;

}  // namespace

TRangeSlider::TRangeSlider(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(22);
  setFocusPolicy(Qt::ClickFocus);
}

void TRangeSlider::SetMaximum(int maximum) {
  // A negative maximum becomes 0, which XOf and ValueAt treat as an empty range.
  maximum_ = std::max(maximum, 0);
  update();
}

void TRangeSlider::SetThumbs(int lower, int upper) {
  thumbs_ = {lower, upper};
  update();
}

void TRangeSlider::MoveLower(int value) {
  thumbs_ = MoveLowerThumb(thumbs_, value, maximum_);
  update();
  emit ThumbsChanged(thumbs_.Lower, thumbs_.Upper);
}

void TRangeSlider::MoveUpper(int value) {
  thumbs_ = MoveUpperThumb(thumbs_, value, maximum_);
  update();
  emit ThumbsChanged(thumbs_.Lower, thumbs_.Upper);
}

int TRangeSlider::XOf(int value) const {
  // The track runs from kThumbHalf to width - kThumbHalf - 1. With width 211 and maximum 100, span
  // is 200 and value 50 lands at 5 + 50 * 200 / 100 = 105; the 64-bit product keeps large maximums
  // from overflowing.
  const int span = width() - 2 * kThumbHalf - 1;
  if (maximum_ <= 0) return kThumbHalf;
  return kThumbHalf + static_cast<int>(static_cast<int64_t>(std::clamp(value, 0, maximum_)) * span / maximum_);
}

int TRangeSlider::ValueAt(int x) const {
  const int span = width() - 2 * kThumbHalf - 1;
  if (span <= 0 || maximum_ <= 0) return 0;
  // Adding span / 2 rounds to the nearest value: with span 200 and maximum 100, x 105 gives 50 and
  // x 106 gives (101 * 100 + 100) / 200 = 51. Nothing is clamped here, so a press left of the
  // track yields a negative value.
  return static_cast<int>((static_cast<int64_t>(x - kThumbHalf) * maximum_ + span / 2) / span);
}

void TRangeSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int middle = height() / 2;
  painter.fillRect(QRect(kThumbHalf, middle - 2, width() - 2 * kThumbHalf, 4), palette().mid());
  const int lower = XOf(thumbs_.Lower);
  const int upper = XOf(thumbs_.Upper);
  painter.fillRect(QRect(QPoint(lower, middle - 2), QPoint(upper, middle + 1)),
                   isEnabled() ? QColor(51, 153, 255) : palette().mid().color());
  painter.setPen(palette().shadow().color());
  painter.setBrush(isEnabled() ? palette().button() : palette().window());
  for (int x : {lower, upper}) painter.drawRect(x - kThumbHalf, middle - 8, 2 * kThumbHalf, 16);
}

void TRangeSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = static_cast<int>(event->position().x());
  const int toLower = std::abs(x - XOf(thumbs_.Lower));
  const int toUpper = std::abs(x - XOf(thumbs_.Upper));
  // On a tie the side of the press decides, so thumbs on one spot can still be parted.
  grabbed_ = toLower < toUpper || (toLower == toUpper && x < XOf(thumbs_.Lower)) ? 1 : 2;
  // Jumps the grabbed thumb to the press point at once.
  mouseMoveEvent(event);
}

void TRangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (grabbed_ == 0) return;
  const int value = ValueAt(static_cast<int>(event->position().x()));
  if (grabbed_ == 1 && value != thumbs_.Lower) MoveLower(value);
  if (grabbed_ == 2 && value != thumbs_.Upper) MoveUpper(value);
}

void TRangeSlider::mouseReleaseEvent(QMouseEvent*) { grabbed_ = 0; }

TTimeSpinBox::TTimeSpinBox(QWidget* parent) : QSpinBox(parent) {
  lineEdit()->setReadOnly(true);  // the arrows only
  setRange(0, 0);
}

QString TTimeSpinBox::textFromValue(int value) const {
  return QString::fromStdString(PreviewTimeText(static_cast<int64_t>(value) * 1000000));
}

}  // namespace quillon
