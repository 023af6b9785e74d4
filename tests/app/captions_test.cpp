#include "app/captions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace quillon {
namespace {

// Whether text is well-formed UTF-8 (sequences of 1 to 4 bytes, no stray continuation bytes).
bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A path of the given number of characters: "/m/", name characters, ".avi".
std::string PathOf(size_t characters, const std::string& letter = "x") {
  std::string path = "/m/";
  for (size_t i = 0; i < characters - 7; ++i) path += letter;
  return path + ".avi";
}

const std::string kCyrillic = "\xd0\x96";  // Ж, two bytes

TEST(Captions, PathsAreCutInCharacters) {
  const struct {
    std::string Path;
    TShortening Rule;
    std::string Shown;
  } cases[] = {
      {PathOf(50), kProgressFileShortening, PathOf(50)},
      {PathOf(51), kProgressFileShortening, PathOf(51).substr(0, 44) + "...avi"},
      {PathOf(45), kFileInfoNameShortening, PathOf(45)},
      {PathOf(46), kFileInfoNameShortening, PathOf(46).substr(0, 40) + "...avi  "},
      {PathOf(50), kCropSourceShortening, PathOf(50)},
      {PathOf(51), kCropSourceShortening, PathOf(51).substr(0, 44) + "...avi  "},
      // 37 letters of two bytes each: 74 bytes, but 44 characters.
      {PathOf(44, kCyrillic), kProgressFileShortening, PathOf(44, kCyrillic)},
      {PathOf(37, kCyrillic), kFileInfoNameShortening, PathOf(37, kCyrillic)},
      {PathOf(60, kCyrillic), kProgressFileShortening, Utf8Prefix(PathOf(60, kCyrillic), 44) + "...avi"},
      {"/m.d/" + std::string(50, 'n'), kProgressFileShortening, "/m.d/" + std::string(39, 'n') + ".."},  // no extension
  };
  for (const auto& c : cases) {
    const std::string shown = ShortenedPath(c.Path, c.Rule);
    EXPECT_EQ(shown, c.Shown) << c.Path;
    EXPECT_TRUE(ValidUtf8(shown)) << c.Path;
  }
  // Thirty Cyrillic letters are no longer than the limits, whatever their bytes.
  const std::string thirty = "/" + [] {
    std::string name;
    for (int i = 0; i < 30; ++i) name += kCyrillic;
    return name;
  }() + ".avi";
  EXPECT_EQ(ShortenedPath(thirty, kProgressFileShortening), thirty);
  EXPECT_EQ(ShortenedPath(thirty, kFileInfoNameShortening), thirty);
  // Every cut of a long path of multi-byte letters stays well-formed.
  for (size_t length = 20; length < 80; ++length) {
    const std::string path = PathOf(length, "\xe2\x82\xac");  // €, three bytes
    EXPECT_TRUE(ValidUtf8(ShortenedPath(path, kProgressFileShortening))) << length;
    EXPECT_TRUE(ValidUtf8(WatermarkWindowCaption(path))) << length;
  }
}

TEST(Captions, WindowCaptions) {
  EXPECT_EQ(TrimWindowCaption(PathOf(50)), PathOf(50));
  EXPECT_EQ(TrimWindowCaption(PathOf(51)), "Trim   " + PathOf(51).substr(0, 50) + "...avi  ");
  EXPECT_EQ(WatermarkWindowCaption(PathOf(55)), "Water Mark  " + PathOf(55));
  EXPECT_EQ(WatermarkWindowCaption(PathOf(56)), "Water Mark  " + PathOf(56).substr(0, 50) + "...avi  ");
}

}  // namespace
}  // namespace quillon
