/*
 * Holds seven colour sets and turns a stored skin index into an application-wide palette on a
 * Fusion-based style. SkinFor clamps any index, and SkinPalette builds the palette from the chosen
 * set. ApplySkin installs the style and the palette and records the index, which CurrentSkin then
 * reports. The colour rows follow the caption order, so one index picks the same entry in both.
 */
#include "gui/skins.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace quillon {

namespace {

struct TSkinColours {
  QColor Window;     // window and group backgrounds
  QColor Button;     // buttons, headers, scroll bars
  QColor Highlight;  // selections and focus
  QColor Text;       // captions and labels
};

// Row order must match SkinCaptions; the row at kDesignedSkin, 5, is the one marked Green.
const std::array<TSkinColours, kSkinCount>& SkinColours() {
  static const std::array<TSkinColours, kSkinCount> colours = {{
      {{232, 237, 248}, {212, 223, 244}, {61, 104, 184}, {25, 45, 100}},  // Default
      {{236, 236, 236}, {216, 216, 216}, {96, 96, 96}, {40, 40, 40}},     // Gray
      {{253, 241, 224}, {247, 214, 168}, {214, 112, 20}, {105, 52, 0}},   // Orange
      {{243, 233, 246}, {224, 200, 232}, {124, 62, 142}, {78, 30, 98}},   // Purple
      {{250, 234, 233}, {240, 198, 196}, {184, 44, 44}, {115, 22, 22}},   // Red
      {{233, 245, 233}, {200, 230, 200}, {46, 132, 80}, {20, 82, 40}},    // Green
      {{231, 244, 251}, {196, 227, 245}, {52, 142, 204}, {10, 70, 118}},  // Light blue
  }};
  return colours;
}

// Fusion with every combo box list dropping under its field, as long as its entries allow.
class TSkinStyle : public QProxyStyle {
public:
  TSkinStyle() : QProxyStyle(QStyleFactory::create("Fusion")) { setObjectName("QuillonSkin"); }

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Zero makes a combo box list open as a drop-down under its field rather than over the current
    // item.
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// A function-local static, so it reads kDesignedSkin before any ApplySkin.
int& AppliedSkin() {
  static int skin = kDesignedSkin;
  return skin;
}

}  // namespace

const std::array<const char*, kSkinCount>& SkinCaptions() {
  static const std::array<const char*, kSkinCount> captions = {"Default", "Gray",  "Orange",    "Purple",
                                                               "Red",     "Green", "Light blue"};
  return captions;
}

// Out-of-range values fall back: SkinFor(9) and SkinFor(-1) give 5, while SkinFor(3) gives 3.
int SkinFor(int storedIndex) { return storedIndex >= 0 && storedIndex < kSkinCount ? storedIndex : kDesignedSkin; }

QPalette SkinPalette(int storedIndex) {
  const TSkinColours& c = SkinColours()[static_cast<size_t>(SkinFor(storedIndex))];
  // Starts from a palette derived from the button and window colours, then sets each role
  // explicitly. Text and bases stay black on white in every skin; only frames, captions and
  // highlights change.
  QPalette palette(c.Button, c.Window);
  palette.setColor(QPalette::Window, c.Window);
  palette.setColor(QPalette::Button, c.Button);
  palette.setColor(QPalette::WindowText, c.Text);
  palette.setColor(QPalette::ButtonText, c.Text);
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, c.Window);
  palette.setColor(QPalette::Highlight, c.Highlight);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
  palette.setColor(QPalette::ToolTipText, Qt::black);
  // Disabled text is the same gray in every skin; a disabled field takes the skin's window colour.
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
  palette.setColor(QPalette::Disabled, QPalette::Base, c.Window);
  return palette;
}

// The style is checked by its object name, so TSkinStyle is installed only once however often a
// skin is applied.
void ApplySkin(int storedIndex) {
  // One style on every desktop, so the palettes look the same everywhere.
  if (QApplication::style()->objectName() != "QuillonSkin") QApplication::setStyle(new TSkinStyle);
  // The index recorded is the clamped one, so CurrentSkin reports a value from 0 to 6.
  QApplication::setPalette(SkinPalette(storedIndex));
  AppliedSkin() = SkinFor(storedIndex);
}

int CurrentSkin() { return AppliedSkin(); }

}  // namespace quillon
