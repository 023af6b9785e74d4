// The main window as a desktop window: resizable, its layout remembered, the list driven by keys.
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QTimer>

#include "gui/main_window_test_support.h"
#include "gui/trim_window.h"
#include "gui/video_panel.h"

namespace quillon {
namespace {

using test::MediaFixtures;

class MainWindowLayoutTest : public test::MainWindowTest {
protected:
  TFilesView* View() { return Find<TFilesView>(Window(), "lvFiles"); }
  QRect RowRect(int row) { return View()->visualRect(View()->model()->index(row, 1)); }
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
    // Apart enough not to make a double click of two clicks.
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, modifiers, RowRect(row).center(),
                      QApplication::doubleClickInterval() + 10);
  }
  std::vector<std::string> Captions() {
    std::vector<std::string> captions;
    for (int row = 0; row < Window().List().Count(); ++row) captions.push_back(Window().List().Row(row).Caption);
    return captions;
  }
};

// The extra width goes to the sources' names; the other columns keep theirs.
TEST_F(MainWindowLayoutTest, TheListAndThePreviewGrowWithTheWindow) {
  TfrmMain& window = Window();
  EXPECT_EQ(window.size(), QSize(760, 512));
  AddByButton({Media(MediaFixtures::Get().NtscVideo(), "a.avi")});
  QApplication::processEvents();
  const int source = View()->columnWidth(0);
  EXPECT_GE(source, ListColumns()[0].Width);
  const QSize list = View()->size();
  const QSize panel = Find<TVideoPanel>(window, "pan1")->size();
  EXPECT_GE(panel.width(), 220);
  EXPECT_GE(panel.height(), 181);
  window.resize(790, 580);
  QApplication::processEvents();
  EXPECT_GT(View()->width(), list.width());
  EXPECT_GT(View()->height(), list.height());
  EXPECT_GT(Find<TVideoPanel>(window, "pan1")->height(), panel.height());
  EXPECT_GT(View()->columnWidth(0), source);
  EXPECT_EQ(View()->columnWidth(1), ListColumns()[1].Width);
  EXPECT_EQ(View()->ColumnWidths()[0], ListColumns()[0].Width) << "what is stored is what the user set";
  // The designed size is the least.
  window.resize(500, 300);
  QApplication::processEvents();
  EXPECT_EQ(window.size(), QSize(760, 512));
}

TEST_F(MainWindowLayoutTest, AResizedWindowComesBackAtItsSize) {
  const std::string clip = Media(MediaFixtures::Get().NtscVideo(), "a.avi");
  QList<int> split;
  {
    TfrmMain& window = Window();
    AddByButton({clip});  // the list has columns only with rows
    window.resize(790, 570);
    QApplication::processEvents();
    View()->header()->resizeSection(0, 300);  // as a drag of the border does
    window.Splitter()->setSizes({400, window.Splitter()->width() - 400 - window.Splitter()->handleWidth()});
    split = window.Splitter()->sizes();
    window.close();
    window_.reset();
  }
  TfrmMain& window = Window();
  EXPECT_EQ(window.size(), QSize(790, 570));
  EXPECT_EQ(window.Splitter()->sizes(), split);
  AddByButton({clip});
  EXPECT_EQ(View()->columnWidth(0), 300);
  EXPECT_EQ(View()->columnWidth(1), 65);  // the designed width of a column left alone

  // Maximised comes back maximised, and its normal size is kept for when it is restored.
  window.showMaximized();
  QApplication::processEvents();
  window.close();
  window_.reset();
  EXPECT_TRUE(Settings().ReadBool("settings", "MainMaximized", false));
  EXPECT_EQ(Settings().ReadInteger("settings", "MainWidth", 0), 790);
  EXPECT_TRUE(Window().windowState() & Qt::WindowMaximized);
}

TEST_F(MainWindowLayoutTest, UnusableStoredLayoutGivesTheDesignedOne) {
  const char* stored[] = {
      "MainWidth=100\nMainHeight=50\n",
      "MainWidth=abc\nListColumnWidths=x,y\nMainSplitter=0,5\n",
      "MainWidth=800\nMainHeight=560\nMainLeft=-90000\nMainTop=-90000\n",  // a screen gone since
      "ListColumnWidths=3,99999\n",
  };
  for (const char* entries : stored) {
    WriteSettings(std::string("[settings]\n") + entries);
    TfrmMain window(Context());
    test::ShowActive(window);
    EXPECT_GE(window.width(), 760) << entries;
    EXPECT_TRUE(window.frameGeometry().intersects(window.screen()->availableGeometry())) << entries;
    auto* view = Find<TFilesView>(window, "lvFiles");
    EXPECT_EQ(view->ColumnWidths()[0], ListColumns()[0].Width) << entries;
    EXPECT_EQ(view->ColumnWidths()[1], ListColumns()[1].Width) << entries;
    EXPECT_GT(window.Splitter()->sizes().value(0), 0) << entries;
    window.close();
  }
}

TEST_F(MainWindowLayoutTest, KeysActOnTheSelectedRows) {
  const std::string fixture = MediaFixtures::Get().NtscVideo();
  const std::string a = Media(fixture, "a.avi"), b = Media(fixture, "b.avi"), c = Media(fixture, "c.avi"),
                    d = Media(fixture, "d.avi");
  TfrmMain& window = Window();
  EXPECT_EQ(Find<QAction>(window, "mnuAdd")->shortcut(), QKeySequence(QKeySequence::Open));
  EXPECT_EQ(Find<QAction>(window, "mnuRemove")->shortcut(), QKeySequence(QKeySequence::Delete));
  EXPECT_EQ(Find<QAction>(window, "mnuTrim")->shortcut(), QKeySequence(Qt::Key_F2));

  // Ctrl+O is the Add command.
  prompt_.FilesToAdd.push_back({a, b, c, d});
  QTest::keyClick(View(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(window.List().Count(), 4);

  View()->setFocus();
  ClickRow(1);
  ClickRow(3, Qt::ControlModifier);
  EXPECT_EQ(View()->SelectedRows(), (std::vector<int>{1, 3}));
  // Delete in the folder field edits the field, not the list.
  auto* folder = Find<QLineEdit>(window, "edDirectory");
  folder->setFocus();
  QTest::keyClick(folder, Qt::Key_Delete);
  EXPECT_EQ(window.List().Count(), 4);
  View()->setFocus();
  QTest::keyClick(View(), Qt::Key_Delete);
  EXPECT_EQ(Captions(), (std::vector<std::string>{a, c}));
  EXPECT_GE(window.List().Selected(), 0);

  // Ctrl+A picks every row, and Uncheck acts on them all.
  QTest::keyClick(View(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(View()->SelectedRows(), (std::vector<int>{0, 1}));
  Trigger("mnuUncheck");
  EXPECT_FALSE(window.List().Row(0).Checked || window.List().Row(1).Checked);
  EXPECT_EQ(View()->SelectedRows(), (std::vector<int>{0, 1}));  // the reload keeps the rows picked

  // Ctrl+click drops a row from several but never the last one picked.
  ClickRow(0, Qt::ControlModifier);
  EXPECT_EQ(View()->SelectedRows(), (std::vector<int>{1}));
  EXPECT_EQ(window.List().Selected(), 1);
  ClickRow(1, Qt::ControlModifier);
  EXPECT_EQ(View()->SelectedRows(), (std::vector<int>{1}));
  Trigger("mnuCheck");
  EXPECT_TRUE(window.List().Row(1).Checked);
  EXPECT_FALSE(window.List().Row(0).Checked);

  // Enter plays the row; F2 opens the trim window on it.
  QSignalSpy play(View(), &TFilesView::PlayRequested);
  QTest::keyClick(View(), Qt::Key_Return);
  EXPECT_EQ(play.count(), 1);
  bool trimmed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&trimmed] {
    if (auto* trim = qobject_cast<TfrmTrim*>(QApplication::activeModalWidget())) {
      trimmed = true;
      trim->reject();
    }
  });
  poll.start(20);
  QTest::keyClick(View(), Qt::Key_F2);
  EXPECT_TRUE(trimmed);
}

}  // namespace
// A path too long for the Source column keeps its file's name: the folders are cut first, the
// name only when it alone does not fit.
TEST(ElidedPathTest, TheFilesNameIsCutLast) {
  const QFontMetrics metrics(QApplication::font());
  const QString path = "/home/someone/Videos/2026 summer/holiday-by-the-sea.avi";
  const int name = metrics.horizontalAdvance("/holiday-by-the-sea.avi");
  EXPECT_EQ(ElidedPath(metrics, path, metrics.horizontalAdvance(path)), path);
  const int narrow = name + metrics.horizontalAdvance("/home\u2026");
  const QString folders = ElidedPath(metrics, path, narrow);
  EXPECT_TRUE(folders.startsWith("/") && folders.contains(QChar(0x2026)) && folders.endsWith("/holiday-by-the-sea.avi"))
      << folders.toStdString();
  EXPECT_LE(metrics.horizontalAdvance(folders), narrow);
  const QString named = ElidedPath(metrics, path, name / 2);
  EXPECT_TRUE(named.startsWith("holi") && named.contains(QChar(0x2026))) << named.toStdString();
  EXPECT_LE(metrics.horizontalAdvance(named), name / 2);
}

}  // namespace quillon
