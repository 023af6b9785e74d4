#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "app/file_record.h"
#include "app/trim_rules.h"
#include "gui/window_context.h"
#include "player/player.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace quillon {

class TPositionSlider;
class TVideoPanel;

// The trim window ("TfrmTrim"): the row's file playing in its panel, the position slider with the
// chosen range as its selection, Set Start and Set End taking the position shown, Reset. Made on
// first use and kept; each Edit plays the file anew.
class TfrmTrim : public QDialog {
  Q_OBJECT

public:
  explicit TfrmTrim(const TWindowContext& context, QWidget* parent = nullptr);
  ~TfrmTrim() override;

  // Opens the window modally on the file; on OK stores the range in record and returns true.
  bool Edit(const std::string& sourceFile, TlvFilesRecord& record);
  // Opens the file and loads the range without running the window (Edit's first half).
  void Prepare(const std::string& sourceFile, const TlvFilesRecord& record);
  // What the Trimmed Length column shows after the last OK (none: it is left as it is).
  std::optional<int64_t> ShownLengthUs() const { return shownLengthUs_; }
  const TTrimRange& Range() const { return range_; }
  // What OK stores in record.
  void Store(TlvFilesRecord& record);
  TCustomPlayer& Player() { return player_; }
  // Whether the batch would copy the file's pictures: the window then says where a copy from
  // the chosen start really begins. Set before Edit.
  void SetCopying(bool copying) { copying_ = copying; }
  TVideoPanel* Panel() const { return panel_; }

public slots:
  void done(int result) override;

private:
  void BuildControls();
  void WirePlayer();
  void ShowRange();
  void SetStart();
  void SetEnd();
  void Reset();
  void Play();
  void Pause();
  void OnEnd();
  void Seek(int sliderValue);
  void ShowKeyFrameNote();

  TWindowContext context_;
  TTrimRange range_;
  std::optional<int64_t> shownLengthUs_;
  bool opened_ = false;
  bool copying_ = false;
  std::string sourceFile_;

  TVideoPanel* panel_ = nullptr;  // before the player: it outlives every playback
  TPositionSlider* slider_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  QLabel* keyFrameLabel_ = nullptr;
  QLineEdit* start_ = nullptr;
  QLineEdit* end_ = nullptr;
  QToolButton* play_ = nullptr;
  QToolButton* pause_ = nullptr;
  TDEReziri player_;
};

}  // namespace quillon
