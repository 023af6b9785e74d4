#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon {

// Texts shown in a limited space are cut in characters (UTF-8 sequences), never inside one.

std::size_t CharacterCount(std::string_view text);
// The first count characters of the text, or all of it when it is shorter.
std::string FirstCharacters(std::string_view text, std::size_t count);
// A path of at most wholeUpTo characters stays as it is; a longer one becomes its first keep
// characters, "..", and the extension of its file name ("" when the name has none).
std::string ShortenPath(std::string_view path, std::size_t wholeUpTo, std::size_t keep);

}  // namespace quillon
