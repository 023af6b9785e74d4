#pragma once

#include <QListWidget>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "formats/format_list_rows.h"
#include "gui/window_context.h"

class QLineEdit;
class QToolButton;

namespace quillon {

// The drop-down list of the format picker ("lst1"): each row owner-drawn, 20 pixels high; the row
// under the mouse is selected; pressing a header's expander or double-clicking the header toggles
// its group; pressing a format picks it.
class TFormatListBox : public QListWidget {
  Q_OBJECT

public:
  explicit TFormatListBox(QWidget* parent = nullptr);

  // A press this far from the left edge of a header falls on its expander.
  static constexpr int kExpanderWidth = 20;

signals:
  void HeaderToggled(int row);
  void FormatChosen(int row);
  void Dismissed();

protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  bool IsHeader(int row) const;
  bool IsFormat(int row) const;
};

// The output format picker: a read-only field ("edt1") with an arrow button ("imgbtn1") that
// opens the format list ("lst1"), with its collapsible groups, over the window. The main window
// shows it above the field and stores a pick at once; the format settings window drops it under
// the field and keeps a pick until its Ok.
class TFormatPicker : public QWidget {
  Q_OBJECT

public:
  TFormatPicker(const TWindowContext& context, TFormatListPlace place, QWidget* parent = nullptr);
  ~TFormatPicker() override;

  // Reads the groups' state from "lstformat" and the stored "FormatName" (closing the list).
  void Fill();
  // Writes the groups' state into "lstformat"; throws IniWriteError when the file cannot take it.
  void SaveGroupStates() const;
  std::vector<TGroupState> GroupStates() const { return rows_.GroupStates(); }

  // The name the field shows; setting it selects the matching row, if any.
  QString FormatName() const;
  void SetFormatName(const QString& name);

  bool IsListOpen() const;
  void OpenList();
  void CloseList();

  QLineEdit* Field() const { return field_; }
  QToolButton* ArrowButton() const { return arrow_; }
  TFormatListBox* List() const { return list_; }

signals:
  // A format row was pressed; in the main window its name and code are already stored.
  void FormatPicked(int code, const QString& name);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  void RebuildItems(int currentRow);
  void PlaceList();
  void ToggleList();
  void OnHeaderToggled(int row);
  void OnFormatChosen(int row);
  void StorePick(const TItemInfo& item);
  bool IsPartOfPicker(const QObject* object) const;

  TWindowContext context_;
  TFormatListPlace place_;
  TFormatListRows rows_;
  QLineEdit* field_ = nullptr;
  QToolButton* arrow_ = nullptr;
  // Moves into the window while open, so the window may be the one to delete it.
  QPointer<TFormatListBox> list_;
};

}  // namespace quillon
