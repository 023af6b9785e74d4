#pragma once

#include <QGroupBox>

#include "gui/window_context.h"

class QLineEdit;
class QPushButton;

namespace quillon {

class TFormatPicker;

// The bottom of the main window: the format picker ("edt1", "imgbtn1", "lst1") with "Settings"
// ("btnOptions"), the output folder ("edDirectory") with "Brows" ("btnBrows") and "Open"
// ("btnOpen"), and the large Start button ("btnStart").
class TOutputGroup : public QGroupBox {
  Q_OBJECT

public:
  explicit TOutputGroup(const TWindowContext& context, QWidget* parent = nullptr);

  // The folder field and the format picker from the settings.
  void LoadSettings();
  TFormatPicker* Picker() const { return picker_; }
  // The folder the field shows; empty before the settings were loaded.
  std::string Folder() const;
  void ShowFolder(const std::string& folder);
  QPushButton* StartButton() const { return start_; }

signals:
  void FormatChanged();
  void FolderChanged();
  // "Settings", after the format list's group state was saved.
  void SettingsRequested();
  void StartRequested();

private:
  void OnBrowse();

  TWindowContext context_;
  TFormatPicker* picker_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QPushButton* start_ = nullptr;
};

}  // namespace quillon
