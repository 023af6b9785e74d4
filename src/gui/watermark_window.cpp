/*
 * Builds the watermark dialog's layout and effect page, drives the player and hands back a record
 * changed only by OK. The constructor runs in a set order: it builds the controls, wires them,
 * gives them start values, loads the record, opens the file and shows the lines, and only then
 * switches the player's hook on. Player callbacks update the labels and the position slider. The
 * video hook reads the four effect atomics on the player's thread. OK copies the editor's lines
 * and the effect sliders into record_, and done turns the hook off and stops the player before the
 * dialog closes.
 */
#include "gui/watermark_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/captions.h"
#include "app/trim_rules.h"
#include "editing/compositor.h"
#include "gui/application.h"
#include "gui/controls.h"
#include "gui/layer_view.h"
#include "gui/position_slider.h"
#include "gui/range_slider.h"
#include "gui/video_panel.h"
#include "platform/paths.h"

namespace quillon {

namespace {

// The preview size is also reported to the player as its screen size when the file opens.
constexpr int kWidth = 786;
constexpr int kHeight = 605;
constexpr int kPreviewWidth = 440;
constexpr int kPreviewHeight = 330;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// One captioned slider-and-spin row on the effect page. kEffects' order gives the indices of
// effectSliders_, effectSpins_, the atomics in the slider handler and the record fields in Accept.
struct TEffectControl {
  const char* Caption;
  const char* Slider;
  const char* Spin;
  TEffectRange Range;
};
constexpr TEffectControl kEffects[] = {
    {"Brightness:", "trcBrightness", "spedBrightness", kBrightnessRange},
    {"Contrast:", "trcContrast", "spedContrast", kContrastRange},
    {"Saturation:", "trcSaturation", "spedSaturation", kSaturationRange},
    {"Exposure:", "trcExposure", "spedExposure", kExposureRange},
};

}  // namespace

TfrmWaterMark::TfrmWaterMark(const TWindowContext& context, const std::string& sourceFile, const TlvFilesRecord& record,
                             const TMediaFacts& facts, QWidget* parent)
    : QDialog(parent), context_(context), sourceFile_(sourceFile), record_(record), facts_(facts) {
  setObjectName("frmWaterMark");
  setFixedSize(kWidth, kHeight);
  // The duration starts from the facts, so DurationSeconds works before the player reports;
  // OnFileOpen replaces it.
  durationUs_ = facts_.DurationUs;
  BuildControls();
  WireLines();
  WirePlayer();
  StartValues();
  const std::array<int32_t, 4> effects = {record_.Brightness, record_.Contrast, record_.Saturation, record_.Exposure};
  // Each setValue fires the slider's handler, which updates the spin box and the atomic, so the
  // hook starts with the record's effects.
  for (size_t i = 0; i < effects.size(); ++i) effectSliders_[i]->setValue(effects[i]);
  processText_->setChecked(record_.ProcessText);
  processImage_->setChecked(record_.ProcessImage);
  // The lines come from the record whether or not the file plays: OK must not lose them.
  editor_.Load(record_.Watermarks, ReadWatermarkPicture);
  setWindowTitle(Text(WatermarkWindowCaption(sourceFile_)));
  // The facts' frame size holds until OnFileOpen, which applies the player's own size when it is
  // positive.
  SetFrameSize(facts_.Width, facts_.Height);
  Open();
  ShowLines();
  // With any lines loaded, the last one starts selected.
  if (editor_.Count() > 0) SelectLine(editor_.Count() - 1);
  // The hook goes on last, once every control and the view exist; done turns it off again before
  // stopping the player.
  player_.SetHook(true);
}

// Stopping again here covers a window destroyed without done being called.
TfrmWaterMark::~TfrmWaterMark() { player_.Stop(true); }

int32_t TfrmWaterMark::DurationSeconds() const {
  // For example, 95,600,000 µs gives 95 seconds; an unknown duration (-1) or 0 gives 0.
  return durationUs_ > 0 ? static_cast<int32_t>(durationUs_ / 1000000) : 0;
}

void TfrmWaterMark::BuildControls() {
  view_ = new TLayerView(editor_, this);
  view_->setObjectName("imgView");
  panel_ = new TVideoPanel(this);
  panel_->setObjectName("panPlayer");
  preview_ = new QStackedWidget(this);
  preview_->setFixedSize(kPreviewWidth, kPreviewHeight);
  preview_->addWidget(view_);
  preview_->addWidget(panel_);
  slider_ = new TPositionSlider(this);
  slider_->setFixedWidth(kPreviewWidth);
  play_ = ImageButton(PlayIcon(*this), "play", "imgbtnPlay", this);
  pause_ = ImageButton(PauseIcon(*this), "pause", "imgbtnPause", this);
  playTime_ = new QLabel(this);
  playTime_->setObjectName("lblPlayTime");
  length_ = new QLabel(this);
  length_->setObjectName("lblLength");
  length_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  pages_ = new QTabWidget(this);
  pages_->setObjectName("pcMain");
  pages_->addTab(BuildWaterMarkPage(), "Water Mark");
  pages_->addTab(BuildEffectPage(), "Effect");
  auto* ok = NamedButton("&Ok", "btnOk", this);
  auto* cancel = NamedButton("&Cancel", "btnCancel", this);
  ok->setDefault(true);

  auto* playRow = new QHBoxLayout;
  playRow->addWidget(play_);
  playRow->addWidget(pause_);
  playRow->addSpacing(6);
  playRow->addWidget(playTime_);
  playRow->addStretch();
  playRow->addWidget(length_);
  auto* left = new QVBoxLayout;
  left->addWidget(preview_);
  left->addWidget(slider_);
  left->addLayout(playRow);
  left->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ApplyToAllBox(this));
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* right = new QVBoxLayout;
  right->addWidget(pages_, 1);
  right->addLayout(buttons);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  layout->addLayout(left);
  layout->addLayout(right, 1);

  // Tab and stack indices match: the Water Mark page shows the layer view (0) and the Effect page
  // shows the player's panel (1).
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) { preview_->setCurrentIndex(page); });
  connect(play_, &QToolButton::clicked, this, Guarded([this] { Play(); }));
  connect(pause_, &QToolButton::clicked, this, Guarded([this] { Pause(); }));
  // The seek happens on release only; the slider's value is mapped to a time over its maximum,
  // which OnFileOpen sets to its pixel width.
  connect(slider_, &TPositionSlider::Released, this, [this](int value) {
    slider_->EndDragging();
    player_.SeekTo(kSeekExact, false, TimeAtSlider(value, slider_->maximum(), durationUs_));
  });
  connect(ok, &QPushButton::clicked, this, Guarded([this] { Accept(); }));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* TfrmWaterMark::BuildEffectPage() {
  auto* page = new QWidget(this);
  page->setObjectName("tsEffect");
  auto* grid = new QGridLayout(page);
  for (size_t i = 0; i < std::size(kEffects); ++i) {
    const TEffectControl& effect = kEffects[i];
    auto* slider = new QSlider(Qt::Horizontal, page);
    slider->setObjectName(effect.Slider);
    slider->setRange(effect.Range.Minimum, effect.Range.Maximum);
    auto* spin = new QSpinBox(page);
    spin->setObjectName(effect.Spin);
    spin->setRange(effect.Range.Minimum, effect.Range.Maximum);
    ArrowsOnly(spin);
    // Two grid rows per effect (caption, then slider and spin), so the four effects fill rows 0 to
    // 7, Reset sits in row 8 and row 9 stretches.
    const int row = static_cast<int>(i) * 2;
    grid->addWidget(new QLabel(effect.Caption, page), row, 0, 1, 2);
    grid->addWidget(slider, row + 1, 0);
    grid->addWidget(spin, row + 1, 1);
    effectSliders_[i] = slider;
    effectSpins_[i] = spin;
    // The spin box is blocked while it follows, so its own valueChanged does not call setValue
    // back; the atomic is what the hook reads.
    connect(slider, &QSlider::valueChanged, this, [this, i](int value) {
      const QSignalBlocker blocker(effectSpins_[i]);
      effectSpins_[i]->setValue(value);
      std::array<std::atomic<int>*, 4> values = {&brightness_, &contrast_, &saturation_, &exposure_};
      *values[i] = value;
    });
    // Typing in the spin box moves the slider, whose handler then stores the atomic.
    connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
  }
  auto* reset = NamedButton("Reset", "btnReset", page);
  processText_ = new QCheckBox("Process  Added Text", page);
  processText_->setObjectName("ckProcessText");
  // The two boxes stay hidden, yet they are still loaded from the record, reset and saved on OK.
  processText_->hide();
  processImage_ = new QCheckBox("Process  Added Image", page);
  processImage_->setObjectName("ckProcessImage");
  processImage_->hide();
  grid->addWidget(reset, 8, 1);
  grid->setRowStretch(9, 1);
  connect(reset, &QPushButton::clicked, this, [this] { ResetEffects(); });
  return page;
}

// Events come on this thread; the hook runs on the player's video thread and touches only the
// frame, the atomics and the view's own locked copy.
void TfrmWaterMark::WirePlayer() {
  // Runs on the video thread: the frame is cropped and has the effects applied in place, then the
  // view receives its copy with the time.
  player_.OnHook = [this](TCustomPlayer*, TBitmap24& frame, int64_t ptsUs) {
    DrawPreviewFrame(frame, record_.CropLeft, record_.CropTop, record_.CropRight, record_.CropBottom, brightness_,
                     contrast_, saturation_, exposure_);
    view_->TakeFrame(frame, ptsUs);
  };
  player_.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int width, int height, int& screenWidth,
                              int& screenHeight) {
    // The player is given the fixed preview size as its screen.
    screenWidth = kPreviewWidth;
    screenHeight = kPreviewHeight;
    OnFileOpen(duration, width, height);
  };
  player_.OnPosition = [this](TCustomPlayer*, int64_t position) {
    playTime_->setText(Text("Time:    " + TrimTimeText(position)));
    // While the user drags the thumb, position reports leave it alone.
    if (!slider_->Dragging()) slider_->Place(SliderPositionOf(position, slider_->maximum(), durationUs_));
  };
  player_.OnState = [this](TCustomPlayer*, TPlayState state) {
    if (state == psEnd) OnEnd();
  };
}

void TfrmWaterMark::Open() {
  // Libraries already loaded are not loaded again.
  const bool loaded = player_.LibrariesLoaded() || player_.LoadLibraries(LibraryFolderPath());
  // When nothing plays, the player controls are disabled, but the lines loaded earlier can still
  // be edited and saved.
  if (!loaded || !player_.OpenMedia(sourceFile_, &panel_->Surface())) {
    play_->setEnabled(false);
    pause_->setEnabled(false);
    slider_->setEnabled(false);
    return;
  }
  ShowPlayButtons(true);
}

void TfrmWaterMark::OnFileOpen(int64_t durationUs, int frameWidth, int frameHeight) {
  durationUs_ = durationUs;
  length_->setText(Text("Duration:    " + TrimTimeText(durationUs)));
  playTime_->setText("0.0");
  // The time range works in whole seconds, from 0 to the new duration.
  range_->SetMaximum(DurationSeconds());
  range_->SetThumbs(0, DurationSeconds());
  ShowTimeRange();
  // One slider step per pixel, so a 440-pixel slider has the range 0 to 440.
  slider_->setRange(0, slider_->width());
  slider_->ClearSelection();
  slider_->Place(0);
  // The thumb is hidden when the duration is unknown or zero.
  slider_->SetThumbVisible(durationUs > 0);
  if (frameWidth > 0 && frameHeight > 0) SetFrameSize(frameWidth, frameHeight);
}

void TfrmWaterMark::SetFrameSize(int width, int height) {
  // Negative sizes become 0.
  frameWidth_ = std::max(width, 0);
  frameHeight_ = std::max(height, 0);
  // The position sliders now span frame pixels, replacing the 0 to 100 set by StartValues.
  horizontal_->setRange(0, frameWidth_);
  vertical_->setRange(0, frameHeight_);
  view_->SetFrameSize(frameWidth_, frameHeight_);
}

void TfrmWaterMark::ShowPlayButtons(bool playing) {
  play_->setEnabled(!playing);
  pause_->setEnabled(playing);
}

void TfrmWaterMark::Play() {
  player_.Resume();
  ShowPlayButtons(true);
  // Re-enables the slider, which OnEnd turns off.
  slider_->setEnabled(true);
}

void TfrmWaterMark::Pause() {
  player_.Pause();
  ShowPlayButtons(false);
}

// At the end the file rests at its start, paused, the slider off until Play.
void TfrmWaterMark::OnEnd() {
  slider_->Place(0);
  // It seeks to the start, then pauses, so the file rests there until Play.
  player_.SeekTo(kSeekExact, false, 0);
  player_.Pause();
  ShowPlayButtons(false);
  slider_->ClearSelection();
  slider_->setEnabled(false);
}

void TfrmWaterMark::ResetEffects() {
  const std::array<int, 4> neutral = {kNeutralBrightness, kNeutralContrast, kNeutralSaturation, kNeutralExposure};
  for (size_t i = 0; i < neutral.size(); ++i) effectSliders_[i]->setValue(neutral[i]);
  processText_->setChecked(false);
  processImage_->setChecked(false);
}

void TfrmWaterMark::Accept() {
  // The text is already stored by the textEdited handler; hiding only removes the field.
  HideInPlaceEditor();
  record_.Watermarks = editor_.Watermarks();
  // Indices follow kEffects: brightness, contrast, saturation, exposure.
  record_.Brightness = effectSliders_[0]->value();
  record_.Contrast = effectSliders_[1]->value();
  record_.Saturation = effectSliders_[2]->value();
  record_.Exposure = effectSliders_[3]->value();
  record_.ProcessText = processText_->isChecked();
  record_.ProcessImage = processImage_->isChecked();
  accept();
}

void TfrmWaterMark::done(int result) {
  // The hook goes off before the stop, so no further frames reach the view; done runs for both OK
  // and Cancel.
  player_.SetHook(false);
  player_.Stop(true);
  QDialog::done(result);
}

}  // namespace quillon
