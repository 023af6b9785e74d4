#include "gui/skins.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace quillon {

namespace {

struct TSkinColours {
  QColor Window;     // window and group backgrounds
  QColor Button;     // buttons, headers, scroll bars
  QColor Highlight;  // selections and focus
  QColor Text;       // captions and labels
};

const std::array<TSkinColours, kSkinCount>& SkinColours() {
  static const std::array<TSkinColours, kSkinCount> colours = {{
      {{234, 238, 247}, {220, 228, 243}, {61, 104, 184}, {20, 30, 60}},   // Default
      {{236, 236, 236}, {221, 221, 221}, {104, 104, 104}, {30, 30, 30}},  // Gray
      {{252, 243, 229}, {246, 222, 184}, {214, 118, 28}, {70, 40, 10}},   // Orange
      {{244, 235, 246}, {228, 208, 234}, {124, 62, 142}, {50, 20, 60}},   // Purple
      {{250, 236, 235}, {240, 204, 202}, {184, 44, 44}, {70, 15, 15}},    // Red
      {{235, 246, 235}, {208, 234, 208}, {46, 132, 80}, {15, 55, 25}},    // Green
      {{233, 245, 251}, {204, 231, 246}, {52, 142, 204}, {10, 50, 80}},   // Light blue
  }};
  return colours;
}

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

int SkinFor(int storedIndex) { return storedIndex >= 0 && storedIndex < kSkinCount ? storedIndex : kDesignedSkin; }

QPalette SkinPalette(int storedIndex) {
  const TSkinColours& c = SkinColours()[static_cast<size_t>(SkinFor(storedIndex))];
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
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
  palette.setColor(QPalette::Disabled, QPalette::Base, c.Window);
  return palette;
}

void ApplySkin(int storedIndex) {
  // One style on every desktop, so the palettes look the same everywhere.
  if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0) {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
  }
  QApplication::setPalette(SkinPalette(storedIndex));
  AppliedSkin() = SkinFor(storedIndex);
}

int CurrentSkin() { return AppliedSkin(); }

}  // namespace quillon
