#pragma once

#include <cstddef>
#include <string>

namespace quillon {

// How a caption or label that shows a path is cut to fit: a path of at most LongestWhole
// characters is shown whole; a longer one shows its first Kept characters, "..", its extension
// (from the last "." of the file name on) and Tail. Characters, not bytes: a cut never falls
// inside a UTF-8 sequence.
struct TShortening {
  size_t LongestWhole;
  size_t Kept;
  const char* Tail;
};

inline constexpr TShortening kProgressFileShortening{50, 44, ""};        // progress window, "File:"
inline constexpr TShortening kFileInfoNameShortening{45, 40, "  "};      // file information, "File Name:"
inline constexpr TShortening kCropSourceShortening{50, 44, "  "};        // crop window, "Source File:"
inline constexpr TShortening kTrimCaptionShortening{50, 50, "  "};       // trim window caption
inline constexpr TShortening kWatermarkCaptionShortening{55, 50, "  "};  // watermark window caption

std::string ShortenedPath(const std::string& path, const TShortening& rule);

// The trim window's caption: the path, or "Trim   " and the shortened path.
std::string TrimWindowCaption(const std::string& path);
// The watermark window's caption: "Water Mark  " and the path, shortened when long.
std::string WatermarkWindowCaption(const std::string& path);

}  // namespace quillon
