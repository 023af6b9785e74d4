#include "gui/screenshot_tour.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "gui/file_info_window.h"
#include "gui/folder_chooser.h"
#include "gui/format_picker.h"
#include "gui/format_settings_window.h"
#include "gui/main_window.h"
#include "gui/output_group.h"
#include "gui/preference_window.h"
#include "gui/preview_pane.h"
#include "gui/progress_window.h"
#include "gui/skins.h"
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

// Waits until the progress window shows a task under way with a picture, shoots it, cancels.
void ShootProgressWhenBusy(TTour& tour, int triesLeft) {
  TfrmProgress* progress = tour.window_.ProgressWindow();
  const auto* percent = progress->findChild<QLabel*>("lblTime");
  const bool busy =
      progress->isVisible() && percent && !percent->text().isEmpty() &&
      progress->findChild<QLabel*>("imgPreview")->pixmap().toImage().pixel(186, 105) != qRgb(166, 202, 240);
  if (!busy && triesLeft > 0) {
    QTimer::singleShot(250, progress, [&tour, triesLeft] { ShootProgressWhenBusy(tour, triesLeft - 1); });
    return;
  }
  if (progress->isVisible()) {
    // A moment more, so the bar and the texts have moved on from the first report.
    QTimer::singleShot(700, progress, [&tour, progress] {
      tour.Shoot(*progress, "progress.png");
      progress->findChild<QPushButton*>("btnCancel")->click();
    });
  }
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
  tour->Add([tour] {
    QTimer::singleShot(300, tour->window_.ProgressWindow(), [tour] { ShootProgressWhenBusy(*tour, 120); });
    tour->window_.StartBatch();
    tour->Next();
  });
  tour->Add([tour] { tour->Next(); });

  QTimer::singleShot(1500, &window, [tour] { tour->Next(); });
}

}  // namespace quillon
