/*
 * Saves the conversion list as a text file and restores it from one. SavedListText writes a header
 * line, then for each row a "[row]" block of key=value lines followed by one "[watermark]" block
 * per watermark, and finally "[end]". ParseSavedList reads that text back: it gathers each block's
 * keys in a map and applies them when the next bracket line arrives. The field-list templates are
 * visited by TWriter when saving and by TReader when loading. RestoreList joins reading and
 * parsing, and moves aside a file it cannot use.
 */
#include "app/saved_list.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>

#include "platform/file_system.h"

namespace quillon {

namespace {

// The first line must equal this text exactly, or parsing fails.
constexpr const char* kHeader = "quillon-list 1";
// Far above a list of many thousand rows with watermarks; a larger file is not ours.
constexpr size_t kListLimitBytes = 256u << 20;

// One list of fields serves writing and reading, so the two cannot drift apart.
template <class TVisit>
void RecordFields(TlvFilesRecord& r, TVisit&& v) {
  // Keys must be distinct across the whole of RowFields, since a row's own keys, its record's and
  // its facts' share one map. A renamed key makes older files fall back to the default for that
  // field.
  v("PickIndex", r.PickIndex);
  v("SourceFile", r.SourceFile);
  v("DestFile", r.DestFile);
  v("LengthSec", r.LengthSec);
  v("TrimStart", r.TrimStart);
  v("TrimLength", r.TrimLength);
  v("ZoomMode", r.ZoomMode);
  v("CropTop", r.CropTop);
  v("CropLeft", r.CropLeft);
  v("CropBottom", r.CropBottom);
  v("CropRight", r.CropRight);
  v("CropTopEntered", r.CropTopEntered);
  v("CropLeftEntered", r.CropLeftEntered);
  v("CropBottomEntered", r.CropBottomEntered);
  v("CropRightEntered", r.CropRightEntered);
  v("Brightness", r.Brightness);
  v("Contrast", r.Contrast);
  v("Saturation", r.Saturation);
  v("Exposure", r.Exposure);
  v("ProcessText", r.ProcessText);
  v("ProcessImage", r.ProcessImage);
}

// The "Facts." prefix keeps these keys from meeting the row and record keys in the shared map.
template <class TVisit>
void FactFields(TMediaFacts& f, TVisit&& v) {
  v("Facts.DurationUs", f.DurationUs);
  v("Facts.FormatName", f.FormatName);
  v("Facts.VideoStreamCount", f.VideoStreamCount);
  v("Facts.AudioStreamCount", f.AudioStreamCount);
  v("Facts.SubtitleStreamCount", f.SubtitleStreamCount);
  v("Facts.HasVideo", f.HasVideo);
  v("Facts.Width", f.Width);
  v("Facts.Height", f.Height);
  v("Facts.DisplayAspect", f.DisplayAspect);
  v("Facts.Rotation", f.Rotation);
  v("Facts.VideoBitRate", f.VideoBitRate);
  v("Facts.FrameRateNum", f.FrameRateNum);
  v("Facts.FrameRateDen", f.FrameRateDen);
  v("Facts.HasAudio", f.HasAudio);
  v("Facts.FirstAudioStream", f.FirstAudioStream);
  v("Facts.AudioCodec", f.AudioCodec);
  v("Facts.AudioBitRate", f.AudioBitRate);
  v("Facts.SampleRate", f.SampleRate);
  v("Facts.Channels", f.Channels);
}

template <class TVisit>
void RowFields(TListRow& row, TVisit&& v) {
  // RowFields dereferences Record, so a row must own one before it is visited.
  v("Caption", row.Caption);
  v("Checked", row.Checked);
  v("Length", row.Texts[lcLength]);
  v("TrimmedLength", row.Texts[lcTrimmedLength]);
  v("Destination", row.Texts[lcDestination]);
  v("Progress", row.Texts[lcProgress]);
  v("Failed", row.Failed);
  v("FailReason", row.FailReason);
  v("Losses", row.Losses);
  v("Stopped", row.Stopped);
  v("Written", row.Written);
  v("ShowWritten", row.ShowWritten);
  RecordFields(*row.Record, v);
  FactFields(row.Facts, v);
}

template <class TVisit>
void WatermarkFields(TWmRec& w, TVisit&& v) {
  // Each watermark block gets a fresh map, so these keys may repeat names used by rows.
  v("Kind", w.Kind);
  v("Text", w.Text);
  v("FontName", w.Font.Name);
  v("FontSize", w.Font.Size);
  v("FontStyle", w.Font.Style);
  v("FontColor", w.Font.Color);
  v("TextLeft", w.TextLeft);
  v("TextTop", w.TextTop);
  v("TextWidth", w.TextWidth);
  v("TextHeight", w.TextHeight);
  v("TextOpacity", w.TextOpacity);
  v("BackColor", w.BackColor);
  v("HasBackColor", w.HasBackColor);
  v("ImageFile", w.ImageFile);
  v("ImageLeft", w.ImageLeft);
  v("ImageTop", w.ImageTop);
  v("ImageWidth", w.ImageWidth);
  v("ImageHeight", w.ImageHeight);
  v("ImageOpacity", w.ImageOpacity);
  v("StartTime", w.StartTime);
  v("EndTime", w.EndTime);
}

// Values stay on one line: backslash, line feed and carriage return are escaped.
std::string Escape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  // Only the value is escaped, never the key. For example, the text a\b followed by a line feed is
  // written as a\\b\n, which keeps each entry on one line.
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// Reverses Escape. A lone backslash at the end, or any escape other than \\, \n and \r, makes the
// value unusable and returns false.
bool Unescape(std::string_view value, std::string& out) {
  out.clear();
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i == value.size()) return false;
    switch (value[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

// The overloads for string, bool, double and TWmKind are exact non-template matches and win over
// the template, which handles the remaining integer fields through std::to_string.
struct TWriter {
  std::string& out;
  void Line(const char* key, const std::string& value) {
    out.append(key).append("=").append(Escape(value)).append("\n");
  }
  void operator()(const char* key, std::string& value) { Line(key, value); }
  // Booleans are written as 0 or 1, the only texts TReader accepts for them.
  void operator()(const char* key, bool& value) { Line(key, value ? "1" : "0"); }
  void operator()(const char* key, double& value) {
    char buffer[64];
    // to_chars without a precision gives the shortest text that reads back to the same double.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    Line(key, std::string(buffer, end));
  }
  // The enum is stored as its int32_t value, the form TReader reads back.
  void operator()(const char* key, TWmKind& value) { Line(key, std::to_string(static_cast<int32_t>(value))); }
  template <class TInt>
  void operator()(const char* key, TInt& value) {
    Line(key, std::to_string(value));
  }
};

// Sets the fields the map names; a value of the wrong shape is an error, a missing key keeps the
// default.
struct TReader {
  // values holds the current block's keys. problem is shared with the parser, so the first
  // unusable value stops the parse.
  const std::map<std::string, std::string>& values;
  std::string& problem;
  const std::string* Find(const char* key) {
    const auto at = values.find(key);
    return at == values.end() ? nullptr : &at->second;
  }
  void Bad(const char* key, const std::string& value) {
    // Only the first unusable value is recorded; later ones leave the message as it is.
    if (problem.empty()) problem = std::string("the value of ") + key + " is not usable: \"" + value + "\"";
  }
  template <class TNumber>
  void Number(const char* key, TNumber& value) {
    const std::string* text = Find(key);
    if (!text) return;
    TNumber parsed{};
    // from_chars must consume the whole text. A leading space, a leading '+', a fraction in an
    // integer field, or a number too large for the type all count as unusable, and the field keeps
    // its value.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), parsed);
    if (error != std::errc() || end != text->data() + text->size()) return Bad(key, *text);
    value = parsed;
  }
  void operator()(const char* key, std::string& value) {
    if (const std::string* text = Find(key)) value = *text;
  }
  void operator()(const char* key, bool& value) {
    const std::string* text = Find(key);
    if (!text) return;
    if (*text != "0" && *text != "1") return Bad(key, *text);
    value = *text == "1";
  }
  void operator()(const char* key, double& value) {
    const std::string* text = Find(key);
    if (!text) return;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text->c_str(), &end);
    // strtod must consume every character and report no error, so "1.5x" or an overflowing value
    // is unusable.
    if (text->empty() || *end != '\0' || errno != 0) return Bad(key, *text);
    value = parsed;
  }
  void operator()(const char* key, TWmKind& value) {
    // Starting from the current value means a missing key leaves the kind unchanged.
    int32_t kind = value;
    Number(key, kind);
    value = static_cast<TWmKind>(kind);
  }
  template <class TInt>
  void operator()(const char* key, TInt& value) {
    Number(key, value);
  }
};

}  // namespace

std::string SavedListFilePath() {
  std::string folder;
  // XDG_DATA_HOME is used only when it is an absolute path. Otherwise ".local/share/" is appended
  // to HOME, or to /tmp when HOME is unset or empty. For example, HOME=/home/u gives
  // /home/u/.local/share/quillon/conversion-list.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    folder = IncludeTrailingSlash(xdg);
  } else {
    const char* home = std::getenv("HOME");
    folder = IncludeTrailingSlash(home && *home ? home : "/tmp") + ".local/share/";
  }
  return folder + "quillon/conversion-list";
}

std::string SavedListText(const TConversionList& list) {
  std::string out = std::string(kHeader) + "\n";
  TWriter writer{out};
  for (int index = 0; index < list.Count(); ++index) {
    // The visitors take references; nothing is changed through them when writing.
    auto& row = const_cast<TListRow&>(list.Row(index));
    // Each row's block is followed at once by its watermark blocks, which is how the parser knows
    // which row they belong to.
    out += "[row]\n";
    RowFields(row, writer);
    for (TWmRec& watermark : row.Record->Watermarks) {
      out += "[watermark]\n";
      WatermarkFields(watermark, writer);
    }
  }
  // The end mark lets the parser tell a complete file from one that was cut short.
  out += "[end]\n";
  return out;
}

namespace {

// Which block the parser is inside; None holds until the first "[row]".
enum class TSection { None, Row, Watermark };

// Applies the keys gathered for the section just ended.
bool Finish(TSection section, std::map<std::string, std::string>& values, std::vector<TListRow>& rows,
            std::string& problem) {
  // Called at every bracket line with the block that just ended; for None there is nothing to
  // apply, and only the map is cleared.
  TReader reader{values, problem};
  if (section == TSection::Row) {
    TListRow row;
    // A fresh record must exist before RowFields, which dereferences it.
    row.Record = std::make_unique<TlvFilesRecord>();
    RowFields(row, reader);
    // A row without a caption is still appended, but the problem makes the caller fail and drop
    // every row.
    if (row.Caption.empty() && problem.empty()) problem = "a row without a source file";
    rows.push_back(std::move(row));
  } else if (section == TSection::Watermark) {
    TWmRec watermark;
    WatermarkFields(watermark, reader);
    // rows.back() exists here, since the parser enters a watermark block only after a row.
    rows.back().Record->Watermarks.push_back(std::move(watermark));
  }
  // Clearing stops one block's keys from leaking into the next block.
  values.clear();
  return problem.empty();
}

}  // namespace

bool ParseSavedList(const std::string& text, std::vector<TListRow>& rows, std::string& problem) {
  rows.clear();
  problem.clear();
  std::map<std::string, std::string> values;
  TSection section = TSection::None;
  bool ended = false;
  size_t lineNumber = 0;
  size_t at = 0;
  // Every failure clears rows, so the caller never gets part of a list; the message carries the
  // line number.
  const auto fail = [&](const std::string& why) {
    problem = "line " + std::to_string(lineNumber) + ": " + why;
    rows.clear();
    return false;
  };
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // Every line, the last one included, must end with a line feed.
    if (end == std::string::npos) return fail("the file ends inside a line");
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++lineNumber;
    if (lineNumber == 1) {
      if (line != kHeader) return fail("not a saved conversion list of this program");
      continue;
    }
    // This check comes before the blank-line skip, so even an empty line after "[end]" fails.
    if (ended) return fail("text after the end mark");
    if (line.empty()) continue;
    if (line.front() == '[') {
      // The block just ended is applied before the new bracket line is judged, so "[end]" also
      // applies the last block.
      if (!Finish(section, values, rows, problem)) return fail(problem);
      // A watermark block is accepted only after at least one row; any bracket line not listed
      // here fails.
      if (line == "[row]")
        section = TSection::Row;
      else if (line == "[watermark]" && !rows.empty() && section != TSection::None)
        section = TSection::Watermark;
      else if (line == "[end]")
        ended = true;
      else
        return fail("unexpected " + std::string(line));
      continue;
    }
    const size_t equals = line.find('=');
    std::string value;
    // The key is the text before the first '=', so a value may hold '=' but a key may not. A
    // key=value line before any block fails.
    if (section == TSection::None || equals == std::string_view::npos || !Unescape(line.substr(equals + 1), value)) {
      return fail("not a line of the list: " + std::string(line.substr(0, 80)));
    }
    // A key repeated within one block keeps its last value.
    values[std::string(line.substr(0, equals))] = std::move(value);
  }
  // lineNumber stays 0 only for empty text, since non-empty text either yields a line or fails
  // first.
  if (lineNumber == 0) return fail("the file is empty");
  // Without the end mark the file was cut short: the rows read would be a part of the list.
  if (!ended) return fail("the file was cut short (no end mark)");
  return true;
}

// The whole text is built before WriteFileAtomically is called.
void SaveList(const TConversionList& list, const std::string& path) { WriteFileAtomically(path, SavedListText(list)); }

TListRestore RestoreList(TConversionList& list, const std::string& path) {
  TListRestore result;
  std::string text;
  std::string problem;
  const TReadResult read = ReadTextFile(path, kListLimitBytes, text, problem);
  // A missing file is not a problem: nothing is restored, and Problem and SetAside stay empty.
  if (read == TReadResult::Missing) return result;
  std::vector<TListRow> rows;
  if (read == TReadResult::Read && ParseSavedList(text, rows, problem)) {
    for (TListRow& row : rows) {
      // Rows whose source no longer exists are still restored, flagged Missing and counted.
      row.Missing = !FileExists(row.Caption);
      result.Missing += row.Missing ? 1 : 0;
    }
    result.Restored = static_cast<int>(rows.size());
    list.AppendRows(std::move(rows));
    return result;
  }
  // A parse problem is prefixed with the path; a read problem keeps ReadTextFile's own message.
  result.Problem = read == TReadResult::Read ? path + ": " + problem : problem;
  // Set aside under a name of its own, so the next save does not overwrite what may be rescued.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Tries path.unreadable, then path.unreadable-1, -2 and so on. For example, when the first two
    // names exist, the file goes to path.unreadable-2.
    const std::string aside = path + ".unreadable" + (attempt == 0 ? "" : "-" + std::to_string(attempt));
    const int error = RenameNoReplace(path, aside);
    if (error == 0) {
      result.SetAside = aside;
      return result;
    }
    // Only a taken name moves on to the next attempt. Any other rename error, or 1000 taken names,
    // leaves the file in place and SetAside empty.
    if (error != EEXIST) break;
  }
  return result;
}

}  // namespace quillon
