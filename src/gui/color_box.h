#pragma once

#include <QComboBox>

#include "platform/bitmap.h"

namespace quillon {

// A colour box: each entry of ColorBoxEntries with a swatch of its colour and its name.
class TColorBox : public QComboBox {
  Q_OBJECT

public:
  explicit TColorBox(QWidget* parent = nullptr);

  // The chosen entry's colour; fallback when none is chosen.
  TColor Color(TColor fallback = 0) const;
  // Chooses the entry of the colour; a colour the list lacks leaves the box without a choice.
  void SetColor(TColor color);
};

}  // namespace quillon
