/*
 * Lays out one line of text with fontconfig, FreeType and HarfBuzz, turns it into an 8-bit
 * coverage mask, and blends that mask into a 24-bit picture. A process-wide font cache finds and
 * opens one face per family and style, and resizes that face on every request. Each public
 * function holds the cache's mutex for its whole layout, because the face's size and glyph slot
 * are shared. The text is split into runs of one direction and one script, each run is shaped with
 * the whole text as context, and the glyphs follow one pen along a single line. DrawText fills the
 * box when the background is opaque and then blends the mask clipped to the box.
 */
#include "editing/text_renderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <tuple>

namespace quillon {

namespace {

// Points become pixels at 96/72, so a 26-point font is drawn about 34.67 pixels to the em.
constexpr int kScreenDpi = 96;
// Face clamps every request into this range, so a size of 0 or below is drawn at 1 point.
constexpr int kMinPoints = 1;
constexpr int kMaxPoints = 2000;  // far above any size the editor offers; keeps masks bounded

// The 26.6 fixed-point format has 64 units to a pixel. For 70 units, Round26 gives (102>>6)=1 and
// Ceil26 gives (133>>6)=2.
int Round26(FT_Pos value) { return static_cast<int>((value + 32) >> 6); }
int Ceil26(FT_Pos value) { return static_cast<int>((value + 63) >> 6); }

// The synthetic flags are set when the opened file lacks the requested weight or slant; DrawGlyphs
// then emboldens or slants the outlines itself.
struct TFace {
  FT_Face Face = nullptr;
  hb_font_t* Font = nullptr;
  bool SyntheticBold = false;
  bool SyntheticItalic = false;
};

struct TGlyph {
  FT_UInt Index = 0;
  // X is measured from the line's start and Y grows upward; DrawGlyphs subtracts Y from the ascent
  // to get a mask row.
  FT_Pos X = 0;  // pen position plus offset, 26.6
  FT_Pos Y = 0;
};

// A shaped line with the font's vertical metrics.
struct TLine {
  std::vector<TGlyph> Glyphs;
  // All three are whole pixels; the mask's height is Ascent + Descent even for empty text.
  int Width = 0;
  int Ascent = 0;
  int Descent = 0;
};

// Faces found through fontconfig, one per family and style, kept for the life of the process.
class TFontCache {
public:
  TFontCache() {
    if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("Cannot start the font rasteriser");
    // A configuration of our own: fontconfig's shared default one is never freed, and leak
    // checkers report it.
    config_ = FcInitLoadConfigAndFonts();
  }
  // Each HarfBuzz font is destroyed before its FreeType face, and the faces before the library
  // they were opened from.
  ~TFontCache() {
    for (auto& [key, face] : faces_) {
      hb_font_destroy(face.Font);
      FT_Done_Face(face.Face);
    }
    FT_Done_FreeType(library_);
    if (config_) FcConfigDestroy(config_);
  }
  TFontCache(const TFontCache&) = delete;
  TFontCache& operator=(const TFontCache&) = delete;

  // The mutex guards faces_, config_ and the size set on the shared faces. Face returns a
  // reference that the next call may resize, so callers keep the lock while they use it.
  std::mutex& Mutex() { return mutex_; }

  // The face for font at its size; call with Mutex() held.
  const TFace& Face(const TFont& font) {
    const bool bold = (font.Style & fsBold) != 0;
    const bool italic = (font.Style & fsItalic) != 0;
    // The size is not part of the key, so a 12-point and a 40-point watermark of one family share
    // a face, and each call sets the size again. When OpenFace throws, nothing is stored and the
    // next call tries again.
    auto key = std::make_tuple(font.Name, bold, italic);
    auto found = faces_.find(key);
    if (found == faces_.end()) found = faces_.emplace(key, OpenFace(font.Name, bold, italic)).first;
    SetSize(found->second, std::clamp(font.Size, kMinPoints, kMaxPoints));
    return found->second;
  }

  // Every family of a scalable font in the configuration, sorted, each once; call with Mutex()
  // held.
  std::vector<std::string> Families() {
    // Only scalable fonts are listed, and only their family is fetched. The std::set removes
    // duplicates and sorts byte-wise, so "Zapf" comes before "arial".
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), &FcPatternDestroy);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                        &FcObjectSetDestroy);
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(config_, pattern.get(), objects.get()),
                                                                  &FcFontSetDestroy);
    std::set<std::string> families;
    // A null font set from fontconfig yields an empty list.
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      // A font may name its family in several languages: the first name is the one it is known by.
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family && *family) {
        families.insert(reinterpret_cast<const char*>(family));
      }
    }
    return {families.begin(), families.end()};
  }

private:
  // Throws when no font file matches or the file cannot be opened. If a family has no bold file,
  // fontconfig may return the regular one, whose style flags lack bold, so SyntheticBold is set.
  TFace OpenFace(const std::string& family, bool bold, bool italic) {
    std::string file;
    int index = 0;
    FindFontFile(family, bold, italic, file, index);
    TFace face;
    if (FT_New_Face(library_, file.c_str(), index, &face.Face) != 0) {
      throw std::runtime_error("Cannot open the font file \"" + file + "\"");
    }
    face.SyntheticBold = bold && (face.Face->style_flags & FT_STYLE_FLAG_BOLD) == 0;
    face.SyntheticItalic = italic && (face.Face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    face.Font = hb_ft_font_create_referenced(face.Face);
    // Hinted advances are whole pixels, as the glyphs are drawn: a word then looks the same
    // wherever it stands on the line.
    hb_ft_font_set_load_flags(face.Font, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
    return face;
  }

  void FindFontFile(const std::string& family, bool bold, bool italic, std::string& file, int& index) {
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), &FcPatternDestroy);
    // An empty family is left out of the pattern, so fontconfig chooses its default family.
    if (!family.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Both substitution steps must run before FcFontMatch. The match is the closest installed
    // font, which may belong to another family.
    FcConfigSubstitute(config_, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(FcFontMatch(config_, pattern.get(), &result),
                                                                  &FcPatternDestroy);
    FcChar8* path = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch || !path) {
      throw std::runtime_error("No font is installed for the family \"" + family + "\"");
    }
    file = reinterpret_cast<const char*>(path);
    // FC_INDEX picks a face inside a collection file; it is 0 when the match does not give one.
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  }

  static void SetSize(const TFace& face, int points) {
    // The character size is in 26.6 points. A face that cannot scale but has fixed bitmap sizes
    // falls back to its first strike.
    if (FT_Set_Char_Size(face.Face, 0, points * 64, kScreenDpi, kScreenDpi) != 0 && face.Face->num_fixed_sizes > 0) {
      FT_Select_Size(face.Face, 0);
    }
    // HarfBuzz caches the face's scale; without this call the advances would stay those of the
    // previous size.
    hb_ft_font_changed(face.Font);
  }

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  FcConfig* config_ = nullptr;  // null: fontconfig's default
  std::map<std::tuple<std::string, bool, bool>, TFace> faces_;
};

TFontCache& FontCache() {
  // A function-local static is built on first use and once even across threads. If its constructor
  // throws, the next call tries to build it again.
  static TFontCache cache;
  return cache;
}

// What synthetic bold adds to every glyph's advance, 26.6; FreeType's own emboldening strength.
FT_Pos BoldExtra(const TFace& face) {
  if (!face.SyntheticBold) return 0;
  // FT_MulFix of units_per_EM by y_scale gives the em in 26.6 units. A 34.67-pixel em is about
  // 2219 units, and 2219/24 = 92, so each glyph widens by about 1.44 pixels.
  return FT_MulFix(face.Face->units_per_EM, face.Face->size->metrics.y_scale) / 24;
}

// One character of the text: its bytes and how it takes part in the line's direction.
struct TCharacter {
  // Start and Length are the character's byte offset and byte count in the UTF-8 text.
  unsigned Start = 0;
  unsigned Length = 0;
  hb_script_t Script = HB_SCRIPT_COMMON;
  bool RightToLeft = false;
  bool Neutral = false;  // spaces, punctuation, marks: they follow their neighbours
};

// A stretch of the text shaped in one go.
struct TRun {
  unsigned Start = 0;
  unsigned Length = 0;
  hb_script_t Script = HB_SCRIPT_COMMON;
  bool RightToLeft = false;
};

// The code point at text[at], moving at past it; a malformed sequence counts as one
// replacement character per byte.
hb_codepoint_t NextCodePoint(const std::string& text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // The lead byte gives the number of continuation bytes: 0xxxxxxx has 0, 110xxxxx has 1, 1110xxxx
  // has 2 and 11110xxx has 3. Any other byte, including a stray continuation byte, gives -1.
  const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
  if (extra == 0) {
    ++at;
    return lead;
  }
  // A bad lead byte, or a sequence cut short by the end of the text, advances one byte only. Each
  // following byte is then read on its own.
  if (extra < 0 || at + extra >= text.size()) {
    ++at;
    return 0xFFFD;
  }
  // 0x3F >> extra keeps the lead byte's payload bits. For "é" (C3 A9), extra is 1, so code = 0x03,
  // and (0x03<<6)|0x29 = 0xE9.
  hb_codepoint_t code = lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  at += static_cast<size_t>(extra) + 1;
  return code;
}

std::vector<TCharacter> Characters(const std::string& text) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<TCharacter> characters;
  size_t at = 0;
  while (at < text.size()) {
    TCharacter character;
    character.Start = static_cast<unsigned>(at);
    const hb_codepoint_t code = NextCodePoint(text, at);
    character.Length = static_cast<unsigned>(at) - character.Start;
    character.Script = hb_unicode_script(unicode, code);
    // Digits have the Common script but are not neutral, so a stretch of neutral characters never
    // crosses them. Only a non-neutral character of a right-to-left script, such as Hebrew, is
    // marked right-to-left.
    const bool digit = code >= '0' && code <= '9';
    character.Neutral = !digit && (character.Script == HB_SCRIPT_COMMON || character.Script == HB_SCRIPT_INHERITED ||
                                   character.Script == HB_SCRIPT_UNKNOWN);
    character.RightToLeft =
        !character.Neutral && hb_script_get_horizontal_direction(character.Script) == HB_DIRECTION_RTL;
    characters.push_back(character);
  }
  return characters;
}

// A short form of the bidirectional rules for a left-to-right line: neutral characters between
// two right-to-left ones are right-to-left, all others left-to-right; digits stay left-to-right.
void ResolveNeutrals(std::vector<TCharacter>& characters) {
  // Each maximal stretch of neutral characters is checked; a missing neighbour at either end of
  // the text counts as left-to-right. Hebrew, space, Hebrew makes the space right-to-left; Hebrew,
  // space, Latin makes it left-to-right.
  size_t i = 0;
  while (i < characters.size()) {
    if (!characters[i].Neutral) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < characters.size() && characters[end].Neutral) ++end;
    const bool before = i > 0 && characters[i - 1].RightToLeft;
    const bool after = end < characters.size() && characters[end].RightToLeft;
    for (size_t j = i; j < end; ++j) characters[j].RightToLeft = before && after;
    i = end;
  }
}

// Runs of one direction and one script, in logical order, which is their visual order on a
// left-to-right line.
std::vector<TRun> Runs(const std::string& text) {
  std::vector<TCharacter> characters = Characters(text);
  ResolveNeutrals(characters);
  std::vector<TRun> runs;
  for (const TCharacter& character : characters) {
    // A character joins the last run when their directions agree and the character is neutral, the
    // run is still Common, or their scripts match. In "1a" the digit starts a Common run, and "a"
    // joins it and turns it Latin; in "a Ω" the Greek letter starts a new run.
    const bool specific = !character.Neutral && character.Script != HB_SCRIPT_COMMON;
    if (!runs.empty() && runs.back().RightToLeft == character.RightToLeft &&
        (!specific || runs.back().Script == HB_SCRIPT_COMMON || runs.back().Script == character.Script)) {
      runs.back().Length += character.Length;
      if (specific) runs.back().Script = character.Script;
      continue;
    }
    runs.push_back(
        {character.Start, character.Length, specific ? character.Script : HB_SCRIPT_COMMON, character.RightToLeft});
  }
  return runs;
}

void ShapeRun(const TFace& face, const std::string& text, const TRun& run, hb_buffer_t* buffer, TLine& line,
              FT_Pos& penX, FT_Pos& penY) {
  // The buffer is reused for every run, so it is cleared first.
  hb_buffer_clear_contents(buffer);
  // The whole text goes in as context, so letters join across the run's ends.
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), run.Start, static_cast<int>(run.Length));
  hb_buffer_set_direction(buffer, run.RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  // A Common run leaves the script unset for HarfBuzz to guess; the guess only fills properties
  // still unset, so the direction set above stays.
  if (run.Script != HB_SCRIPT_COMMON) hb_buffer_set_script(buffer, run.Script);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(face.Font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  const FT_Pos extra = BoldExtra(face);
  for (unsigned i = 0; i < count; ++i) {
    // After hb_shape, codepoint holds the glyph index. The pen carries over from run to run, so
    // each run starts where the last one ended, and synthetic bold widens every advance.
    line.Glyphs.push_back({infos[i].codepoint, penX + positions[i].x_offset, penY + positions[i].y_offset});
    penX += positions[i].x_advance + extra;
    penY += positions[i].y_advance;
  }
}

TLine Shape(const TFace& face, const std::string& text) {
  TLine line;
  // The descender is negative in FreeType, so it is negated. Both metrics are rounded up to whole
  // pixels.
  line.Ascent = Ceil26(face.Face->size->metrics.ascender);
  line.Descent = Ceil26(-face.Face->size->metrics.descender);
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(), &hb_buffer_destroy);
  FT_Pos penX = 0;
  FT_Pos penY = 0;
  for (const TRun& run : Runs(text)) ShapeRun(face, text, run, buffer.get(), line, penX, penY);
  // Negative advances could leave the pen left of the start, so the width never drops below 0.
  line.Width = std::max(0, Ceil26(penX));
  return line;
}

// Writes into the caller's mask. Each cell keeps the larger of its old and new coverage, so
// overlapping glyphs never add up past 255. Pixels outside the mask are dropped.
class TMaskCanvas {
public:
  TMaskCanvas(TTextMask& mask) : mask_(mask) {}

  void Put(const FT_Bitmap& bitmap, int left, int top) {
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const int y = top + static_cast<int>(row);
      if (y < 0 || y >= mask_.Height) continue;
      const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const int x = left + static_cast<int>(column);
        if (x < 0 || x >= mask_.Width) continue;
        Max(x, y, Coverage(bitmap, source, column));
      }
    }
  }

  // A bar spans the mask's full width; its rows are clipped to the mask.
  void Bar(int top, int thickness) {
    for (int y = std::max(0, top); y < std::min(mask_.Height, top + thickness); ++y) {
      std::fill_n(mask_.Coverage.begin() + static_cast<ptrdiff_t>(y) * mask_.Width, mask_.Width, uint8_t{255});
    }
  }

private:
  static uint8_t Coverage(const FT_Bitmap& bitmap, const unsigned char* row, unsigned column) {
    // Monochrome bitmaps hold one bit per pixel, most significant bit first, and a set bit counts
    // as full coverage.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) return (row[column / 8] & (0x80 >> (column % 8))) ? 255 : 0;
    return row[column];
  }
  void Max(int x, int y, uint8_t value) {
    uint8_t& cell = mask_.Coverage[static_cast<size_t>(y) * mask_.Width + x];
    cell = std::max(cell, value);
  }

  TTextMask& mask_;
};

void DrawGlyphs(const TFace& face, const TLine& line, TMaskCanvas& canvas) {
  FT_GlyphSlot slot = face.Face->glyph;
  for (const TGlyph& glyph : line.Glyphs) {
    // A glyph that cannot be loaded or rendered, or that renders to any mode other than gray or
    // mono, is skipped. Emboldening and slanting act only on outlines.
    if (FT_Load_Glyph(face.Face, glyph.Index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (face.SyntheticBold) FT_GlyphSlot_Embolden(slot);
      if (face.SyntheticItalic) FT_GlyphSlot_Oblique(slot);
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) continue;
    // The baseline sits at row Ascent. With Ascent 31, Y 0 and bitmap_top 24, the glyph's top row
    // is 7.
    canvas.Put(bitmap, Round26(glyph.X) + slot->bitmap_left, line.Ascent - Round26(glyph.Y) - slot->bitmap_top);
  }
}

// A line at offset (font units above the baseline, negative below) and thickness in font units.
void DrawRule(const TFace& face, const TLine& line, FT_Short offset, FT_Short thickness, TMaskCanvas& canvas) {
  const FT_Fixed scale = face.Face->size->metrics.y_scale;
  // The thickness is at least one pixel. The bar is centred on the offset, so a thickness of 3 at
  // centre 35 fills rows 34 to 36.
  const int thick = std::max(1, Round26(FT_MulFix(thickness, scale)));
  const int centre = line.Ascent - Round26(FT_MulFix(offset, scale));
  canvas.Bar(centre - thick / 2, thick);
}

void DrawDecorations(const TFace& face, const TLine& line, uint8_t style, TMaskCanvas& canvas) {
  const FT_Face ft = face.Face;
  // These fallbacks cover fonts without the values. At 2048 units per em, the rule is 146 units
  // thick, the underline sits 204 below the baseline, and the strike-out sits 512 above it.
  const FT_Short ruleThickness =
      ft->underline_thickness > 0 ? ft->underline_thickness : static_cast<FT_Short>(std::max(1, ft->units_per_EM / 14));
  if (style & fsUnderline) {
    const FT_Short position =
        ft->underline_position != 0 ? ft->underline_position : static_cast<FT_Short>(-ft->units_per_EM / 10);
    DrawRule(face, line, position, ruleThickness, canvas);
  }
  if (style & fsStrikeOut) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (os2 && os2->yStrikeoutSize > 0) {
      DrawRule(face, line, os2->yStrikeoutPosition, os2->yStrikeoutSize, canvas);
    } else {
      DrawRule(face, line, static_cast<FT_Short>(ft->units_per_EM / 4), ruleThickness, canvas);
    }
  }
}

uint8_t Mix(uint8_t under, uint8_t over, unsigned coverage) {
  // This computes under·(255−c) + over·c divided by 255, rounded. For under 0, over 255 and c 128,
  // value = 32768 and the result is (32768+128)>>8 = 128. With c = 255 the result equals over
  // exactly.
  const unsigned value = under * (255 - coverage) + over * coverage + 128;
  return static_cast<uint8_t>((value + (value >> 8)) >> 8);
}

}  // namespace

std::vector<std::string> FontFamilies() {
  TFontCache& cache = FontCache();
  std::lock_guard lock(cache.Mutex());
  return cache.Families();
}

// The extent uses the same layout as the drawing: the width of the shaped line, and a height of
// ascent plus descent whatever the text.
TTextExtent TextExtent(const std::string& text, const TFont& font) {
  TFontCache& cache = FontCache();
  std::lock_guard lock(cache.Mutex());
  const TFace& face = cache.Face(font);
  const TLine line = Shape(face, text);
  return {line.Width, line.Ascent + line.Descent};
}

TTextMask RenderTextMask(const std::string& text, const TFont& font, int maxWidth, int maxHeight) {
  TFontCache& cache = FontCache();
  std::lock_guard lock(cache.Mutex());
  const TFace& face = cache.Face(font);
  const TLine line = Shape(face, text);
  TTextMask mask;
  // The mask is cut from its top-left, so text wider than maxWidth loses its right end and text
  // taller than maxHeight loses its bottom. A negative limit gives 0.
  mask.Width = std::clamp(line.Width, 0, std::max(0, maxWidth));
  mask.Height = std::clamp(line.Ascent + line.Descent, 0, std::max(0, maxHeight));
  mask.Coverage.assign(static_cast<size_t>(mask.Width) * mask.Height, 0);
  // An empty mask returns before any glyph is loaded.
  if (mask.Coverage.empty()) return mask;
  TMaskCanvas canvas(mask);
  DrawGlyphs(face, line, canvas);
  DrawDecorations(face, line, font.Style, canvas);
  return mask;
}

void DrawTextMask(TBitmap24& picture, const TTextMask& mask, int left, int top, const TRect& clip, TColor color) {
  const TRect maskRect{left, top, left + mask.Width, top + mask.Height};
  // Only the part of the mask inside both the clip and the picture is blended; the coverage
  // pointer skips the mask columns left of that part.
  const TRect area = IntersectRect(IntersectRect(maskRect, clip), {0, 0, picture.Width(), picture.Height()});
  if (area.Empty()) return;
  const TColor ink = ResolveColor(color);
  // Picture pixels are stored blue, green, red; pixels with zero coverage keep their value.
  const uint8_t bgr[3] = {ColorBlue(ink), ColorGreen(ink), ColorRed(ink)};
  for (int y = area.Top; y < area.Bottom; ++y) {
    const uint8_t* coverage = mask.Coverage.data() + static_cast<size_t>(y - top) * mask.Width + (area.Left - left);
    uint8_t* pixel = picture.Row(y) + static_cast<size_t>(area.Left) * 3;
    for (int x = area.Left; x < area.Right; ++x, pixel += 3) {
      const unsigned c = *coverage++;
      if (c == 0) continue;
      pixel[0] = Mix(pixel[0], bgr[0], c);
      pixel[1] = Mix(pixel[1], bgr[1], c);
      pixel[2] = Mix(pixel[2], bgr[2], c);
    }
  }
}

void DrawText(TBitmap24& picture, const TRect& box, const std::string& text, const TFont& font,
              TTextBackground background, TColor backColor) {
  // An empty box draws nothing, not even its background.
  if (box.Empty()) return;
  // The canvas lock is taken before the font cache's mutex and held for both the fill and the
  // blend.
  auto lock = picture.LockCanvas();
  if (background == tbOpaque) picture.FillRect(box, ResolveColor(backColor));
  const TTextMask mask = RenderTextMask(text, font, box.Width(), box.Height());
  DrawTextMask(picture, mask, box.Left, box.Top, box, font.Color);
}

}  // namespace quillon
