/*
 * A combo box filled from ColorBoxEntries with a 20×12 swatch per entry. Each entry's data keeps
 * the entry's colour value as given, while the swatch is painted with its resolved RGB.
 */
#include "gui/color_box.h"

#include <QPixmap>

#include "editing/watermark_editor.h"

namespace quillon {

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
  setIconSize(QSize(20, 12));
  for (const TColorEntry& entry : ColorBoxEntries()) {
    const TColor rgb = ResolveColor(entry.Color);
    QPixmap swatch(20, 12);
    swatch.fill(QColor(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb)));
    // The unresolved colour is stored, so Color returns the same value the entry holds.
    addItem(QIcon(swatch), entry.Name, QVariant::fromValue(static_cast<uint>(entry.Color)));
  }
}

TColor TColorBox::Color(TColor fallback) const {
  // No entry is current when the box is empty or SetColor found no match.
  if (currentIndex() < 0) return fallback;
  return static_cast<TColor>(currentData().toUInt());
}

void TColorBox::SetColor(TColor color) { setCurrentIndex(ColorBoxIndex(color)); }

}  // namespace quillon
