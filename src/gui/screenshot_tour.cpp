#include "gui/screenshot_tour.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/files_at_once.h"
#include "app/settings.h"
#include "gui/crop_window.h"
#include "gui/file_info_window.h"
#include "gui/files_view.h"
#include "gui/folder_chooser.h"
#include "formats/format_list.h"
#include "formats/profile_store.h"
#include "gui/format_picker.h"
#include "gui/format_settings_window.h"
#include "gui/main_window.h"
#include "gui/output_group.h"
#include "gui/preference_window.h"
#include "gui/preview_pane.h"
#include "gui/progress_window.h"
#include "gui/skins.h"
#include "gui/trim_window.h"
#include "gui/watermark_window.h"
#include "platform/bmp_file.h"
#include "platform/paths.h"

namespace quillon {

namespace {

class TTour {
public:
  TTour(TfrmMain& window, const std::string& folder) : window_(window), folder_(QString::fromStdString(folder)) {
    QDir().mkpath(folder_);
  }

  void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }

  // Each step after the last one's events have settled, so every window is drawn.
  void Next() {
    if (next_ >= steps_.size()) {
      QApplication::quit();
      return;
    }
    const size_t step = next_++;
    QTimer::singleShot(400, &window_, [this, step] { steps_[step](); });
  }

  // The screen as the display shows it, cut to the window.
  void Shoot(const QWidget& shown, const char* name) {
    QApplication::processEvents();
    QScreen* screen = shown.screen();
    const QRect area = shown.frameGeometry();
    const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = QDir(folder_).filePath(name);
    if (!picture.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
  }

  TfrmMain& window_;
  QString folder_;
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};

// Waits for the summary of the batch that has ended, shoots it (with a name), and closes the window.
void ShootSummaryWhenDone(TTour& tour, const char* name, int triesLeft) {
  TfrmProgress* progress = tour.window_.ProgressWindow();
  if (!progress->isVisible() || progress->SummaryText().isEmpty()) {
    if (triesLeft > 0) {
      QTimer::singleShot(250, progress, [&tour, name, triesLeft] { ShootSummaryWhenDone(tour, name, triesLeft - 1); });
    }
    return;
  }
  QTimer::singleShot(400, progress, [&tour, progress, name] {
    if (name) tour.Shoot(*progress, name);
    progress->findChild<QPushButton*>("btnCancel")->click();
  });
}

// The boxes a batch may show while the tour waits (a file that has gone, a folder nothing can
// open on a bare display): each closed after a moment, for as long as the tour polls.
void CloseBoxesWhenShown(int triesLeft) {
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
    if (!box->property("tourClosing").toBool()) {
      box->setProperty("tourClosing", true);
      QTimer::singleShot(600, box, [box] { box->accept(); });
    }
  }
  if (triesLeft > 0) QTimer::singleShot(100, [triesLeft] { CloseBoxesWhenShown(triesLeft - 1); });
}

// Checks only the given row of the list, through the Edit menu.
void CheckOnly(TfrmMain& window, int row) {
  window.findChild<QAction*>("mnuUncheckAll")->trigger();
  window.List().Select(row);
  window.FilesView()->ShowSelection();
  window.findChild<QAction*>("mnuCheck")->trigger();
}

// Waits until the progress window shows a task under way with a picture, shoots it, cancels.
void ShootProgressWhenBusy(TTour& tour, int triesLeft, const char* name = "progress.png") {
  TfrmProgress* progress = tour.window_.ProgressWindow();
  const auto* percent = progress->findChild<QLabel*>("lblTime");
  const bool busy =
      progress->isVisible() && percent && !percent->text().isEmpty() &&
      progress->findChild<QLabel*>("imgPreview")->pixmap().toImage().pixel(186, 105) != qRgb(166, 202, 240);
  if (!busy && triesLeft > 0) {
    QTimer::singleShot(250, progress, [&tour, triesLeft, name] { ShootProgressWhenBusy(tour, triesLeft - 1, name); });
    return;
  }
  if (progress->isVisible()) {
    // A moment more, so the bar and the texts have moved on from the first report.
    QTimer::singleShot(700, progress, [&tour, progress, name] {
      tour.Shoot(*progress, name);
      progress->findChild<QPushButton*>("btnCancel")->click();
      ShootSummaryWhenDone(tour, nullptr, 40);
    });
  }
}

// Types a text into a field as keys do, so the field reports it as the user's edit.
void Type(QWidget* field, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
  }
}

template <typename T>
T* Child(const QWidget& window, const char* name) {
  T* child = window.findChild<T*>(name);
  if (!child) std::fprintf(stderr, "no %s\n", name);
  return child;
}

void Press(const QWidget& window, const char* name) {
  if (auto* button = Child<QAbstractButton>(window, name)) button->click();
}

// A picture watermark for the tour: a framed badge in two colours.
std::string WriteBadge() {
  TBitmap24 badge;
  badge.SetSize(72, 40);
  badge.Fill(RgbColor(250, 200, 30));
  badge.FillRect({4, 4, 68, 36}, RgbColor(200, 40, 60));
  badge.FillRect({14, 14, 58, 26}, RgbColor(255, 255, 255));
  const std::string path = QDir::temp().filePath("quillon-tour-badge.bmp").toStdString();
  WriteBmpFile(path, badge);
  return path;
}

}  // namespace

void StartScreenshotTour(TfrmMain& window, const std::string& folder) {
  auto* tour = new TTour(window, folder);
  QObject::connect(&window, &QObject::destroyed, [tour] { delete tour; });
  const TWindowContext& context = window.Context();
  const int startSkin = CurrentSkin();

  // The first file playing in the preview, held on a picture.
  tour->Add([tour] {
    tour->window_.PlayPreview();
    QTimer::singleShot(1500, &tour->window_, [tour] {
      tour->window_.Preview()->Pause();
      tour->Next();
    });
  });
  tour->Add([tour] {
    tour->Shoot(tour->window_, "main-window.png");
    tour->Next();
  });
  tour->Add([tour] {
    tour->window_.Output()->Picker()->OpenList();
    tour->Next();
  });
  tour->Add([tour] {
    tour->Shoot(tour->window_, "format-picker.png");
    tour->window_.Output()->Picker()->CloseList();
    tour->Next();
  });
  // The four groups of the list, the DVD-era one closed so that the others are in sight.
  tour->Add([tour, &context] {
    IniFile settings = context.Settings();
    for (int group = 0; group < 4; ++group) WriteGroupCollapsed(settings, group, group == 0);
    tour->window_.Output()->Picker()->Fill();
    tour->window_.Output()->Picker()->OpenList();
    tour->Next();
  });
  tour->Add([tour] {
    tour->Shoot(tour->window_, "format-groups.png");
    tour->window_.Output()->Picker()->CloseList();
    tour->Next();
  });
  for (int skin = 0; skin < kSkinCount; ++skin) {
    tour->Add([tour, skin] {
      ApplySkin(skin);
      tour->Next();
    });
    tour->Add([tour, skin] {
      const QString caption = QString(SkinCaptions()[static_cast<size_t>(skin)]).toLower().replace(' ', '-');
      tour->Shoot(tour->window_, qPrintable(QString("skin-%1-%2.png").arg(skin).arg(caption)));
      tour->Next();
    });
  }
  // Dialogs run modally: each is shot and closed by a timer running inside its own loop.
  const auto modal = [tour](const char* name, std::function<QDialog*()> find, std::function<void()> open) {
    tour->Add([tour, name, find, open] {
      QTimer::singleShot(600, &tour->window_, [tour, name, find] {
        if (QDialog* dialog = find()) {
          tour->Shoot(*dialog, name);
          dialog->reject();
        }
      });
      open();
      tour->Next();
    });
  };
  modal(
      "preference.png", [tour] { return static_cast<QDialog*>(tour->window_.PreferenceWindow()); },
      [tour, startSkin] {
        ApplySkin(startSkin);
        tour->window_.ShowPreferences();
      });
  modal(
      "format-settings.png", [tour] { return static_cast<QDialog*>(tour->window_.SettingsWindow()); },
      [tour] { tour->window_.ShowFormatSettings(); });
  // The same window for a format of today, with its rate control; the stored pick comes back after.
  auto picked = std::make_shared<std::pair<std::string, std::string>>();
  modal(
      "format-settings-modern.png", [tour] { return static_cast<QDialog*>(tour->window_.SettingsWindow()); },
      [tour, picked, &context] {
        IniFile settings = context.Settings();
        *picked = {settings.ReadString(kSelectedFormatSection, kFormatCodeKey, ""),
                   settings.ReadString(kSelectedFormatSection, kFormatNameKey, "")};
        settings.WriteString(kSelectedFormatSection, kFormatCodeKey, "103");
        settings.WriteString(kSelectedFormatSection, kFormatNameKey, FindFormatByCode(103)->DisplayName);
        tour->window_.ShowFormatSettings();
      });
  tour->Add([tour, picked, &context] {
    IniFile settings = context.Settings();
    settings.WriteString(kSelectedFormatSection, kFormatCodeKey, picked->first);
    settings.WriteString(kSelectedFormatSection, kFormatNameKey, picked->second);
    tour->Next();
  });
  modal(
      "file-information.png", [tour] { return static_cast<QDialog*>(tour->window_.FileInfoWindow()); },
      [tour] {
        tour->window_.List().Select(0);
        tour->window_.ShowFileInfo();
      });
  auto chooser = std::make_shared<std::unique_ptr<TfmDirectory>>();
  modal(
      "folder-chooser.png", [chooser] { return static_cast<QDialog*>(chooser->get()); },
      [chooser, &context] {
        *chooser = std::make_unique<TfmDirectory>(context.Prompt);
        (*chooser)->ChooseFolder(DefaultFolder());
      });
  // The editing windows on real content, each set up, shot and cancelled inside its own loop.
  tour->Add([tour] {
    QTimer::singleShot(800, &tour->window_, [tour] {
      auto* crop = qobject_cast<TfrmCrop*>(tour->window_.EditingWindow());
      if (!crop) return;
      const struct {
        const char* Name;
        int Value;
      } margins[] = {{"spedUp", 24}, {"spedLeft", 40}, {"spedDown", 18}, {"spedRight", 52}};
      for (const auto& margin : margins) {
        if (auto* spin = Child<QSpinBox>(*crop, margin.Name)) spin->setValue(margin.Value);
      }
      QTimer::singleShot(1500, crop, [tour, crop] {
        tour->Shoot(*crop, "crop.png");
        crop->reject();
      });
    });
    tour->window_.List().Select(1);
    tour->window_.OpenCropWindow();
    tour->Next();
  });
  tour->Add([tour] {
    QTimer::singleShot(800, &tour->window_, [tour] {
      TfrmTrim* trim = tour->window_.TrimWindow();
      if (!trim) return;
      Press(*trim, "imgbtnPause");
      trim->Player().SeekTo(kSeekExact, true, 9000000);
      Press(*trim, "btnSetStart");
      trim->Player().SeekTo(kSeekExact, true, 27500000);
      Press(*trim, "btnSetEnd");
      trim->Player().SeekTo(kSeekExact, true, 16000000);
      QTimer::singleShot(600, trim, [tour, trim] {
        tour->Shoot(*trim, "trim.png");
        trim->reject();
      });
    });
    tour->window_.List().Select(0);
    tour->window_.OpenTrimWindow();
    tour->Next();
  });
  tour->Add([tour] {
    // A picture stored on the row; two texts added in the window.
    TlvFilesRecord record = tour->window_.List().RecordCopy(2);
    TWmRec badge;
    badge.Kind = wkImage;
    badge.ImageFile = WriteBadge();
    badge.ImageLeft = 236;
    badge.ImageTop = 12;
    badge.ImageWidth = 72;
    badge.ImageHeight = 40;
    badge.ImageOpacity = 220;
    badge.EndTime = 6;
    record.Watermarks = {badge};
    tour->window_.List().CommitRecord(2, record);
    QTimer::singleShot(800, &tour->window_, [tour] {
      auto* effects = qobject_cast<TfrmWaterMark*>(tour->window_.EditingWindow());
      if (!effects) return;
      const auto addText = [effects](const QString& text, int left, int top) {
        Press(*effects, "btnAddText");
        if (auto* field = Child<QLineEdit>(*effects, "edtInPlace")) {
          field->selectAll();
          Type(field, text);
        }
        Child<QSlider>(*effects, "trcHorizontal")->setValue(left);
        Child<QSlider>(*effects, "trcVertical")->setValue(top);
      };
      Child<QSlider>(*effects, "trcTransparence")->setValue(200);
      addText("Garden walk", 12, 150);
      // The text controls change the current line: the second text once it is added.
      addText("June 2026", 12, 200);
      Press(*effects, "rbTransparence");
      const auto choose = [effects](const char* name, int item) {
        auto* box = Child<QComboBox>(*effects, name);
        box->setCurrentIndex(item);
        emit box->activated(item);  // as the user's choice
      };
      choose("cmbFontColor", 11);  // yellow
      choose("cmbFontSize", 13);   // 20
      Press(*effects, "ckBold");
      QTimer::singleShot(1200, effects, [tour, effects] {
        tour->Shoot(*effects, "watermark.png");
        Child<QTabWidget>(*effects, "pcMain")->setCurrentIndex(1);
        Child<QSlider>(*effects, "trcBrightness")->setValue(310);
        Child<QSlider>(*effects, "trcContrast")->setValue(40);
        Child<QSlider>(*effects, "trcSaturation")->setValue(460);
        QTimer::singleShot(1500, effects, [tour, effects] {
          tour->Shoot(*effects, "watermark-effect.png");
          effects->reject();
        });
      });
    });
    tour->window_.List().Select(2);
    tour->window_.OpenEffectsWindow();
    tour->Next();
  });
  // A mixed batch: the second file converts while the third has gone before the start; then the
  // first is stopped half converted. Each row says what became of it.
  tour->Add([tour] {
    TfrmMain& main = tour->window_;
    CheckOnly(main, 1);
    main.List().Select(2);
    main.findChild<QAction*>("mnuCheck")->trigger();
    const std::string gone = main.List().Row(2).Caption;
    std::error_code ignored;
    std::filesystem::rename(gone, gone + ".gone", ignored);
    QTimer::singleShot(200, [] { CloseBoxesWhenShown(900); });
    QTimer::singleShot(500, main.ProgressWindow(), [tour] { ShootSummaryWhenDone(*tour, "progress-summary.png", 240); });
    main.StartBatch();
    std::filesystem::rename(gone + ".gone", gone, ignored);
    tour->Next();
  });
  tour->Add([tour] {
    CheckOnly(tour->window_, 0);
    QTimer::singleShot(300, tour->window_.ProgressWindow(), [tour] { ShootProgressWhenBusy(*tour, 120); });
    tour->window_.StartBatch();
    tour->Next();
  });
  tour->Add([tour] {
    tour->window_.List().Select(1);
    tour->window_.FilesView()->ShowSelection();
    tour->Shoot(tour->window_, "main-after-batch.png");
    tour->Next();
  });
  // Two files at once, the second chosen for the preview.
  tour->Add([tour, &context] {
    IniFile settings = context.Settings();
    settings.WriteInteger(kSettingsSection, kFilesAtOnceKey, 2);
    tour->window_.findChild<QAction*>("mnuUncheckAll")->trigger();
    for (int row : {0, 1}) {
      tour->window_.List().Select(row);
      tour->window_.findChild<QAction*>("mnuCheck")->trigger();
    }
    TfrmProgress* progress = tour->window_.ProgressWindow();
    QTimer::singleShot(400, progress, [progress] {
      if (auto* second = progress->findChild<QAbstractButton*>("rbPreview2")) second->click();
    });
    QTimer::singleShot(300, progress, [tour] { ShootProgressWhenBusy(*tour, 120, "progress-two-at-once.png"); });
    tour->window_.StartBatch();
    settings.WriteInteger(kSettingsSection, kFilesAtOnceKey, 0);
    tour->Next();
  });

  QTimer::singleShot(1500, &window, [tour] { tour->Next(); });
}

}  // namespace quillon
