/*
 * Lets the user pick a start and an end within a file while it plays. Prepare opens the file in
 * the player and loads the row's range into a TTrimRange. Player callbacks keep the time label and
 * the slider thumb in step, and Set Start, Set End and Reset change the range and redraw it as the
 * slider's selection. Edit runs Prepare and the modal loop, then, on OK with a playable file,
 * Store, which writes the committed range back into the record. Every way of closing passes
 * through done, which stops playback.
 */
#include "gui/trim_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/captions.h"
#include "app/job_builder.h"
#include "engine/probe.h"
#include "gui/application.h"
#include "gui/controls.h"
#include "gui/position_slider.h"
#include "gui/video_panel.h"
#include "platform/paths.h"

namespace quillon {

namespace {

// Fixed window and panel sizes; the slider takes the panel's width, so its range runs from 0 to
// 564.
constexpr int kWidth = 598;
constexpr int kHeight = 460;
constexpr int kPanelWidth = 564;
constexpr int kPanelHeight = 275;
// After a release the thumb is left alone this long, so a report from before the seek cannot
// pull it back.
constexpr int kSeekSettleMs = 300;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The controls must exist before WirePlayer, because its callbacks touch them.
TfrmTrim::TfrmTrim(const TWindowContext& context, QWidget* parent)
    : QDialog(parent), context_(context), panel_(new TVideoPanel(this)) {
  setObjectName("frmTrim");
  setWindowTitle("Trim");
  setFixedSize(kWidth, kHeight);
  BuildControls();
  WirePlayer();
}

// Stops playback while the panel and labels that its callbacks reach still exist.
TfrmTrim::~TfrmTrim() { player_.Stop(true); }

void TfrmTrim::BuildControls() {
  panel_->setObjectName("panPreview");
  panel_->setFixedSize(kPanelWidth, kPanelHeight);
  slider_ = new TPositionSlider(this);
  slider_->setFixedWidth(kPanelWidth);
  timeLabel_ = new QLabel(this);
  timeLabel_->setObjectName("lblTime");
  durationLabel_ = new QLabel(this);
  durationLabel_->setObjectName("lblDuration");
  durationLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  keyFrameLabel_ = new QLabel(this);
  keyFrameLabel_->setObjectName("lblKeyFrame");
  keyFrameLabel_->setWordWrap(true);
  auto* setStart = NamedButton("<- &Set Start", "btnSetStart", this);
  auto* setEnd = NamedButton("Set &End ->", "btnSetEnd", this);
  start_ = new QLineEdit(this);
  start_->setObjectName("edtStart");
  end_ = new QLineEdit(this);
  end_->setObjectName("edtEnd");
  for (QLineEdit* field : {start_, end_}) {
    field->setReadOnly(true);
    field->setFixedWidth(110);
  }
  play_ = ImageButton(PlayIcon(*this), "play", "imgbtnPlay", this);
  pause_ = ImageButton(PauseIcon(*this), "pause", "imgbtnPause", this);
  auto* reset = NamedButton("&Reset", "btnReset", this);
  auto* ok = NamedButton("Ok", "btnOk", this);
  auto* cancel = NamedButton("Cancel", "btnCancel", this);
  ok->setDefault(true);

  auto* times = new QHBoxLayout;
  times->addWidget(timeLabel_);
  times->addStretch();
  times->addWidget(durationLabel_);
  auto* range = new QHBoxLayout;
  range->addWidget(setStart);
  range->addWidget(start_);
  range->addStretch();
  range->addWidget(setEnd);
  range->addWidget(end_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(play_);
  buttons->addWidget(pause_);
  buttons->addStretch();
  buttons->addWidget(ApplyToAllBox(this));
  buttons->addWidget(reset);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel_, 0, Qt::AlignHCenter);
  layout->addWidget(slider_, 0, Qt::AlignHCenter);
  layout->addLayout(times);
  layout->addLayout(range);
  layout->addWidget(keyFrameLabel_);
  layout->addStretch();
  layout->addLayout(buttons);

  connect(setStart, &QPushButton::clicked, this, Guarded([this] { SetStart(); }));
  connect(setEnd, &QPushButton::clicked, this, Guarded([this] { SetEnd(); }));
  connect(reset, &QPushButton::clicked, this, Guarded([this] { Reset(); }));
  connect(play_, &QToolButton::clicked, this, Guarded([this] { Play(); }));
  connect(pause_, &QToolButton::clicked, this, Guarded([this] { Pause(); }));
  // A release seeks at once but leaves the slider dragging for kSeekSettleMs, so OnPosition cannot
  // pull the thumb back. The timer is tied to the slider, so it lapses if the slider goes.
  connect(slider_, &TPositionSlider::Released, this, [this](int value) {
    Seek(value);
    QTimer::singleShot(kSeekSettleMs, slider_, [this] { slider_->EndDragging(); });
  });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmTrim::WirePlayer() {
  // Reports the panel's size as the picture size and resets the range, fields and slider for the
  // new duration.
  player_.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int, int, int& screenWidth, int& screenHeight) {
    screenWidth = panel_->width();
    screenHeight = panel_->height();
    range_.Opened(duration);
    start_->setText("0");
    end_->setText("0");
    durationLabel_->setText(Text("Duration:    " + TrimTimeText(duration)));
    timeLabel_->setText("0.0");
    // One slider step per pixel of its width.
    slider_->setRange(0, slider_->width());
    slider_->ClearSelection();
    slider_->Place(0);
    // A zero duration hides the thumb, since there is nothing to seek in.
    slider_->SetThumbVisible(duration > 0);
  };
  player_.OnPosition = [this](TCustomPlayer*, int64_t position) {
    timeLabel_->setText(Text("Time:    " + TrimTimeText(position)));
    // The thumb follows playback except while the user holds it or the settle delay after a
    // release is running.
    if (!slider_->Dragging()) slider_->Place(SliderPositionOf(position, slider_->maximum(), range_.DurationUs()));
  };
  player_.OnState = [this](TCustomPlayer*, TPlayState state) {
    if (state == psEnd) OnEnd();
  };
}

// Clears every field and the range first, so a file that fails to open shows nothing of the
// previous one.
void TfrmTrim::Prepare(const std::string& sourceFile, const TlvFilesRecord& record) {
  timeLabel_->clear();
  durationLabel_->clear();
  start_->clear();
  end_->clear();
  keyFrameLabel_->clear();
  sourceFile_ = sourceFile;
  range_.Opened(0);
  shownLengthUs_.reset();
  slider_->ClearSelection();
  slider_->Place(0);
  panel_->Clear();
  // The libraries are loaded once and reused by later calls.
  const bool loaded = player_.LibrariesLoaded() || player_.LoadLibraries(LibraryFolderPath());
  opened_ = loaded && player_.OpenMedia(sourceFile, &panel_->Surface());
  // After a successful open, Play is off and Pause on, as for running playback; with no file,
  // Pause and the slider are off too.
  play_->setEnabled(false);
  pause_->setEnabled(opened_);
  slider_->setEnabled(opened_);
  setWindowTitle(Text(TrimWindowCaption(sourceFile)));
  if (!opened_) {
    // OK leaves the row as it was; say so rather than show an empty range.
    durationLabel_->setText("This file cannot be played: the trim is left as it was.");
    return;
  }
  // The range is loaded only for an opened file, and only after the reset above.
  range_.Load(record);
  ShowRange();
}

bool TfrmTrim::Edit(const std::string& sourceFile, TlvFilesRecord& record) {
  Prepare(sourceFile, record);
  // Cancel, closing the window or an unplayable file all return false and leave record untouched.
  if (exec() != QDialog::Accepted || !opened_) return false;
  Store(record);
  return true;
}

void TfrmTrim::Store(TlvFilesRecord& record) {
  // Does nothing for an unopened file. Otherwise it writes the committed start and length and
  // keeps the length to show, which ShownLengthUs returns until the next OK.
  if (!opened_) return;
  const TTrimCommit commit = range_.Commit();
  record.TrimStart = commit.TrimStart;
  record.TrimLength = commit.TrimLength;
  shownLengthUs_ = commit.ShownLengthUs;
}

void TfrmTrim::ShowRange() {
  ShowKeyFrameNote();
  start_->setText(Text(TrimTimeText(range_.StartUs())));
  end_->setText(Text(TrimTimeText(range_.EndUs())));
  // The field texts and the selection ends both come from the range, so they cannot disagree.
  const int maximum = slider_->maximum();
  slider_->SetSelection(SliderPositionOf(range_.StartUs(), maximum, range_.DurationUs()),
                        SliderPositionOf(range_.EndUs(), maximum, range_.DurationUs()));
}

// The position taken is the one the player last reported: after a seek, the picture shown.
void TfrmTrim::SetStart() {
  // A rejected position leaves the range, the field and the selection as they were.
  if (!range_.SetStart(player_.CurrentPosition())) return;
  ShowKeyFrameNote();
  start_->setText(Text(TrimTimeText(range_.StartUs())));
  // The selection keeps its current end, or the slider's far end when there is none.
  slider_->SetSelection(SliderPositionOf(range_.StartUs(), slider_->maximum(), range_.DurationUs()),
                        slider_->HasSelection() ? slider_->SelectionTo() : slider_->maximum());
}

// As SetStart, but the selection keeps its start, or 0. No key-frame note is needed, since the
// note depends only on the start.
void TfrmTrim::SetEnd() {
  if (!range_.SetEnd(player_.CurrentPosition())) return;
  end_->setText(Text(TrimTimeText(range_.EndUs())));
  slider_->SetSelection(slider_->HasSelection() ? slider_->SelectionFrom() : 0,
                        SliderPositionOf(range_.EndUs(), slider_->maximum(), range_.DurationUs()));
}

// Back to the whole file: the range resets and the selection spans the full slider.
void TfrmTrim::Reset() {
  range_.Reset();
  keyFrameLabel_->clear();
  start_->setText("00:00:00");
  end_->setText(Text(TrimTimeText(range_.DurationUs())));
  slider_->SetSelection(0, slider_->maximum());
}

// Re-enables the slider, which OnEnd turned off.
void TfrmTrim::Play() {
  player_.Resume();
  play_->setEnabled(false);
  pause_->setEnabled(true);
  slider_->setEnabled(true);
}

void TfrmTrim::Pause() {
  player_.Pause();
  pause_->setEnabled(false);
  play_->setEnabled(true);
}

// The end: the file rests at its start, paused, the slider off until Play.
void TfrmTrim::OnEnd() {
  // The thumb goes home before the exact seek to 0, so it does not wait for a position report.
  slider_->Place(0);
  player_.SeekTo(kSeekExact, false, 0);
  player_.Pause();
  play_->setEnabled(true);
  pause_->setEnabled(false);
  slider_->ClearSelection();
  slider_->setEnabled(false);
  timeLabel_->setText("00:00:00");
  durationLabel_->setText("00:00:00");
}

// The slider value is turned into a time over the file's duration and sought exactly.
void TfrmTrim::Seek(int sliderValue) {
  player_.SeekTo(kSeekExact, false, TimeAtSlider(sliderValue, slider_->maximum(), range_.DurationUs()));
}

// OK, Cancel and closing the window all end here, so playback stops however the window goes.
void TfrmTrim::done(int result) {
  player_.Stop(false);
  QDialog::done(result);
}

// A copy keeps the source's packets, so it starts at the key frame at or before the start chosen;
// the batch moves the start there, and the window says so before OK rather than after the batch.
void TfrmTrim::ShowKeyFrameNote() {
  keyFrameLabel_->clear();
  const int64_t start = range_.StartUs();
  // No note when not copying, when no file is open or when the start is at 0; a file the probe
  // cannot read gives no note either.
  if (!copying_ || !opened_ || start <= 0) return;
  // The file is probed afresh on each call, which comes from ShowRange and SetStart.
  TAVProbe probe;
  if (!probe.LoadFile(sourceFile_)) return;
  const int64_t keyFrame = probe.KeyFrameAtOrBefore(start);
  // Shown only when a key frame lies strictly before the start; a start that falls on a key frame
  // needs no note.
  if (keyFrame >= 0 && keyFrame < start) keyFrameLabel_->setText(Text(KeyFrameStartNote(keyFrame, start)));
}

}  // namespace quillon
