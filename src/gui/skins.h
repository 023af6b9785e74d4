#pragma once

#include <QPalette>
#include <array>

namespace quillon {

// The seven skins, in the order and with the captions of the Skin menu.
inline constexpr int kSkinCount = 7;
// The skin the windows were designed with, kept for a stored index outside 0 to 6.
inline constexpr int kDesignedSkin = 5;
const std::array<const char*, kSkinCount>& SkinCaptions();

// The skin a stored index selects: itself from 0 to 6, else the designed one.
int SkinFor(int storedIndex);
QPalette SkinPalette(int storedIndex);

// Applies the skin to the whole application (every window, open or still to come).
void ApplySkin(int storedIndex);
// The skin last applied; the designed one before any.
int CurrentSkin();

}  // namespace quillon
