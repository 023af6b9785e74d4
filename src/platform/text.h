#pragma once

#include <cstdarg>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

std::string Trim(std::string_view text);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Characters of UTF-8 text: every byte that does not continue a sequence starts one.
size_t Utf8Length(std::string_view text);
// The first count characters of UTF-8 text, never ending inside a sequence.
std::string Utf8Prefix(std::string_view text, size_t count);

// The text with control characters other than line breaks and tabs written as "\x1b": a name or
// value shown on a terminal that cannot move the cursor, clear the screen or hide what follows.
std::string EscapeControls(std::string_view text);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// A signed decimal integer that fills the whole text (no blanks, no other characters).
bool IsWholeNumber(std::string_view text, long long* value = nullptr);
// A whole number or a decimal number with a decimal point that fills the whole text.
bool IsNumber(std::string_view text, double* value = nullptr);

// A text that does not hold the number it should.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Decimal (or hexadecimal after "0x") 32-bit integer, blanks around it allowed; anything else
// throws EConvertError("'text' is not a valid integer value").
int StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
// A decimal number with "." as separator and an optional exponent; anything else throws
// EConvertError("'text' is not a valid floating point value").
double StrToFloat(std::string_view text);

}  // namespace quillon
