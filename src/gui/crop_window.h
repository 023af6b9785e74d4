#pragma once

#include <QDialog>
#include <QTimer>
#include <array>
#include <string>

#include "app/crop_rules.h"
#include "app/file_record.h"
#include "app/media_facts.h"
#include "gui/window_context.h"
#include "player/player.h"

class QComboBox;
class QLabel;
class QSpinBox;
class QToolButton;

namespace quillon {

class TCropArea;
class TPositionSlider;

// The crop window ("TfrmCrop"): the row's file playing in the preview area with the crop
// rectangle over it, the four margins in spin boxes, Reset and Default. It works on a copy of the
// row's record; OK stores the margins as entered and scaled to the source (Record()). Made anew
// for every use; it plays from the moment it is made.
class TfrmCrop : public QDialog {
  Q_OBJECT

public:
  TfrmCrop(const TWindowContext& context, const std::string& sourceFile, const TlvFilesRecord& record,
           const TMediaFacts& facts, QWidget* parent = nullptr);
  ~TfrmCrop() override;

  // The record as OK left it (as given until then).
  const TlvFilesRecord& Record() const { return record_; }
  const TCropFrame& Frame() const { return frame_; }
  TCropArea* Area() const { return area_; }
  TCustomPlayer& Player() { return player_; }

public slots:
  void done(int result) override;

private:
  void BuildControls();
  void WirePlayer();
  void Open();
  void ShowMargins();
  void OnSpin(TCropSide side, int value);
  void ShowPlayButtons(bool playing);
  void Play();
  void Pause();
  void OnEnd();
  void Seek(int sliderValue);
  void Accept();

  TWindowContext context_;
  std::string sourceFile_;
  TlvFilesRecord record_;
  TMediaFacts facts_;
  TCropFrame frame_;
  int sourceWidth_ = -1;  // -1: no picture to crop
  int sourceHeight_ = -1;
  int64_t durationUs_ = 0;
  bool paused_ = false;
  bool stopped_ = true;

  TCropArea* area_ = nullptr;
  std::array<QSpinBox*, 4> spins_{};  // by TCropSide
  QLabel* sourceLabel_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QLabel* lengthLabel_ = nullptr;
  QToolButton* play_ = nullptr;
  QToolButton* pause_ = nullptr;
  TPositionSlider* slider_ = nullptr;
  QComboBox* zoom_ = nullptr;  // hidden: keeps the zoom mode
  QTimer repaint_;
  // Last: it goes first, with the threads that call into the window.
  TDEReziri player_;
};

}  // namespace quillon
