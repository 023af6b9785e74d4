/*
 * Builds a fixed-size, read-only dialog showing a file's name, duration, video details and audio
 * details, and fills it from the texts FileInfoTexts derives from a list row. Exec probes the
 * row's file again first. If that fails, Exec shows the reason through the context's prompt
 * instead of opening the window. ShowRow only fills the fields and does not open anything.
 */
#include "gui/file_info_window.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace quillon {

TfrmFileInfo::TfrmFileInfo(const TWindowContext& context, QWidget* parent) : QDialog(parent), context_(context) {
  setObjectName("frmFileInfo");
  setWindowTitle("File infomation");
  setFixedSize(420, 460);
  BuildControls();
}

// Each field is a read-only line edit owned by the dialog, so its text can be selected and copied
// but not edited.
QLineEdit* TfrmFileInfo::AddField(QFormLayout* rows, const char* caption, const char* name) {
  auto* field = new QLineEdit(this);
  field->setObjectName(name);
  field->setReadOnly(true);
  rows->addRow(caption, field);
  return field;
}

void TfrmFileInfo::BuildControls() {
  auto* fileRows = new QFormLayout;
  sourceName_ = new QLabel(this);
  sourceName_->setObjectName("lblSourceName");
  sourceName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fileLength_ = new QLabel(this);
  fileLength_->setObjectName("lblFileLength");
  fileRows->addRow("File Name:", sourceName_);
  fileRows->addRow("Duration:", fileLength_);

  auto* video = new QGroupBox("Video ", this);
  video->setObjectName("grpVideo");
  auto* videoRows = new QFormLayout(video);
  format_ = AddField(videoRows, "Format:", "edtFormat");
  resolution_ = AddField(videoRows, "Resloution:", "edtResloution");
  bitRate_ = AddField(videoRows, "Bit Rate:", "edtBitRate");
  frameRate_ = AddField(videoRows, "Frame Rate:", "edtFrameRate");
  totalFrame_ = AddField(videoRows, "Total Frame:", "edtTotalFrame");

  auto* audio = new QGroupBox("Audio", this);
  audio->setObjectName("grpAudio");
  auto* audioRows = new QFormLayout(audio);
  audioFormat_ = AddField(audioRows, "Format:", "edtAudioForamt");
  audioBitRate_ = AddField(audioRows, "Bit Rate:", "edtAudioBitRate");
  sampleRate_ = AddField(audioRows, "Sample Rate:", "edtSampleRate");
  channel_ = AddField(audioRows, "Channel:", "edtChannel");

  // The two groups' fields line up.
  for (QFormLayout* rows : {fileRows, videoRows, audioRows}) {
    rows->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows->setHorizontalSpacing(12);
  }
  // Every label in all three forms takes the widest label's width, so the field column starts at
  // the same x in the file rows and in both groups. The alignment set above only lines labels up
  // within a single form.
  std::vector<QWidget*> labels;
  for (QFormLayout* rows : {fileRows, videoRows, audioRows}) {
    for (int i = 0; i < rows->rowCount(); ++i) {
      if (QLayoutItem* label = rows->itemAt(i, QFormLayout::LabelRole)) labels.push_back(label->widget());
    }
  }
  int labelWidth = 0;
  for (QWidget* label : labels) labelWidth = std::max(labelWidth, label->sizeHint().width());
  for (QWidget* label : labels) label->setFixedWidth(labelWidth);

  auto* ok = new QPushButton("&Ok", this);
  ok->setObjectName("btn1");
  ok->setDefault(true);
  // As the default button with the focus, Ok is what Enter triggers when the dialog opens.
  ok->setFocus();
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 12);
  layout->addLayout(fileRows);
  layout->addWidget(video);
  layout->addWidget(audio);
  layout->addStretch();
  layout->addLayout(buttons);
}

void TfrmFileInfo::ShowRow(const TListRow& row) {
  Show(FileInfoTexts(row));
  // The row's full caption is also available as the source label's tooltip.
  sourceName_->setToolTip(QString::fromStdString(row.Caption));
}

void TfrmFileInfo::Exec(TListRow& row) {
  std::string problem;
  // ProbeRowAgain takes the row by non-const reference and fills problem on failure. The window
  // opens only on success, so Exec never shows details from before the probe.
  if (!ProbeRowAgain(row, problem)) {
    context_.Prompt.Message("", problem, TMessageIcon::Warning);
    return;
  }
  ShowRow(row);
  // exec blocks in a local event loop until Ok accepts or the window is closed.
  exec();
}

void TfrmFileInfo::Show(const TFileInfoTexts& info) {
  // A generic lambda, because the controls are QLabels and QLineEdits, and each has setText taking
  // a QString.
  const auto set = [](auto* control, const std::string& text) { control->setText(QString::fromStdString(text)); };
  set(sourceName_, info.SourceName);
  set(fileLength_, info.FileLength);
  set(format_, info.Format);
  set(resolution_, info.Resolution);
  set(bitRate_, info.BitRate);
  set(frameRate_, info.FrameRate);
  set(totalFrame_, info.TotalFrame);
  set(audioFormat_, info.AudioFormat);
  set(audioBitRate_, info.AudioBitRate);
  set(sampleRate_, info.SampleRate);
  set(channel_, info.Channel);
}

}  // namespace quillon
