/*
 * Shortens paths for display and builds the trim and watermark window captions from them. The trim
 * caption adds its "Trim   " prefix only when the path was actually cut; a short path is the whole
 * caption.
 */
#include "app/captions.h"

#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

std::string ShortenedPath(const std::string& path, const TShortening& rule) {
  if (Utf8Length(path) <= rule.LongestWhole) return path;
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  // For example, a 60-character path ending in ".mp4" under the trim rule becomes its first 50
  // characters, then "..", ".mp4" and two spaces.
  return Utf8Prefix(path, rule.Kept) + ".." + extension + rule.Tail;
}

std::string TrimWindowCaption(const std::string& path) {
  const std::string shortened = ShortenedPath(path, kTrimCaptionShortening);
  return shortened == path ? path : "Trim   " + shortened;
}

std::string WatermarkWindowCaption(const std::string& path) {
  return "Water Mark  " + ShortenedPath(path, kWatermarkCaptionShortening);
}

}  // namespace quillon
