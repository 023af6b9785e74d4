#pragma once

#include <QIcon>
#include <QPushButton>

namespace quillon {

// A push button with the caption and the object name the windows give it.
inline QPushButton* NamedButton(const char* caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

// A small camera, side pixels square: the snapshot buttons' picture.
QIcon CameraIcon(int side);

}  // namespace quillon
