#pragma once

#include <QDialog>
#include <array>
#include <atomic>
#include <string>

#include "app/file_record.h"
#include "app/media_facts.h"
#include "editing/watermark_editor.h"
#include "gui/window_context.h"
#include "player/player.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace quillon {

class TColorBox;
class TLayerView;
class TPositionSlider;
class TRangeSlider;
class TTimeSpinBox;
class TVideoPanel;

// The watermark and effects window ("TfrmWaterMark"). The "Water Mark" page places text and
// picture watermarks over the playing video in the layer view, which draws them with the
// conversion's compositor; the "Effect" page shows the player's own output with the four effect
// sliders applied live through the player's hook. It works on a copy of the row's record; OK
// stores the lines and the effects (Record()). Made anew for every use; it plays from the moment
// it is made. Split by feature: watermark_window.cpp (layout, player, effects, OK),
// watermark_window_lines.cpp (the list, the layers and their controls).
class TfrmWaterMark : public QDialog {
  Q_OBJECT

public:
  TfrmWaterMark(const TWindowContext& context, const std::string& sourceFile, const TlvFilesRecord& record,
                const TMediaFacts& facts, QWidget* parent = nullptr);
  ~TfrmWaterMark() override;

  // The record as OK left it (as given until then).
  const TlvFilesRecord& Record() const { return record_; }
  const TWatermarkEditor& Editor() const { return editor_; }
  TLayerView* View() const { return view_; }
  TVideoPanel* PlayerPanel() const { return panel_; }
  TCustomPlayer& Player() { return player_; }
  // The source's length in whole seconds: where a new line's time range ends.
  int32_t DurationSeconds() const;

public slots:
  void done(int result) override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // watermark_window.cpp
  void BuildControls();
  QWidget* BuildEffectPage();
  void WirePlayer();
  void Open();
  void OnFileOpen(int64_t durationUs, int frameWidth, int frameHeight);
  void SetFrameSize(int width, int height);
  void ShowPlayButtons(bool playing);
  void Play();
  void Pause();
  void OnEnd();
  void ResetEffects();
  void Accept();

  // watermark_window_lines.cpp
  QWidget* BuildWaterMarkPage();
  void WireLines();
  void StartValues();
  void ShowLines();
  void ShowLineText(int line);
  void SelectLine(int line);
  void ShowSelection();
  void ShowPlace();
  void ShowTimeRange();
  void EnableTextControls(bool enabled);
  TTextLook LookOfControls() const;
  void AddText();
  void AddImage();
  void DeleteLine();
  void MoveLine(bool up);
  void OpenInPlaceEditor(int line);
  void HideInPlaceEditor();
  void LinesChanged();

  TWindowContext context_;
  std::string sourceFile_;
  TlvFilesRecord record_;
  TMediaFacts facts_;
  TWatermarkEditor editor_;
  int64_t durationUs_ = -1;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  // The effect sliders, read by the preview hook on the player's thread.
  std::atomic<int> brightness_{kNeutralBrightness};
  std::atomic<int> contrast_{kNeutralContrast};
  std::atomic<int> saturation_{kNeutralSaturation};
  std::atomic<int> exposure_{kNeutralExposure};

  QTabWidget* pages_ = nullptr;
  QStackedWidget* preview_ = nullptr;
  TLayerView* view_ = nullptr;
  TVideoPanel* panel_ = nullptr;
  TPositionSlider* slider_ = nullptr;
  QToolButton* play_ = nullptr;
  QToolButton* pause_ = nullptr;
  QLabel* playTime_ = nullptr;
  QLabel* length_ = nullptr;

  // "Water Mark" page.
  QListWidget* list_ = nullptr;
  QLineEdit* inPlace_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
  QSlider* horizontal_ = nullptr;
  QLineEdit* horizontalValue_ = nullptr;
  QSlider* vertical_ = nullptr;
  QLineEdit* verticalValue_ = nullptr;
  QSlider* transparence_ = nullptr;
  QLineEdit* transparenceValue_ = nullptr;
  TRangeSlider* range_ = nullptr;
  TTimeSpinBox* startTime_ = nullptr;
  TTimeSpinBox* endTime_ = nullptr;
  QRadioButton* withBackColor_ = nullptr;
  QRadioButton* transparentBack_ = nullptr;
  TColorBox* backColor_ = nullptr;
  TColorBox* fontColor_ = nullptr;
  QComboBox* font_ = nullptr;
  QComboBox* fontSize_ = nullptr;
  std::array<QCheckBox*, 4> styles_{};  // bold, italic, underline, strike-out

  // "Effect" page, by effect: brightness, contrast, saturation, exposure.
  std::array<QSlider*, 4> effectSliders_{};
  std::array<QSpinBox*, 4> effectSpins_{};
  QCheckBox* processText_ = nullptr;
  QCheckBox* processImage_ = nullptr;

  // Last: it goes first, with the threads that call into the window.
  TDEReziri player_;
};

}  // namespace quillon
