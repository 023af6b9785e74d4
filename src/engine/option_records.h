#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/utils.h"

namespace quillon {

class TCustomFFmpeg;

// One option as a name and a value.
using TOptionLine = std::pair<std::string, std::string>;

// The options of a task's input file.
struct TInputOptions {
  std::string FileName;
  std::string ForceFormat;
  int64_t StartTime = kNoTime;
  int ProgramId = -1;
  std::string ExtOptions;
  // Options after those of ExtOptions, each kept as given: a value may hold line breaks or
  // "<CRLF>" without starting another option (a command line's values arrive here).
  std::vector<TOptionLine> OptionLines;

  void Clear() { *this = TInputOptions{}; }
};

// The options of one output file of a task. -1 (or empty) leaves an option as it is.
struct TOutputOptions {
  std::string FileName;
  std::string ForceFormat;
  int PacketSize = -1;
  int MuxRate = -1;
  float MuxDelay = -1.0f;
  float MuxPreload = -1.0f;
  std::string AudioCodec;
  std::string AudioPreset;
  bool DisableAudio = false;
  int AudioVolume = -1;
  int AudioChannels = -1;
  int AudioSampleRate = -1;
  int AudioBitrate = -1;
  int AudioBitrateTolerance = -1;
  std::string AudioLanguage;
  int AudioSyncMethod = 0;
  std::string AudioTag;
  std::string VideoCodec;
  std::string VideoPreset;
  bool DisableVideo = false;
  std::string FrameRate;
  std::string FrameSize;
  std::string FrameAspectRatio;
  int CropTop = -1;
  int CropBottom = -1;
  int CropLeft = -1;
  int CropRight = -1;
  int GOPSize = -1;
  int VideoBitrate = -1;
  int VideoMaxRate = -1;
  int VideoMinRate = -1;
  int VideoBitrateTolerance = -1;
  int VideoBufSize = -1;
  int VideoSyncMethod = -1;
  std::string VideoTag;
  std::string VideoFilters;
  std::string VideoLanguage;
  std::string SubtitleCodec;
  std::string SubtitlePreset;
  bool DisableSubtitle = false;
  std::string SubtitleLanguage;
  bool InputSync = false;
  bool CopyTimestamp = false;
  int64_t StartTime = kNoTime;
  int64_t RecordingTime = kNoTime;
  double Timestamp = -1.0;  // days since 1899-12-30, local time; 0 means now
  int Year = -1;
  int Track = -1;
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Album;
  std::string Genre;
  int Target = 0;       // 1 vcd, 2 svcd, 3 dvd
  int NormType = 0;     // 1 pal, 2 ntsc, other: detect
  int NormDefault = 1;  // 1 pal, other: ntsc
  bool Hook = false;
  bool Join = false;
  // Two passes over the input: the first only measures, into a log beside the output that goes
  // once the second has written the file. For a bit rate that has to be met closely.
  bool TwoPass = false;
  std::string ExtOptions;
  // As in TInputOptions: after ExtOptions, values kept as they are.
  std::vector<TOptionLine> OptionLines;

  void Clear() { *this = TOutputOptions{}; }
};

// An option name with a stream specifier as later command lines write it ("b:v", "c:a",
// "tag:v") in the name this engine knows ("vb", "acodec", "vtag"); other names as they are.
std::string CanonicalOptionName(const std::string& name);

// The lines of an option text: surrounding blanks removed, any line break and the marker
// "<CRLF>" end a line, each line cut at its first "=", names lower-cased.
std::vector<TOptionLine> ParseOptionText(const std::string& text);

// The lines of an option text followed by the given ones, their names lower-cased.
std::vector<TOptionLine> OptionLinesOf(const std::string& text, const std::vector<TOptionLine>& lines);

enum class TOptionTarget { Input, Output };
// Dispatches option lines. For an input, codec names and "s" choose decoders and the input
// frame size, and options that only an output can take (stream additions, presets, filters) are
// refused; for an output those are left to ApplyOutputOptions. An empty line is no option.
void ApplyOptionLines(TCustomFFmpeg& task, const std::vector<TOptionLine>& lines, TOptionTarget target);
void ApplyOptionText(TCustomFFmpeg& task, const std::string& text, TOptionTarget target);

// Configures the next input of the task; the caller then opens it.
void ApplyInputOptions(TCustomFFmpeg& task, TInputOptions& options);

// Configures and creates the next output of the task; without options only the default streams
// are created. False with the task's LastErrorText set when the output cannot be created;
// option errors throw.
bool ApplyOutputOptions(TCustomFFmpeg& task, TOutputOptions* options, const std::string& fileName);

// Whole seconds since 1970 (UTC) for a local date-time in days since 1899-12-30.
int64_t DateTimeToUnixSeconds(double localDays);

}  // namespace quillon
