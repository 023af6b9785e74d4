#pragma once

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QIcon>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <string>

namespace quillon {

// A push button with the caption and the object name the windows give it.
inline QPushButton* NamedButton(const char* caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

// The editing windows' "Apply to all selected rows" ("ckApplyToAll"): off, and hidden until the
// main window shows it for a selection of several rows.
inline QCheckBox* ApplyToAllBox(QWidget* parent) {
  auto* box = new QCheckBox("Apply to all selected rows", parent);
  box->setObjectName("ckApplyToAll");
  box->hide();
  return box;
}

// A flat button with a picture and a hint: the players' play and pause buttons.
QToolButton* ImageButton(const QIcon& icon, const char* hint, const char* name, QWidget* parent);
// The play and pause pictures of the style.
QIcon PlayIcon(const QWidget& widget);
QIcon PauseIcon(const QWidget& widget);

// A spin box changed with its arrows only: typing into it is switched off.
void ArrowsOnly(QAbstractSpinBox* spin);

// A small camera, side pixels square: the snapshot buttons' picture.
QIcon CameraIcon(int side);

// After a snapshot: where its files went, in a tip beside the button that does not wait for an
// answer, and in the button's own hint until the next one.
void SayWhereSnapshotsWent(QToolButton* button, const std::string& folder);

}  // namespace quillon
