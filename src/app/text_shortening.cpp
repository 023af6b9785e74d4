/*
 * Counts and cuts UTF-8 text by characters, taking every byte that is not a continuation byte
 * (10xxxxxx) as the start of a character.
 */
#include "app/text_shortening.h"

#include "platform/file_system.h"

namespace quillon {

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if (!IsContinuationByte(c)) ++count;
  }
  return count;
}

std::string FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i])) continue;
    // Stopping at the start byte of character count+1 keeps the cut on a boundary; e.g. "aé b"
    // with count 2 returns "aé", the three bytes before the space.
    if (seen == count) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

std::string ShortenPath(std::string_view path, std::size_t wholeUpTo, std::size_t keep) {
  if (CharacterCount(path) <= wholeUpTo) return std::string(path);
  return FirstCharacters(path, keep) + ".." + ExtractFileExt(path);
}

}  // namespace quillon
