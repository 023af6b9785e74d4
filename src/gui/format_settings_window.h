#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "formats/choice_lists.h"
#include "gui/window_context.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QSpinBox;

namespace quillon {

class TFormatPicker;

// The format settings window ("Settings"): the output format and, for it, the choices of the
// catalogue's lists, saved for the job builder on Ok. Every show reads the settings afresh.
class TfrmSettings : public QDialog {
  Q_OBJECT

public:
  explicit TfrmSettings(const TWindowContext& context, QWidget* parent = nullptr);

  // The format whose choices are shown.
  int FormatCode() const { return code_; }
  QComboBox* Choice(TChoice choice) const { return choices_[choice]; }
  // The rate control of the formats that have it; hidden for the others.
  QGroupBox* RateControlGroup() const { return rate_; }
  TFormatPicker* Picker() const { return picker_; }

signals:
  // After Ok has saved: the main window takes over the hidden format index and refills its
  // format list.
  void Saved(int outputFormatIndex);

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildControls();
  QComboBox* AddChoice(TChoice choice, const char* name);
  void Prepare();
  void LoadFormat();
  void LoadRateControl();
  void ShowRateMode();
  void OnFormatPicked(int code, const QString& name);
  void OnDefault();
  void OnOk();
  // Shows what is wrong with a value control's text; false when something was.
  bool CheckValue(TChoice choice);
  bool FilterKey(TChoice choice, QComboBox* combo, const QString& typed);
  std::optional<TChoice> ChoiceOf(const QObject* object) const;

  TWindowContext context_;
  TFormatPicker* picker_ = nullptr;
  QGroupBox* video_ = nullptr;
  QGroupBox* audio_ = nullptr;
  TPerChoice<QComboBox*> choices_;
  QComboBox* zoom_ = nullptr;
  QComboBox* deinterlace_ = nullptr;
  QComboBox* outputFormat_ = nullptr;
  QGroupBox* rate_ = nullptr;
  QComboBox* rateMode_ = nullptr;
  QSpinBox* quality_ = nullptr;
  QDoubleSpinBox* size_ = nullptr;
  QComboBox* speed_ = nullptr;
  QCheckBox* loudness_ = nullptr;
  QDoubleSpinBox* loudnessTarget_ = nullptr;
  // A stored value a list-only control cannot show (the frame rate), kept for the next save.
  TPerChoice<std::optional<std::string>> keptText_;
  int code_ = 1;
  std::string formatName_;
  bool checking_ = false;
};

}  // namespace quillon
