#pragma once

#include <QSlider>

namespace quillon {

// The editing windows' position slider ("trcPreview"): a press anywhere on it puts the thumb
// there, Released says where the left button let go over it, and it can show a selection (the
// trim range) and hide its thumb (a file without a duration). The windows seek on Released; while
// Dragging, position reports leave the thumb alone.
class TPositionSlider : public QSlider {
  Q_OBJECT

public:
  explicit TPositionSlider(QWidget* parent = nullptr);

  bool Dragging() const { return dragging_; }
  // The window keeps the drag going a moment after the release, until the seek has answered.
  void EndDragging() { dragging_ = false; }
  // Sets the place without a valueChanged the window would take for the user's.
  void Place(int value);

  void SetSelection(int from, int to);
  void ClearSelection();
  bool HasSelection() const { return selectionFrom_ <= selectionTo_; }
  int SelectionFrom() const { return selectionFrom_; }
  int SelectionTo() const { return selectionTo_; }
  void SetThumbVisible(bool visible);
  bool ThumbVisible() const { return thumbVisible_; }

signals:
  void Released(int value);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  int ValueAt(int x) const;

  bool dragging_ = false;
  bool thumbVisible_ = true;
  int selectionFrom_ = 0;
  int selectionTo_ = -1;
};

}  // namespace quillon
