#pragma once

#include <QDialog>

#include "app/global_object.h"

namespace quillon {

// The About window ("About"): the application's title and version, and OK.
class TfrmAbout : public QDialog {
  Q_OBJECT

public:
  explicit TfrmAbout(const TGlobalObject& global, QWidget* parent = nullptr);
};

}  // namespace quillon
