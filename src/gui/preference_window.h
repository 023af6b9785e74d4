#pragma once

#include <QDialog>

#include "app/preferences.h"
#include "gui/window_context.h"

class QButtonGroup;
class QComboBox;
class QCheckBox;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace quillon {

// The preference window ("Preference"): the snapshot folder, sizes, kinds and JPEG quality, and
// the conversion threads' priority, how many files convert at once. Every show reads the settings afresh; only Ok writes them
// (and Browse, which stores a chosen folder at once).
class TfrmPreference : public QDialog {
  Q_OBJECT

public:
  explicit TfrmPreference(const TWindowContext& context, QWidget* parent = nullptr);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void BuildControls();
  void Show(const TPreferences& preferences);
  TPreferences Shown() const;
  void KeepPair(QCheckBox* clicked, QCheckBox* partner);
  void EnableQuality();
  void OnOpen();
  void OnBrowse();
  void OnOk();

  TWindowContext context_;
  QLineEdit* folder_ = nullptr;
  QCheckBox* fullSize_ = nullptr;
  QCheckBox* smallSize_ = nullptr;
  QCheckBox* bmp_ = nullptr;
  QCheckBox* jpg_ = nullptr;
  QCheckBox* keepDates_ = nullptr;
  QSpinBox* quality_ = nullptr;
  QSlider* qualitySlider_ = nullptr;
  QButtonGroup* priority_ = nullptr;
  QComboBox* filesAtOnce_ = nullptr;
};

}  // namespace quillon
