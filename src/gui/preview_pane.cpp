/*
 * Runs the main window's preview. It builds the panel, the time labels, the transport buttons and
 * the sound controls, and wires the player's callbacks to them. Playback goes through
 * TPreviewState, whose Buttons decide which transport buttons are enabled after each change. Open
 * loads the player libraries on first use and then opens a file into the panel's surface, while
 * Pause, ResumePlayback and Stop return early when the state already matches. At the file's end
 * the player is rewound and held paused while the state counts it as stopped.
 */
#include "gui/preview_pane.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "app/settings.h"
#include "app/snapshots.h"
#include "gui/application.h"
#include "gui/controls.h"
#include "gui/video_panel.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace quillon {

TPreviewPane::TPreviewPane(const TWindowContext& context, QWidget* parent)
    : QGroupBox(parent), context_(context), panel_(new TVideoPanel(this)) {
  setObjectName("grpPreview");
  BuildControls();
  WirePlayer();
  // Sets the buttons from the state before any file is open.
  ShowButtons();
}

TPreviewPane::~TPreviewPane() {
  // The callbacks are cleared before stopping, so nothing the player reports while it stops
  // reaches a pane being destroyed.
  player_.OnFileOpen = nullptr;
  player_.OnPosition = nullptr;
  player_.OnState = nullptr;
  player_.Stop(true);
}

void TPreviewPane::BuildControls() {
  panel_->setObjectName("pan1");
  // The designed size is the least; a bigger window gives the picture more room.
  panel_->setMinimumSize(kPlayerPanelWidth, kPlayerPanelHeight);
  panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  time_ = new QLabel(kPreviewTimeReset, this);
  time_->setObjectName("lblTime");
  length_ = new QLabel(kPreviewTimeReset, this);
  length_->setObjectName("lblPTS");
  length_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  play_ = ImageButton(style()->standardIcon(QStyle::SP_MediaPlay), "Play", "imgbtnPlay", this);
  pause_ = ImageButton(style()->standardIcon(QStyle::SP_MediaPause), "Pause", "imgbtnPause", this);
  stop_ = ImageButton(style()->standardIcon(QStyle::SP_MediaStop), "Stop", "imgbtnStop", this);
  snap_ = ImageButton(CameraIcon(16), "Save snapshot picture", "imgbtnSnap", this);
  mute_ = new QCheckBox("Mute", this);
  mute_->setObjectName("ckMute");
  volume_ = new QSlider(Qt::Horizontal, this);
  volume_->setObjectName("trcVolume");
  volume_->setRange(0, 128);
  volume_->setPageStep(16);

  auto* times = new QHBoxLayout;
  times->addWidget(time_);
  times->addStretch();
  times->addWidget(length_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  for (QToolButton* button : {play_, pause_, stop_, snap_}) buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(mute_);
  auto* sound = new QHBoxLayout;
  sound->addWidget(new QLabel("Volume:", this));
  sound->addWidget(volume_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  layout->addWidget(panel_, 1);
  layout->addLayout(times);
  layout->addLayout(buttons);
  layout->addLayout(sound);

  // When paused, Play resumes in place; otherwise the main window picks the file and calls Open.
  connect(play_, &QToolButton::clicked, this, Guarded([this] {
            if (state_.Paused()) {
              ResumePlayback();
            } else {
              emit PlayRequested();
            }
          }));
  connect(pause_, &QToolButton::clicked, this, Guarded([this] { Pause(); }));
  connect(stop_, &QToolButton::clicked, this, Guarded([this] { Stop(); }));
  connect(snap_, &QToolButton::clicked, this, Guarded([this] { Snapshot(); }));
  // Every change, dragged or not, reaches the player at once; the setting is written separately.
  connect(volume_, &QSlider::valueChanged, this, [this](int value) { player_.SetAudioVolume(value); });
  const auto storeVolume =
      Guarded([this] { context_.Settings().WriteInteger(kSettingsSection, "volume", volume_->value()); });
  connect(volume_, &QSlider::sliderReleased, this, storeVolume);
  // A wheel turn, a key or a click on the groove: stored once the slider has taken the new value.
  connect(volume_, &QSlider::actionTriggered, this, [this, storeVolume](int action) {
    // SliderMove is left out because a drag is stored once, on sliderReleased.
    if (action != QAbstractSlider::SliderMove) QTimer::singleShot(0, this, storeVolume);
  });
  // clicked fires only on the user's click, so LoadSettings' setChecked writes nothing back.
  connect(mute_, &QCheckBox::clicked, this, Guarded([this] {
            player_.SetMute(mute_->isChecked());
            context_.Settings().WriteInteger(kSettingsSection, "mute", mute_->isChecked() ? 1 : 0);
          }));
}

// Every event comes on this thread, through the main-thread call queue.
void TPreviewPane::WirePlayer() {
  player_.OnFileOpen = [this](TCustomPlayer* player, int64_t duration, int width, int height, int& screenWidth,
                              int& screenHeight) {
    emit Log(QString::fromStdString(player->Probe().GetInfoText()));
    emit Log(QString::fromStdString(
        Format("duration: %f, frame size: %dx%d", static_cast<double>(duration) / 1e6, width, height)));
    // screenWidth and screenHeight are out parameters that tell the player to draw at the panel's
    // current size.
    screenWidth = panel_->width();
    screenHeight = panel_->height();
    // The duration is in microseconds, as the log line's division shows: 90500000 prints as
    // 90.500000.
    durationUs_ = duration;
    length_->setText(QString::fromStdString(PreviewTimeText(duration)));
  };
  player_.OnPosition = [this](TCustomPlayer*, int64_t pts) {
    // After a stop the labels keep the reset text, even when a late position report arrives.
    if (!state_.Stopped()) time_->setText(QString::fromStdString(PreviewTimeText(pts)));
  };
  player_.OnState = [this](TCustomPlayer*, TPlayState state) {
    if (state == psEnd) OnEnd();
  };
}

void TPreviewPane::LoadSettings() {
  const IniFile settings = context_.Settings();
  volume_->setValue(ReadVolumeSetting(settings));
  // Mute is applied only when it is stored; otherwise the box keeps its state. Both values then go
  // to the player.
  if (const std::optional<bool> mute = ReadMuteSetting(settings)) mute_->setChecked(*mute);
  player_.SetAudioVolume(volume_->value());
  player_.SetMute(mute_->isChecked());
}

bool TPreviewPane::EnsureLibraries() {
  // The libraries load once; later calls return true at once.
  if (player_.LibrariesLoaded() || player_.LoadLibraries(LibraryFolderPath())) return true;
  const std::string error = player_.LastError();
  emit Log(QString::fromStdString(error));
  context_.Prompt.Message("", error, TMessageIcon::Warning);
  return false;
}

bool TPreviewPane::Open(const std::string& file) {
  if (!EnsureLibraries()) return false;
  panel_->Clear();
  ResetTimes();
  // Volume and Mute are applied again before each open.
  player_.SetAudioVolume(volume_->value());
  player_.SetMute(mute_->isChecked());
  if (!player_.OpenMedia(file, &panel_->Surface())) {
    // On failure the state is left unchanged, so Play still leads to PlayRequested.
    const std::string error = player_.LastError();
    emit Log(QString::fromStdString(error));
    context_.Prompt.Message("", file + ": " + error, TMessageIcon::Warning);
    return false;
  }
  state_.Opened();
  ShowButtons();
  return true;
}

void TPreviewPane::ResumePlayback() {
  if (!state_.Paused()) return;
  state_.Resumed();
  ShowButtons();
  if (player_.IsPaused()) player_.Resume();
}

void TPreviewPane::Pause() {
  if (state_.Paused()) return;
  if (!player_.IsPaused()) player_.Pause();
  state_.PausedByUser();
  ShowButtons();
}

void TPreviewPane::Stop() {
  if (state_.Stopped()) return;
  // A player held paused, by Pause or by the end of the file, is resumed before Stop(true).
  if (player_.IsPaused()) player_.Resume();
  player_.Stop(true);
  state_.Halted();
  ShowButtons();
  ResetTimes();
  panel_->Clear();
}

void TPreviewPane::Snapshot() {
  const std::string folder = SnapshotFromPlayer(context_.Settings(), context_.Prompt, player_.CurrentFrame());
  // An empty folder means no snapshot was saved, and nothing is shown or opened.
  if (folder.empty()) return;
  SayWhereSnapshotsWent(snap_, folder);
  context_.Shell.OpenFolder(folder);
}

// The end of the file: rewound and held paused on its first picture, as stopped.
void TPreviewPane::OnEnd() {
  // Halted makes the state stopped while the player stays open and paused, which is why Stop
  // resumes a paused player before stopping it.
  player_.SeekTo(kSeekAny, false, 0);
  player_.Pause();
  state_.Halted();
  ShowButtons();
  ResetTimes();
}

void TPreviewPane::ShowButtons() {
  const TPreviewButtons& buttons = state_.Buttons();
  play_->setEnabled(buttons.Play);
  pause_->setEnabled(buttons.Pause);
  stop_->setEnabled(buttons.Stop);
  snap_->setEnabled(buttons.Snap);
}

void TPreviewPane::ResetTimes() {
  time_->setText(kPreviewTimeReset);
  length_->setText(kPreviewTimeReset);
}

}  // namespace quillon
