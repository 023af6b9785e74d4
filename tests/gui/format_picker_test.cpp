/*
 * Tests TFormatPicker inside a host window built by PickerHost, which sets it above or below
 * another button depending on where the list belongs. Each test fills the picker from the
 * context's settings, shows the host, then opens the list with the arrow or the field and presses
 * rows at chosen x positions. The assertions check row counts and list heights as groups expand or
 * collapse, where the list sits against the field, the FormatPicked signal, and what reaches the
 * "settings" and "lstformat" sections.
 */
#include "gui/format_picker.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "gui/window_test_support.h"

namespace quillon {
namespace {

// A window with the picker at its foot, as the main window holds it, and another control.
struct PickerHost {
  // The picker's place decides the layout: the settings window puts it at the top and the main
  // window at the foot, below the stretch.
  PickerHost(const TWindowContext& context, TFormatListPlace place) {
    window.resize(420, 460);
    picker = new TFormatPicker(context, place, &window);
    other = new QPushButton("Other", &window);
    auto* layout = new QVBoxLayout(&window);
    if (place == TFormatListPlace::SettingsWindow) layout->addWidget(picker);
    layout->addStretch();
    layout->addWidget(other);
    if (place == TFormatListPlace::MainWindow) layout->addWidget(picker);
  }

  // Gives a point in the list viewport's coordinates: the caller's x, at the vertical centre of
  // the row's visual rectangle.
  QPoint RowPoint(int row, int x) const {
    return {x, picker->List()->visualItemRect(picker->List()->item(row)).center().y()};
  }
  // Sends only a press, with no release, so these tests show that the list acts on the press.
  void Press(int row, int x) const {
    QTest::mousePress(picker->List()->viewport(), Qt::LeftButton, {}, RowPoint(row, x));
  }
  void DoubleClick(int row, int x) const {
    QTest::mouseDClick(picker->List()->viewport(), Qt::LeftButton, {}, RowPoint(row, x));
  }

  QWidget window;
  TFormatPicker* picker;
  QPushButton* other;
};

using FormatPickerTest = test::WindowTest;

TEST_F(FormatPickerTest, PickingAFormatInTheMainWindowStoresItsCodeAndName) {
  PickerHost host(Context(), TFormatListPlace::MainWindow);
  host.picker->Fill();
  test::ShowActive(host.window);
  TFormatPicker& picker = *host.picker;
  EXPECT_EQ(picker.FormatName(), "Apple iPod Video MPEG-4 Movie (*.mp4)");
  QSignalSpy picked(&picker, &TFormatPicker::FormatPicked);

  QTest::mouseClick(picker.ArrowButton(), Qt::LeftButton);
  ASSERT_TRUE(picker.IsListOpen());
  ASSERT_EQ(picker.List()->count(), 4);  // the four groups start collapsed
  // Height follows the rows shown: 100 for the four collapsed groups here, and 340 once one group
  // opens to make 16 rows.
  EXPECT_EQ(picker.List()->height(), 100);
  // The list opens above the field.
  EXPECT_EQ(picker.List()->geometry().bottom() + 1, picker.mapTo(&host.window, QPoint(0, 0)).y());

  host.Press(0, 10);  // the expander
  ASSERT_EQ(picker.List()->count(), 16);
  EXPECT_EQ(picker.List()->height(), 340);
  EXPECT_EQ(picker.List()->item(10)->text(), "AVI Video (*.avi)");

  // Row 10 is the AVI entry; x 40 is past the expander, so this picks the entry rather than
  // toggling anything.
  host.Press(10, 40);
  EXPECT_FALSE(picker.IsListOpen());
  EXPECT_EQ(picker.FormatName(), "AVI Video (*.avi)");
  EXPECT_EQ(Settings().ReadString("settings", "FormatCode", ""), "9");
  EXPECT_EQ(Settings().ReadString("settings", "FormatName", ""), "AVI Video (*.avi)");
  ASSERT_EQ(picked.count(), 1);
  EXPECT_EQ(picked.at(0).at(0).toInt(), 9);

  // The group state reaches "lstformat" when the host saves it, and the next fill reads it.
  EXPECT_FALSE(Settings().ValueExists("lstformat", "0"));
  // Group states are written only on this call, so "lstformat" stays empty until the host saves.
  // "0" is what the open first group is saved as.
  picker.SaveGroupStates();
  EXPECT_EQ(Settings().ReadString("lstformat", "0", ""), "0");
  picker.Fill();
  EXPECT_EQ(picker.List()->count(), 16);
  // A refill restores the open group and the row of the stored pick, 10.
  EXPECT_EQ(picker.List()->currentRow(), 10);

  QTest::mouseClick(picker.Field(), Qt::LeftButton);
  ASSERT_TRUE(picker.IsListOpen());
  // A press at x 5 is on the expander and closes the group, so the saved state turns to "1".
  host.Press(0, 5);
  picker.SaveGroupStates();
  EXPECT_EQ(Settings().ReadString("lstformat", "0", ""), "1");

  // A settings file that cannot be written: the user is told, and the pick holds for this run.
  host.Press(0, 5);
  // Makes the settings file read-only. The next pick warns once, yet FormatCode reads back as "0",
  // the FLV entry's code, so the value holds for this run.
  std::filesystem::permissions(SettingsPath(), std::filesystem::perms(0444));
  host.Press(1, 40);
  EXPECT_EQ(picker.FormatName(), "Flash Video Format (*.flv)");
  ASSERT_EQ(prompt_.Boxes.size(), 1u);
  EXPECT_NE(prompt_.Boxes[0].Text.find("read-only"), std::string::npos) << prompt_.Boxes[0].Text;
  EXPECT_EQ(Settings().ReadString("settings", "FormatCode", ""), "0");
}

TEST_F(FormatPickerTest, HeaderOnlyTogglesAtItsExpanderOrByDoubleClick) {
  // The stored name has padding and different letter case, and lstformat 0=0 opens the first
  // group, so the list starts with 16 rows.
  WriteSettings("[settings]\nFormatName=  avi video (*.AVI) \nFormatCode=9\n[lstformat]\n0=0\n");
  PickerHost host(Context(), TFormatListPlace::SettingsWindow);
  host.picker->Fill();
  test::ShowActive(host.window);
  TFormatPicker& picker = *host.picker;
  QSignalSpy picked(&picker, &TFormatPicker::FormatPicked);
  QTest::mouseClick(picker.Field(), Qt::LeftButton);
  ASSERT_TRUE(picker.IsListOpen());
  ASSERT_EQ(picker.List()->count(), 16);
  EXPECT_EQ(picker.List()->height(), 247);
  // The stored name finds its row trimmed and in any letter case.
  EXPECT_EQ(picker.List()->currentRow(), 10);
  // The list drops under the field, overlapping it by one pixel.
  EXPECT_EQ(picker.List()->geometry().top(), picker.mapTo(&host.window, QPoint(0, picker.Field()->height() - 1)).y());

  // x 30 is past the expander, so a single press on the header neither toggles nor closes the
  // list.
  host.Press(0, 30);
  EXPECT_EQ(picker.List()->count(), 16);
  EXPECT_TRUE(picker.IsListOpen());

  host.DoubleClick(0, 30);
  EXPECT_EQ(picker.List()->count(), 4);
  EXPECT_EQ(picker.List()->height(), 100);
  host.DoubleClick(0, 200);
  EXPECT_EQ(picker.List()->count(), 16);
  EXPECT_EQ(picked.count(), 0);
  EXPECT_TRUE(picker.IsListOpen());
}

TEST_F(FormatPickerTest, ClosesOnAPressElsewhereAndKeepsTheSettingsWindowsPickToItself) {
  PickerHost host(Context(), TFormatListPlace::SettingsWindow);
  host.picker->Fill();
  test::ShowActive(host.window);
  TFormatPicker& picker = *host.picker;
  QTest::mouseClick(picker.ArrowButton(), Qt::LeftButton);
  ASSERT_TRUE(picker.IsListOpen());
  QTest::mouseClick(picker.ArrowButton(), Qt::LeftButton);
  EXPECT_FALSE(picker.IsListOpen());

  QTest::mouseClick(picker.Field(), Qt::LeftButton);
  ASSERT_TRUE(picker.IsListOpen());
  QTest::mousePress(host.other, Qt::LeftButton);
  EXPECT_FALSE(picker.IsListOpen());

  QTest::mouseClick(picker.Field(), Qt::LeftButton);
  host.Press(0, 10);
  // Created after the expand press, so only the pick is counted.
  QSignalSpy picked(&picker, &TFormatPicker::FormatPicked);
  host.Press(1, 40);
  ASSERT_EQ(picked.count(), 1);
  EXPECT_EQ(picked.at(0).at(0).toInt(), 0);
  EXPECT_EQ(picker.FormatName(), "Flash Video Format (*.flv)");
  // A pick in the settings window emits the code but writes nothing to the settings.
  EXPECT_FALSE(Settings().ValueExists("settings", "FormatCode"));
}

}  // namespace
}  // namespace quillon
