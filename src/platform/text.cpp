/*
 * Small text helpers: ASCII-only trimming and case handling, UTF-8 character counting by lead
 * bytes, printf formatting into strings, and number parsing that must consume the whole text.
 * StrToInt, StrToInt64 and StrToFloat trim blanks first and throw EConvertError on any leftover
 * character, while IsWholeNumber and IsNumber take the text exactly as given. Bytes at or above
 * 0x80 pass the case helpers unchanged.
 */
#include "platform/text.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace quillon {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

namespace {

// Continuation bytes of UTF-8 have the form 10xxxxxx; every other byte starts a character.
bool ContinuesSequence(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += ContinuesSequence(c) ? 0 : 1;
  return count;
}

std::string Utf8Prefix(std::string_view text, size_t count) {
  size_t end = 0;
  // Stops at the lead byte of character count + 1, so the continuation bytes of the last kept
  // character are included; for "aé" (61 C3 A9) and count 1 the loop stops at C3 and returns "a".
  // A count beyond the text returns it whole.
  for (size_t started = 0; end < text.size(); ++end) {
    if (ContinuesSequence(text[end])) continue;
    if (started == count) break;
    ++started;
  }
  return std::string(text.substr(0, end));
}

std::string ToLowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

std::string ToUpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  // vsnprintf consumes the va_list, so the first try works on a copy and leaves args for the
  // second.
  va_copy(copy, args);
  char small[256];
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
  // needed excludes the terminating zero vsnprintf writes, hence one byte more, cut off again
  // below.
  std::string result(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(result.data(), result.size(), format, args);
  result.resize(static_cast<size_t>(needed));
  return result;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatV(format, args);
  va_end(args);
  return result;
}

bool IsWholeNumber(std::string_view text, long long* value) {
  if (text.empty()) return false;
  size_t start = (text[0] == '+') ? 1 : 0;  // from_chars takes '-' but not '+'
  // Rejects a lone "+" and "+-5", which from_chars would otherwise see as "" or "-5"; an
  // out-of-range value fails through the errc check below.
  if (start == 1 && (text.size() == 1 || text[1] == '-')) return false;
  long long parsed = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(first, last, parsed);
  if (error != std::errc() || end != last) return false;
  if (value) *value = parsed;
  return true;
}

bool IsNumber(std::string_view text, double* value) {
  size_t i = 0;
  // Accepts forms such as "1.", ".5" and "-.5" but no exponent; at least one digit is required.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  if (value) {
    std::string copy(text[0] == '+' ? text.substr(1) : text);
    std::from_chars(copy.data(), copy.data() + copy.size(), *value);
  }
  return true;
}

namespace {

bool ParseInt64(std::string_view text, int64_t& value) {
  const std::string trimmed = Trim(text);
  // Hex digits are read unsigned into 64 bits and reinterpreted, so "0xFFFFFFFFFFFFFFFF" gives -1;
  // "0x" alone is too short and falls to the decimal path, which rejects it.
  if (trimmed.size() > 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X')) {
    uint64_t parsed = 0;
    auto [end, error] = std::from_chars(trimmed.data() + 2, trimmed.data() + trimmed.size(), parsed, 16);
    if (error != std::errc() || end != trimmed.data() + trimmed.size()) return false;
    value = static_cast<int64_t>(parsed);
    return true;
  }
  long long parsed = 0;
  if (!IsWholeNumber(trimmed, &parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace

int64_t StrToInt64(std::string_view text) {
  int64_t value = 0;
  if (!ParseInt64(text, value)) throw EConvertError(Format("'%s' is not a valid integer value", std::string(text).c_str()));
  return value;
}

int StrToInt(std::string_view text) {
  int64_t value = 0;
  // The range check runs on the 64-bit value, so "0xFFFFFFFF", which is 4294967295, throws here
  // rather than wrapping.
  if (!ParseInt64(text, value) || value < INT32_MIN || value > INT32_MAX) {
    throw EConvertError(Format("'%s' is not a valid integer value", std::string(text).c_str()));
  }
  return static_cast<int>(value);
}

double StrToFloat(std::string_view text) {
  const std::string trimmed = Trim(text);
  double value = 0;
  // A leading '+' is skipped for from_chars; an empty text is caught together with the parse
  // errors below.
  const char* first = trimmed.data() + (!trimmed.empty() && trimmed[0] == '+' ? 1 : 0);
  auto [end, error] = std::from_chars(first, trimmed.data() + trimmed.size(), value);
  if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size()) {
    throw EConvertError(Format("'%s' is not a valid floating point value", std::string(text).c_str()));
  }
  return value;
}

std::string EscapeControls(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Line feed and tab stay as they are; ESC (0x1b) becomes the four characters \x1b and DEL
    // becomes \x7f.
    if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f) {
      shown += Format("\\x%02x", byte);
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace quillon
