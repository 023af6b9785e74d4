#pragma once

#include <QGroupBox>
#include <string>

#include "app/preview_state.h"
#include "gui/window_context.h"
#include "player/player.h"

class QCheckBox;
class QLabel;
class QSlider;
class QToolButton;

namespace quillon {

class TVideoPanel;

// The main window's preview: the display panel "pan1" with the player drawing into it, the two
// time labels, Play, Pause, Stop and the snapshot button, the volume slider and Mute. Sound goes
// through the player's SDL audio. Which file Play opens is the main window's business (the
// PlayRequested signal); the pane plays what it is given.
class TPreviewPane : public QGroupBox {
  Q_OBJECT

public:
  explicit TPreviewPane(const TWindowContext& context, QWidget* parent = nullptr);
  ~TPreviewPane() override;

  // Volume and Mute from the settings.
  void LoadSettings();

  // Loads the player's libraries when they are not yet; false after showing the loader's text.
  bool EnsureLibraries();
  // Play with the preview stopped: opens the file and plays it; false after showing why not.
  bool Open(const std::string& file);
  // Play with the preview paused.
  void ResumePlayback();
  void Pause();
  // Stops and waits for the player; nothing when stopped.
  void Stop();
  void Snapshot();

  const TPreviewState& State() const { return state_; }
  TCustomPlayer& Player() { return player_; }
  TVideoPanel* Panel() const { return panel_; }

signals:
  // The Play button with the preview stopped.
  void PlayRequested();
  // A line for the main window's log.
  void Log(const QString& line);

private:
  void BuildControls();
  void WirePlayer();
  void ShowButtons();
  void ResetTimes();
  void OnEnd();

  TWindowContext context_;
  TVideoPanel* panel_ = nullptr;  // before the player: it outlives every playback
  TDEReziri player_;
  TPreviewState state_;
  int64_t durationUs_ = -1;
  QLabel* time_ = nullptr;
  QLabel* length_ = nullptr;
  QToolButton* play_ = nullptr;
  QToolButton* pause_ = nullptr;
  QToolButton* stop_ = nullptr;
  QToolButton* snap_ = nullptr;
  QCheckBox* mute_ = nullptr;
  QSlider* volume_ = nullptr;
};

}  // namespace quillon
