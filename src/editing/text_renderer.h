#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace quillon {

// Style flags of a font, as stored with a watermark.
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFont {
  std::string Name;   // a family name; one that the system does not know falls back to its default font
  int Size = 10;      // points at 96 pixels per inch
  uint8_t Style = 0;  // TFontStyle flags
  TColor Color = 0;
};

enum TTextBackground { tbTransparent, tbOpaque };

struct TTextExtent {
  int Width = 0;
  int Height = 0;
};

// How much each pixel of a text's natural extent is covered by ink (0 to 255), rows top-down.
struct TTextMask {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Coverage;
};

// The text of one line is shaped (so any script the font covers is laid out correctly) and
// drawn anti-aliased from the top-left corner, the baseline at the font's ascent. All of these
// may be called from any thread; they share one font cache under a lock. A system without any
// font throws std::runtime_error.

// The font families the renderer can draw (scalable fonts fontconfig knows), sorted, each once.
// A name outside the list falls back to the default font.
std::vector<std::string> FontFamilies();

// Width and height in pixels of text in font: the sum of the advances, and ascent plus descent.
TTextExtent TextExtent(const std::string& text, const TFont& font);

// The mask of text in font, cut to at most maxWidth x maxHeight pixels.
TTextMask RenderTextMask(const std::string& text, const TFont& font, int maxWidth = INT_MAX, int maxHeight = INT_MAX);

// Lays color over the picture where mask (placed with its top-left corner at left, top) has ink,
// touching only pixels inside clip and the picture.
void DrawTextMask(TBitmap24& picture, const TTextMask& mask, int left, int top, const TRect& clip, TColor color);

// Draws text at the top-left corner of box, cut at the box's edges. An opaque background fills
// the whole box with backColor first; a transparent one leaves the picture under the glyphs.
void DrawText(TBitmap24& picture, const TRect& box, const std::string& text, const TFont& font,
              TTextBackground background, TColor backColor);

}  // namespace quillon
