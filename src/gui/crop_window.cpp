/*
 * Runs the crop dialog: the constructor builds the preview area, slider, play controls and four
 * margin spin boxes, wires the player's callbacks, then opens the source and starts playing, in
 * that order. The crop frame is shared by the area, through mouse drags, and the spin boxes,
 * through OnSpin; ShowMargins copies the frame's margins back into the spins with their signals
 * blocked, so neither path feeds the other. The player's callbacks update the labels and slider,
 * and a 100 ms timer repaints the area with the latest picture. Accept writes the margins and zoom
 * choice into the record copy; done stops the timer and the player.
 */
#include "gui/crop_window.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/captions.h"
#include "app/preview_state.h"
#include "app/trim_rules.h"
#include "gui/application.h"
#include "gui/controls.h"
#include "gui/crop_area.h"
#include "gui/position_slider.h"
#include "platform/paths.h"

namespace quillon {

namespace {

constexpr int kWidth = 615;
constexpr int kHeight = 435;

}  // namespace

TfrmCrop::TfrmCrop(const TWindowContext& context, const std::string& sourceFile, const TlvFilesRecord& record,
                   const TMediaFacts& facts, QWidget* parent)
    : QDialog(parent), context_(context), sourceFile_(sourceFile), record_(record), facts_(facts) {
  setObjectName("frmCrop");
  setWindowTitle("Crop");
  setFixedSize(kWidth, kHeight);
  // Controls must exist before WirePlayer, whose callbacks reach the labels and slider, and before
  // Open, which sets their ranges and texts.
  BuildControls();
  WirePlayer();
  Open();
}

// The player is stopped before the members are destroyed, since its callbacks use the area, labels
// and slider.
TfrmCrop::~TfrmCrop() { player_.Stop(true); }

void TfrmCrop::BuildControls() {
  area_ = new TCropArea(frame_, this);
  area_->setObjectName("imgPreview");
  slider_ = new TPositionSlider(this);
  slider_->setFixedWidth(kCropAreaWidth);
  play_ = ImageButton(PlayIcon(*this), "play", "imgbtnPlay", this);
  pause_ = ImageButton(PauseIcon(*this), "pause", "imgbtnPause", this);
  timeLabel_ = new QLabel(this);
  timeLabel_->setObjectName("lblTime");
  sourceLabel_ = new QLabel(this);
  sourceLabel_->setObjectName("lblSourceFile");
  lengthLabel_ = new QLabel(this);
  lengthLabel_->setObjectName("lblLength");
  zoom_ = new QComboBox(this);
  zoom_->setObjectName("cmbZoom");
  zoom_->addItems({"Full screen", "Letterbox"});
  zoom_->hide();

  auto* group = new QGroupBox("Crop Size", this);
  group->setObjectName("grpCropSize");
  auto* grid = new QGridLayout(group);
  const struct {
    TCropSide Side;
    const char* Caption;
    const char* Name;
    int Row, Column;
  } spins[] = {{csUp, "Up", "spedUp", 0, 0},
               {csLeft, "Left", "spedLeft", 1, 0},
               {csDown, "Down", "spedDown", 2, 0},
               {csRight, "Right", "spedRight", 3, 0}};
  for (const auto& s : spins) {
    auto* spin = new QSpinBox(group);
    spin->setObjectName(s.Name);
    ArrowsOnly(spin);
    // Range 0..0 until Open knows the fitted picture; it widens only when there is video.
    spin->setRange(0, 0);
    grid->addWidget(new QLabel(s.Caption, group), s.Row, 0);
    grid->addWidget(spin, s.Row, 1);
    spins_[s.Side] = spin;
    connect(spin, &QSpinBox::valueChanged, this, [this, side = s.Side](int value) { OnSpin(side, value); });
  }
  auto* reset = NamedButton("Reset", "btnReset", group);
  auto* byDefault = NamedButton("&Default", "btnDefault", group);
  grid->addWidget(reset, 4, 0);
  grid->addWidget(byDefault, 4, 1);
  // Reset and Default both call frame_.Reset and then show the margins.
  for (QPushButton* button : {reset, byDefault}) {
    connect(button, &QPushButton::clicked, this, [this] {
      frame_.Reset();
      ShowMargins();
    });
  }
  auto* ok = NamedButton("Ok", "btnOk", this);
  auto* cancel = NamedButton("Cancel", "btnCancel", this);
  ok->setDefault(true);

  auto* playRow = new QHBoxLayout;
  playRow->addWidget(play_);
  playRow->addWidget(pause_);
  playRow->addSpacing(8);
  playRow->addWidget(new QLabel("Time:", this));
  playRow->addWidget(timeLabel_, 1);
  auto* left = new QVBoxLayout;
  left->addWidget(area_);
  left->addWidget(slider_);
  left->addLayout(playRow);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(group);
  right->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addLayout(right, 1);
  auto* facts = new QGridLayout;
  facts->addWidget(new QLabel("Source File:", this), 0, 0);
  facts->addWidget(sourceLabel_, 0, 1);
  facts->addWidget(new QLabel("Length:", this), 1, 0);
  facts->addWidget(lengthLabel_, 1, 1);
  facts->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ApplyToAllBox(this));
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(facts);
  layout->addStretch();
  layout->addLayout(buttons);

  connect(area_, &TCropArea::MarginsChanged, this, [this] { ShowMargins(); });
  connect(play_, &QToolButton::clicked, this, Guarded([this] { Play(); }));
  connect(pause_, &QToolButton::clicked, this, Guarded([this] { Pause(); }));
  // The slider leaves its dragging state before the seek, so position callbacks move the thumb
  // again.
  connect(slider_, &TPositionSlider::Released, this, [this](int value) {
    slider_->EndDragging();
    Seek(value);
  });
  // The keys move the thumb too; the window's own moves are placed without a signal.
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    if (!slider_->Dragging()) Seek(value);
  });
  connect(ok, &QPushButton::clicked, this, Guarded([this] { Accept(); }));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Started at 100 ms in Open; each tick repaints the area with whatever TakeFrame last stored.
  connect(&repaint_, &QTimer::timeout, area_, qOverload<>(&QWidget::update));
}

// Events come on this thread, but the hook's on the player's video thread.
void TfrmCrop::WirePlayer() {
  player_.SetHook(true);
  // Runs on the video thread; only TakeFrame, which locks, is called from it.
  player_.OnHook = [this](TCustomPlayer*, TBitmap24& picture, int64_t) { area_->TakeFrame(picture); };
  player_.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int width, int height, int&, int&) {
    durationUs_ = duration;
    // The opened file's size is used only when the facts had no video and the width is positive.
    if (!facts_.HasVideo && width > 0) {
      facts_.Width = width;
      facts_.Height = height;
    }
    lengthLabel_->setText(QString::fromStdString(PreviewTimeText(duration)));
    timeLabel_->setText("0.0");
    // One slider step per pixel of its width, page step 5; the thumb shows only for a positive
    // duration.
    slider_->setRange(0, slider_->width());
    slider_->setPageStep(5);
    slider_->ClearSelection();
    slider_->Place(0);
    slider_->SetThumbVisible(duration > 0);
  };
  player_.OnPosition = [this](TCustomPlayer*, int64_t position) {
    timeLabel_->setText(QString::fromStdString(PreviewTimeText(position)));
    // Skipped while the user drags, so the thumb does not jump under the mouse.
    if (!slider_->Dragging()) slider_->Place(SliderPositionOf(position, slider_->maximum(), durationUs_));
  };
  player_.OnState = [this](TCustomPlayer*, TPlayState state) {
    if (state == psPause) ShowPlayButtons(false);
    if (state == psEnd) OnEnd();
  };
}

void TfrmCrop::Open() {
  // Libraries load once; a failed load or open disables play, pause, the rectangle and the spins
  // and returns before the labels and zoom are set.
  const bool loaded = player_.LibrariesLoaded() || player_.LoadLibraries(LibraryFolderPath());
  const bool opened = loaded && player_.OpenMedia(sourceFile_, nullptr);
  if (!opened) {
    play_->setEnabled(false);
    pause_->setEnabled(false);
    area_->SetRectangleShown(false);
    for (QSpinBox* spin : spins_) spin->setEnabled(false);
    return;
  }
  stopped_ = false;
  ShowPlayButtons(true);
  repaint_.start(100);
  // A source counts as video only with a positive width and height.
  const bool video = facts_.Width > 0 && facts_.Height > 0;
  if (!video) {
    area_->SetRectangleShown(false);
    for (QSpinBox* spin : spins_) spin->setEnabled(false);
  } else {
    sourceWidth_ = facts_.Width;
    sourceHeight_ = facts_.Height;
    // Fitted in its shape as shown (an anamorphic picture is wider than its pixels); the margins
    // stored still count the source's pixels.
    const int shapeWidth = facts_.DisplayAspect > 0
                               ? std::max(1, static_cast<int>(std::lround(sourceHeight_ * facts_.DisplayAspect)))
                               : sourceWidth_;
    // With height 576 and DisplayAspect 1.7778, shapeWidth is lround(1024.01) = 1024, so a
    // 1024×576 shape is fitted into the area; an aspect of 0 keeps the pixel width.
    frame_ = TCropFrame(FitCropPicture(shapeWidth, sourceHeight_, kCropAreaWidth, kCropAreaHeight));
    frame_.SetMargins(
        {record_.CropTopEntered, record_.CropLeftEntered, record_.CropBottomEntered, record_.CropRightEntered});
    // The ranges are the fitted picture's height and width in area pixels, not source pixels.
    for (TCropSide side : {csUp, csDown}) spins_[side]->setRange(0, frame_.Picture().Height());
    for (TCropSide side : {csLeft, csRight}) spins_[side]->setRange(0, frame_.Picture().Width());
    ShowMargins();
  }
  // The hidden combo only carries the record's zoom mode through to Accept.
  zoom_->setCurrentIndex(ZoomChoiceOf(record_.ZoomMode));
  sourceLabel_->setText(QString::fromStdString(ShortenedPath(sourceFile_, kCropSourceShortening)));
  lengthLabel_->setText(QString::fromStdString(CropLengthText(facts_.DurationUs)));
}

void TfrmCrop::ShowMargins() {
  for (TCropSide side : {csUp, csLeft, csDown, csRight}) {
    // Blocking keeps setValue from reaching OnSpin and writing the value back into the frame.
    const QSignalBlocker blocker(spins_[side]);
    spins_[side]->setValue(frame_.Margins()[side]);
  }
  area_->update();
}

void TfrmCrop::OnSpin(TCropSide side, int value) {
  // Spin changes are ignored while a mouse drag owns the frame.
  if (area_->Dragging()) return;
  const int shown = frame_.ChangeMargin(side, value);
  // ChangeMargin returns the margin the frame kept; when 300 is asked and it keeps 250, the spin
  // is set to 250 without re-entering OnSpin.
  if (shown != value) {
    const QSignalBlocker blocker(spins_[side]);
    spins_[side]->setValue(shown);
  }
  area_->update();
}

void TfrmCrop::ShowPlayButtons(bool playing) {
  // paused_ follows the buttons: exactly one of play and pause is enabled.
  paused_ = !playing;
  play_->setEnabled(!playing);
  pause_->setEnabled(playing);
}

void TfrmCrop::Play() {
  // After the end or done, Play opens the file again; after Pause it resumes; otherwise only the
  // slider and buttons change.
  if (stopped_) {
    if (!player_.OpenMedia(sourceFile_, nullptr)) {
      play_->setEnabled(false);
      pause_->setEnabled(false);
      return;
    }
    stopped_ = false;
  } else if (paused_) {
    player_.Resume();
  }
  slider_->setEnabled(true);
  ShowPlayButtons(true);
}

void TfrmCrop::Pause() {
  player_.Pause();
  ShowPlayButtons(false);
}

// At the end the video rests at its start, paused; Play opens it again.
void TfrmCrop::OnEnd() {
  ShowPlayButtons(false);
  // stopped_ makes the next Play reopen the file instead of resuming.
  stopped_ = true;
  player_.SeekTo(kSeekExact, false, 0);
  player_.Pause();
}

void TfrmCrop::Seek(int sliderValue) {
  // The slider value becomes a time against the slider's maximum and the file's duration.
  player_.SeekTo(kSeekExact, false, TimeAtSlider(sliderValue, slider_->maximum(), durationUs_));
}

void TfrmCrop::Accept() {
  // Margins go with the fitted picture rectangle and the source size for scaling; without video
  // the size is still -1.
  StoreCrop(record_, frame_.Margins(), frame_.Picture(), sourceWidth_, sourceHeight_);
  StoreZoomChoice(zoom_->currentIndex(), record_.ZoomMode);
  accept();
}

void TfrmCrop::done(int result) {
  // Every way of closing, OK or Cancel, passes through done, so the timer and player always stop
  // first.
  repaint_.stop();
  player_.Stop(true);
  stopped_ = true;
  QDialog::done(result);
}

}  // namespace quillon
