// The Start button without windows: converts files with a format profile of the catalogue and the
// settings file, as the main window does, with a progress bar on a terminal.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/batch_session.h"
#include "app/conversion_list.h"
#include "app/files_at_once.h"
#include "app/global_object.h"
#include "app/run_settings.h"
#include "app/settings.h"
#include "cli/batch_worker_run.h"
#include "cli/stop_signals.h"
#include "editing/compositor.h"
#include "editing/text_renderer.h"
#include "engine/component.h"
#include "engine/logger.h"
#include "formats/format_list.h"
#include "formats/profile_store.h"
#include "platform/file_system.h"
#include "platform/main_thread.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace quillon {
namespace {

// Converts a batch of files from a terminal with a stored format and settings. ParseArguments
// turns the options into TArguments and throws TUsageError on a wrong one, which main turns into
// status 2 with the usage text. Run reads the settings and the catalogue into a TRunSettings,
// applies rate control and loudness, stores them with --save, adds the files to a TConversionList,
// applies the edits to each record and starts a TBatchSession. The session reports to
// TTerminalView, which draws progress and forwards each task's end to the worker run.
// TInterruptibleLoop runs until the view sees the batch end, and a stop signal wakes it through
// mainLoop, after which the loop cancels the session once.
std::atomic<TMainLoop*> mainLoop{nullptr};

// Handed to CatchStopSignals. The pointer is atomic because the loop is set and cleared on this
// thread while the wake comes from the signal side; when no loop exists, the load finds null and
// nothing happens.
void WakeLoop() {
  if (TMainLoop* loop = mainLoop.load()) loop->Wake();
}

// Ctrl-C wakes this loop for as long as it exists.
class TInterruptibleLoop : public TMainLoop {
public:
  // The constructor publishes this loop and the destructor clears it. Copying is deleted because a
  // copy's destructor would clear the pointer while the original still runs.
  TInterruptibleLoop() { mainLoop = this; }
  ~TInterruptibleLoop() { mainLoop = nullptr; }
  TInterruptibleLoop(const TInterruptibleLoop&) = delete;
  TInterruptibleLoop& operator=(const TInterruptibleLoop&) = delete;
};

const char* kUsage =
    "usage: quillon-batch [options] FILE...\n"
    "  --settings FILE        the user settings file (default: the program's own)\n"
    "  --catalogue FILE       the format catalogue (default: the program's own)\n"
    "  --list-formats         print \"CODE<TAB>display name\" for every format and exit\n"
    "  --format CODE          convert to this format (default: the stored one)\n"
    "  --output DIR           the output folder (default: the stored one)\n"
    "  --jobs N               convert up to N files at once: 1 to 4 a core (default: the cores shared\n"
    "                         by the codec threads of each file; while --threads is 0, a file a core,\n"
    "                         at most 4)\n"
    "  --threads N            codec threads of each file: 0 (the default) shares the cores among the\n"
    "                         files converting at once; up to 4 a core\n"
    "  --save                 store --format, --output, --threads, the rate control and --loudness in\n"
    "                         the settings file, as the window's controls do; without it the run\n"
    "                         stores nothing\n"
    "  --trim START-END       seconds of every file\n"
    "  --crop TOP,LEFT,BOTTOM,RIGHT   crop margins in source pixels\n"
    "  --brightness N         0 to 512, 255 leaves it as it is\n"
    "  --contrast N           -100 to 100, 0 leaves it as it is\n"
    "  --saturation N         0 to 512, 255 leaves it as it is\n"
    "  --exposure N           -255 to 512, 0 leaves it as it is\n"
    "  --text TEXT            a text watermark, styled by the options after it:\n"
    "                         --at X,Y --font FAMILY --size PT --color RRGGBB --background RRGGBB|none\n"
    "                         --opacity 0-255 --bold --italic --underline --strikeout --from SEC --to SEC\n"
    "  --image FILE           a picture watermark: --at X,Y --opacity 0-255 --from SEC --to SEC\n"
    "  --size-answer yes|no   the answer to the frame-size question (default no: the source size)\n"
    "  --deinterlace auto|on|off  deinterlace: auto (the default) when the source is interlaced and\n"
    "                         the format progressive (stored as the format's \"deinterlace\" with --save)\n"
    "Rate control of the formats that have it (groups 1 and 2; --save stores them in the format's section):\n"
    "  --quality N            constant quality on the encoder's own scale (lower is better; the\n"
    "                         format's range: x264/x265 0-51, VP9/AV1 0-63, MP3 0-9)\n"
    "  --bitrate K            an average bit rate in kbit/s, 1 to 1000000\n"
    "  --size MB              a size goal for each whole output in megabytes (10^6 bytes), more than 0\n"
    "                         and at most 1000000, reached in two passes; given before any --text or\n"
    "                         --image (after them --size is the text's point size)\n"
    "  --speed NAME           the encoder's speed: x264/x265 ultrafast ... veryslow, VP9 0-8, AV1 0-13\n"
    "  --loudness LUFS|off    normalise the loudness (EBU R128) to LUFS, -70 to -5, in two passes over\n"
    "                         the sound (the formats' default target: -16, -23 for DVD, SVCD, VCD,\n"
    "                         MPEG-2 and DV); off: as the source; --save stores it in the format's section\n"
    "Whole numbers are written in decimal, without blanks or a \"+\".\n"
    "Ctrl-C, SIGTERM or SIGHUP stops as Cancel does and keeps what was converted as NAME_(partial).EXT;\n"
    "a second Ctrl-C a second later ends at once, keeping nothing.\n"
    "Exit status: 0 every file converted whole; 3 every file converted, some with losses (a\n"
    "damaged or incomplete source: shorter than asked); 1 a file failed, was left out or the run\n"
    "was stopped; 2 wrong options.\n";

// Every file converted, but some shorter than asked.
constexpr int kExitWithLosses = 3;

// The worker's options join the list of options, before the notes that end it.
std::string Usage() {
  // Finds the end of the last line that starts with two spaces, which is the last option line, and
  // inserts the worker's usage there. end uses min(find, size - 1) + 1, so a last line without
  // '\n' ends at size instead of overflowing from npos. In kUsage the insertion falls after the
  // loudness option's "MPEG-2 and DV" line, before "Whole numbers are written...".
  std::string text = kUsage;
  size_t afterOptions = 0;
  for (size_t line = 0; line < text.size();) {
    const size_t end = std::min(text.find('\n', line), text.size() - 1) + 1;
    if (text.compare(line, 2, "  ") == 0) afterOptions = end;
    line = end;
  }
  return text.insert(afterOptions, TWorkerRun::kUsage);
}

// Separates wrong options, which main reports with the usage text and status 2, from the other
// failures, which give status 1.
class TUsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A watermark as given on the command line; the times default to the whole file.
struct TWatermarkArgs {
  // Unset From and To become 0 and the record's LengthSec in Edited.
  TWmRec Entry;
  std::optional<int> From, To;
};

// Each unset optional leaves the stored setting or the model's default as it is.
struct TArguments {
  std::string Settings, Catalogue;
  bool ListFormats = false;
  std::optional<int> Format;
  std::optional<std::string> Output;
  std::optional<std::string> Deinterlace;
  std::optional<int> Jobs;  // unset: as many as the cores take, as the windows' Automatic
  std::optional<int> Threads;
  bool Save = false;
  std::optional<std::pair<double, double>> Trim;
  std::optional<std::array<int, 4>> Crop;
  std::optional<int> Brightness, Contrast, Saturation, Exposure;
  std::vector<TWatermarkArgs> Watermarks;
  bool SizeAnswer = false;
  // Rate control: at most one of quality, bit rate and size goal.
  std::optional<int> Quality;
  std::optional<int> Bitrate;
  std::optional<double> SizeMB;
  std::optional<std::string> Speed;
  std::optional<TLoudnessChoice> Loudness;
  std::vector<std::string> Files;
  TWorkerRun Worker;
};

// Decimal only: a blank, a "+" or "0x" is a typing slip, not a number.
int IntArg(const std::string& option, const std::string& value) {
  long long number = 0;
  // The range check refuses numbers that a long long holds but an int does not: "3000000000" is
  // refused here.
  if (value.empty() || value[0] == '+' || !IsWholeNumber(value, &number) || number < INT32_MIN || number > INT32_MAX) {
    throw TUsageError(option + " takes a whole number, not '" + value + "'");
  }
  return static_cast<int>(number);
}

// what follows the range in the message: "--contrast 150" gives "--contrast takes -100 to 100, not
// 150".
int BoundedArg(const std::string& option, const std::string& value, int low, int high, const char* what = "") {
  const int number = IntArg(option, value);
  if (number < low || number > high) {
    throw TUsageError(Format("%s takes %d to %d%s, not %d", option.c_str(), low, high, what, number));
  }
  return number;
}

// The model's ranges of the four effects.
struct TEffectRange {
  const char* Option;
  int Low, High;
};
constexpr TEffectRange kBrightnessRange{"--brightness", 0, 512};
constexpr TEffectRange kContrastRange{"--contrast", -100, 100};
constexpr TEffectRange kSaturationRange{"--saturation", 0, 512};
constexpr TEffectRange kExposureRange{"--exposure", -255, 512};

int EffectArg(const TEffectRange& range, const std::string& value) {
  return BoundedArg(range.Option, value, range.Low, range.High);
}

// Seconds may be fractional; negative values are refused.
double SecondsArg(const std::string& option, const std::string& value) {
  double seconds = 0;
  if (!IsNumber(value, &seconds) || seconds < 0) throw TUsageError(option + " takes seconds, not '" + value + "'");
  return seconds;
}

// Splits on every comma, and empty pieces go to IntArg, which refuses them: "10,20" gives 10 (pos
// 0 to 2) and 20 (pos 3 to 5), and then pos 6 ends the loop. "10,20," gives an empty third piece,
// because pos equals the size once more. The count is checked only after every piece has parsed.
std::vector<int> IntList(const std::string& option, const std::string& value, size_t count) {
  std::vector<int> numbers;
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t end = value.find(',', pos);
    if (end == std::string::npos) end = value.size();
    numbers.push_back(IntArg(option, value.substr(pos, end - pos)));
    pos = end + 1;
  }
  if (numbers.size() != count)
    throw TUsageError(option + " takes " + std::to_string(count) + " numbers: '" + value + "'");
  return numbers;
}

// "FF8000" gives rgb 0xFF8000, so red is 255, green is 128 and blue is 0.
TColor ColorArg(const std::string& option, const std::string& value) {
  if (value.size() != 6 || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    throw TUsageError(option + " takes a colour as RRGGBB, not '" + value + "'");
  }
  const unsigned rgb = static_cast<unsigned>(std::stoul(value, nullptr, 16));
  return RgbColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
}

// value is passed uncalled, so the argument index advances only when the worker takes the option
// as its own; its invalid_argument becomes TUsageError so that a wrong worker option also exits
// with 2.
bool WorkerOption(TWorkerRun& worker, const std::string& option, const std::function<std::string()>& value) {
  try {
    return worker.ParseOption(option, value);
  } catch (const std::invalid_argument& e) {
    throw TUsageError(e.what());
  }
}

TArguments ParseArguments(int argc, char** argv) {
  TArguments args;
  // Points at the watermark that the styling options change. emplace_back may move the vector's
  // entries, but current is reset to back() right after each one, so no older pointer is kept.
  TWatermarkArgs* current = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Throws instead of returning an empty value when the option is the last argument.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw TUsageError(option + " needs a value");
      return argv[++i];
    };
    // A styling option before any --text or --image has nothing to style and is refused.
    const auto watermark = [&]() -> TWatermarkArgs& {
      if (!current) throw TUsageError(option + " belongs after --text or --image");
      return *current;
    };
    if (option == "--settings") {
      args.Settings = value();
    } else if (option == "--catalogue") {
      args.Catalogue = value();
    } else if (option == "--list-formats") {
      args.ListFormats = true;
    } else if (option == "--format") {
      // Only parsed here; Run checks that the code names a format.
      args.Format = IntArg(option, value());
    } else if (option == "--output") {
      args.Output = value();
      if (args.Output->empty()) throw TUsageError("--output takes a folder, not an empty name");
    } else if (option == "--deinterlace") {
      args.Deinterlace = value();
      if (!IsDeinterlaceChoice(*args.Deinterlace)) throw TUsageError("--deinterlace takes auto, on or off");
    } else if (option == "--jobs") {
      args.Jobs = BoundedArg(option, value(), 1, MaxWorkerCount(), " (4 a core)");
    } else if (option == "--threads") {
      args.Threads = BoundedArg(option, value(), 0, MaxWorkerCount(), " (0: one a core; at most 4 a core)");
    } else if (option == "--save") {
      args.Save = true;
    } else if (option == "--trim") {
      const std::string range = value();
      // Splits at the first dash: "10-25.5" gives 10 and 25.5. Negative numbers are refused
      // anyway, so "5--3" fails on "-3".
      const size_t dash = range.find('-');
      if (dash == std::string::npos) throw TUsageError("--trim takes START-END in seconds");
      const double start = SecondsArg(option, range.substr(0, dash));
      const double end = SecondsArg(option, range.substr(dash + 1));
      if (end <= start) throw TUsageError("--trim needs an end after its start");
      args.Trim = std::make_pair(start, end);
    } else if (option == "--crop") {
      const std::vector<int> c = IntList(option, value(), 4);
      for (int margin : c) {
        if (margin < 0) throw TUsageError("--crop takes margins of 0 or more");
      }
      // Kept in the order TOP, LEFT, BOTTOM, RIGHT, which Edited reads by index.
      args.Crop = std::array<int, 4>{c[0], c[1], c[2], c[3]};
    } else if (option == "--brightness") {
      args.Brightness = EffectArg(kBrightnessRange, value());
    } else if (option == "--contrast") {
      args.Contrast = EffectArg(kContrastRange, value());
    } else if (option == "--saturation") {
      args.Saturation = EffectArg(kSaturationRange, value());
    } else if (option == "--exposure") {
      args.Exposure = EffectArg(kExposureRange, value());
    } else if (option == "--text" || option == "--image") {
      // Each --text or --image starts a new watermark, and the styling options after it apply to
      // that one until the next.
      args.Watermarks.emplace_back();
      current = &args.Watermarks.back();
      if (option == "--text") {
        current->Entry.Kind = wkText;
        current->Entry.Text = value();
      } else {
        current->Entry.Kind = wkImage;
        current->Entry.ImageFile = value();
      }
    } else if (option == "--at") {
      // Text and image watermarks keep their position in different fields, chosen by Kind.
      const std::vector<int> at = IntList(option, value(), 2);
      TWmRec& entry = watermark().Entry;
      (entry.Kind == wkText ? entry.TextLeft : entry.ImageLeft) = at[0];
      (entry.Kind == wkText ? entry.TextTop : entry.ImageTop) = at[1];
    } else if (option == "--font") {
      watermark().Entry.Font.Name = value();
    } else if (option == "--size" && !current) {
      double megabytes = 0;
      const std::string given = value();
      if (!IsNumber(given, &megabytes) || megabytes <= 0 || megabytes > 1000000) {
        throw TUsageError("--size takes megabytes, more than 0 and at most 1000000, not '" + given + "'");
      }
      args.SizeMB = megabytes;
    } else if (option == "--size") {
      watermark().Entry.Font.Size = IntArg(option, value());
    } else if (option == "--quality") {
      args.Quality = IntArg(option, value());
    } else if (option == "--bitrate") {
      args.Bitrate = IntArg(option, value());
      if (*args.Bitrate < 1 || *args.Bitrate > 1000000) throw TUsageError("--bitrate takes 1 to 1000000 kbit/s");
    } else if (option == "--speed") {
      args.Speed = value();
    } else if (option == "--loudness") {
      const std::string given = value();
      double lufs = 0;
      // The target stored with "off" is only a placeholder; ApplyLoudness puts the run's stored
      // target in its place.
      if (given == "off") {
        args.Loudness = TLoudnessChoice{false, 0};
      } else if (IsNumber(given, &lufs) && lufs >= kLoudnessTargetMin && lufs <= kLoudnessTargetMax) {
        args.Loudness = TLoudnessChoice{true, lufs};
      } else {
        throw TUsageError("--loudness takes a target in LUFS from -70 to -5, or off, not '" + given + "'");
      }
    } else if (option == "--color") {
      watermark().Entry.Font.Color = ColorArg(option, value());
    } else if (option == "--background") {
      const std::string color = value();
      TWmRec& entry = watermark().Entry;
      // "none" clears the background; anything else must be a colour.
      entry.HasBackColor = color != "none";
      if (entry.HasBackColor) entry.BackColor = ColorArg(option, color);
    } else if (option == "--opacity") {
      const int opacity = IntArg(option, value());
      if (opacity < 0 || opacity > 255) throw TUsageError("--opacity takes 0 to 255");
      // As with --at, Kind chooses the text or the image opacity.
      TWmRec& entry = watermark().Entry;
      (entry.Kind == wkText ? entry.TextOpacity : entry.ImageOpacity) = opacity;
    } else if (option == "--bold" || option == "--italic" || option == "--underline" || option == "--strikeout") {
      // The flags are ORed together, so several styles can combine.
      const uint8_t flag = option == "--bold"        ? fsBold
                           : option == "--italic"    ? fsItalic
                           : option == "--underline" ? fsUnderline
                                                     : fsStrikeOut;
      watermark().Entry.Font.Style |= flag;
    } else if (option == "--from") {
      watermark().From = IntArg(option, value());
    } else if (option == "--to") {
      watermark().To = IntArg(option, value());
    } else if (option == "--size-answer") {
      const std::string answer = value();
      if (answer != "yes" && answer != "no") throw TUsageError("--size-answer takes yes or no");
      args.SizeAnswer = answer == "yes";
    } else if (WorkerOption(args.Worker, option, value)) {
    } else if (option.rfind("--", 0) == 0) {
      throw TUsageError("unknown option " + option);
    } else {
      args.Files.push_back(option);
    }
  }
  return args;
}

// Warnings and the frame-size question, answered on the terminal.
class TTerminalPrompt : public TUserPrompt {
public:
  // Question never reads the terminal: it echoes the fixed --size-answer and returns it.
  explicit TTerminalPrompt(bool sizeAnswer) : sizeAnswer_(sizeAnswer) {}
  void Warning(const std::string& text) override {
    std::fprintf(stderr, "Warning: %s\n", EscapeControls(text).c_str());
  }
  bool Question(const std::string& text) override {
    std::fprintf(stderr, "%s %s\n", text.c_str(), sizeAnswer_ ? "Yes" : "No");
    return sizeAnswer_;
  }

private:
  bool sizeAnswer_;
};

// Nothing opens a window or powers anything off from a terminal run.
class TQuietShell : public TShell {
public:
  // Both do nothing, so a batch that stores an open-folder or power-off choice changes nothing
  // here.
  void OpenFolder(const std::string&) override {}
  void PowerOff() override {}
};

// Works on a copy and returns it, so Run can commit it in one step. Trim seconds become
// microseconds: --trim 10-25.5 gives TrimStart 10,000,000 and TrimLength 15,500,000. Each text
// watermark gets its measured width and height from TextExtent with its own font.
TlvFilesRecord Edited(const TArguments& args, TlvFilesRecord record) {
  if (args.Trim) {
    record.TrimStart = static_cast<int64_t>(args.Trim->first * 1000000.0);
    record.TrimLength = static_cast<int64_t>((args.Trim->second - args.Trim->first) * 1000000.0);
  }
  if (args.Crop) {
    record.CropTop = (*args.Crop)[0];
    record.CropLeft = (*args.Crop)[1];
    record.CropBottom = (*args.Crop)[2];
    record.CropRight = (*args.Crop)[3];
  }
  if (args.Brightness) record.Brightness = *args.Brightness;
  if (args.Contrast) record.Contrast = *args.Contrast;
  if (args.Saturation) record.Saturation = *args.Saturation;
  if (args.Exposure) record.Exposure = *args.Exposure;
  for (const TWatermarkArgs& given : args.Watermarks) {
    TWmRec entry = given.Entry;
    entry.StartTime = given.From.value_or(0);
    entry.EndTime = given.To.value_or(record.LengthSec);
    if (entry.Kind == wkText) {
      const TTextExtent extent = TextExtent(entry.Text, entry.Font);
      entry.TextWidth = extent.Width;
      entry.TextHeight = extent.Height;
    }
    record.Watermarks.push_back(entry);
  }
  return record;
}

// The batch on a terminal: a line for each file being converted and one for the batch, redrawn
// in place; on a pipe a line for each report and one for the batch whenever a file ends. Files
// that did not convert are listed at the end.
class TTerminalView : public TBatchView {
public:
  // Whether stderr is a terminal decides between redrawing a block in place and printing plain
  // lines.
  explicit TTerminalView(const TConversionList& list) : list_(list), terminal_(::isatty(STDERR_FILENO)) {}

  // The batch has tasks files, up to jobs at once, from now on.
  void Begin(int tasks, int jobs) {
    tasks_ = tasks;
    // jobs is kept at 1 or more because TaskEnded counts task starts with it.
    jobs_ = std::max(1, jobs);
    start_ = std::chrono::steady_clock::now();
    Redraw();
  }

  void RowProgressChanged(int, const std::string&) override {}
  void RowNote(int row, const std::string& note) override {
    std::fprintf(stderr, "%s: %s\n", list_.Row(row).Caption.c_str(), note.c_str());
  }
  void RowFailed(int row, const std::string&) override { failedRows_.insert(row); }
  void RowConvertedWithLosses(int row, const std::string&) override { lossRows_.insert(row); }
  void ProgressChanged(const TProgressTexts& texts) override {
    // try_emplace keeps the time of a task's first report as its start, and later reports only
    // replace the texts. On a pipe, every report becomes a line of its own.
    auto [it, fresh] = running_.try_emplace(texts.TaskIndex, TRunning{texts, std::chrono::steady_clock::now()});
    if (!fresh) it->second.Texts = texts;
    if (terminal_) return Redraw();
    std::fprintf(stderr, "%s\n", FileLine(it->second).c_str());
  }
  // Tasks start in order as others end, so task k started at the (k - jobs + 1)-th end, ends_[k -
  // jobs]. With 2 jobs, task 3 has startedAfter 2 and started at ends_[1], the second end. Tasks
  // below jobs, and any task whose end is not yet recorded, count from the batch start.
  void TaskEnded(int taskIndex, int row) override {
    ++endedFiles_;
    const auto it = running_.find(taskIndex);
    // The engine starts the tasks in order, each as soon as one before it has ended.
    const size_t startedAfter = static_cast<size_t>(std::max(0, taskIndex - jobs_ + 1));
    const auto started = taskIndex < jobs_ || startedAfter > ends_.size() ? start_ : ends_[startedAfter - 1];
    if (OnTaskEnded) OnTaskEnded(taskIndex, row, Seconds(started));
    ends_.push_back(std::chrono::steady_clock::now());
    // A file ends on the line it had; one that never reported ends on its name.
    const std::string line = (it != running_.end() ? FileLine(it->second) : EscapeControls(ExtractFileName(list_.Row(row).Caption))) +
                             (failedRows_.count(row) ? " failed"
                              : lossRows_.count(row)  ? " done with losses"
                              : it != running_.end() && it->second.Texts.Percent >= 100 ? " done"
                                                                                          : " stopped");
    // The suffix is chosen in order: failed, then losses, then done at 100%, else stopped. The
    // task then leaves running_, so it drops out of the block.
    if (it != running_.end()) running_.erase(it);
    Message(line);
    // On a pipe, the batch line follows each file's end.
    if (!terminal_) std::fprintf(stderr, "%s\n", TotalLine().c_str());
  }
  // The batch's line stays as the last word on the batch.
  void BatchEnded(const TBatchOutcome&) override {
    Redraw();
    // Zeroing drawn_ keeps the final block on screen; otherwise a later ClearBlock would erase it.
    drawn_ = 0;
    ended_ = true;
  }

  // A line above the block, which stays.
  void Message(const std::string& line) {
    // Clearing first and redrawing after puts the message above the block, where it stays.
    ClearBlock();
    std::fprintf(stderr, "%s\n", line.c_str());
    Redraw();
  }

  bool Ended() const { return ended_; }

  // Each task's end, with the seconds it took.
  std::function<void(int taskIndex, int row, double seconds)> OnTaskEnded;

private:
  struct TRunning {
    TProgressTexts Texts;
    std::chrono::steady_clock::time_point Start;
  };

  std::string FileLine(const TRunning& running) const {
    const TProgressTexts& texts = running.Texts;
    const double elapsed = Seconds(running.Start);
    const int percent = texts.Percent;
    // Projects the rest from the rate so far: 25% after 60 s leaves 180 s. At 0% it shows 0.
    const double remaining = percent > 0 ? elapsed * (100 - percent) / percent : 0;
    const std::string name = EscapeControls(ExtractFileName(list_.Row(texts.Row).Caption));
    return Format("%s %s %3d%% elapsed %s remaining %s size %s", texts.Progress.c_str(), name.c_str(), percent,
                  Clock(elapsed).c_str(), Clock(remaining).c_str(), texts.Size.c_str());
  }

  // Files ended count whole; running ones by their share.
  std::string TotalLine() const {
    int percentSum = 100 * endedFiles_;
    for (const auto& [task, running] : running_) percentSum += std::min(running.Texts.Percent, 100);
    // Four tasks with one ended and two running at 50% and 30% give (100 + 50 + 30) / 4 = 45%. A
    // running task counts at most 100.
    const int percent = tasks_ > 0 ? percentSum / tasks_ : 0;
    return Format("batch %d of %d files ended, %d converting, %3d%% elapsed %s", endedFiles_, tasks_,
                  static_cast<int>(running_.size()), percent, Clock(Seconds(start_)).c_str());
  }

  void Redraw() {
    if (!terminal_) return;
    ClearBlock();
    for (const auto& [task, running] : running_) std::fprintf(stderr, "%s\n", FileLine(running).c_str());
    std::fprintf(stderr, "%s\n", TotalLine().c_str());
    // drawn_ counts the lines just printed, so that ClearBlock moves up exactly over them.
    drawn_ = static_cast<int>(running_.size()) + 1;
  }
  // Back to the block's first line, each line cleared.
  void ClearBlock() {
    if (!terminal_ || drawn_ == 0) return;
    // Moves the cursor up drawn_ lines and erases to the end of the screen.
    std::fprintf(stderr, "\x1b[%dA\x1b[J", drawn_);
    drawn_ = 0;
  }

  static double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  }
  static std::string Clock(double seconds) {
    const int s = static_cast<int>(seconds);
    // The fraction is dropped: 3725.9 s shows 01:02:05.
    return Format("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  }

  const TConversionList& list_;
  bool terminal_;
  int drawn_ = 0;  // lines of the block on the terminal now
  bool ended_ = false;
  int tasks_ = 0;
  int endedFiles_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int jobs_ = 1;
  // Read by TaskEnded to estimate when later tasks started.
  std::vector<std::chrono::steady_clock::time_point> ends_;  // of the tasks, in the order they ended
  std::map<int, TRunning> running_;  // by task
  std::set<int> failedRows_;
  std::set<int> lossRows_;
};

int ListFormats() {
  for (const TFormatGroup& group : FormatGroups()) {
    // In the order FormatGroups gives them, group by group.
    for (const TFormatEntry& entry : group.Formats) std::printf("%d\t%s\n", entry.Code, entry.DisplayName.c_str());
  }
  return 0;
}

// Checks the rate control options against what the format offers and applies them to this run;
// with store, also to the format's section, as the format settings window saves them.
void ApplyRateControl(const TArguments& args, TRunSettings& run, IniFile* store) {
  // Called once without a store, to check the options and apply them, and again with the settings
  // under --save. With none of the four options it returns before reading anything. The choice
  // starts from the run's own values, so anything not given keeps its stored value. --bitrate only
  // sets the mode in the choice; its number goes to a bit-rate field below.
  const int modes = (args.Quality ? 1 : 0) + (args.Bitrate ? 1 : 0) + (args.SizeMB ? 1 : 0);
  if (modes == 0 && !args.Speed) return;
  if (modes > 1) throw TUsageError("--quality, --bitrate and --size exclude each other");
  const int code = run.FormatCode;
  const TRateControlCatalogue rate = ReadRateControlCatalogue(run.Catalogue, code);
  const std::string& name = run.FormatName;
  // A format with no modes in the catalogue takes none of these options, --speed included.
  if (rate.Modes.empty()) {
    throw TUsageError(Format("%s has no rate control: --quality, --bitrate, --size and --speed are for the formats "
                             "of groups 1 and 2 that offer them",
                             name.c_str()));
  }
  const auto offers = [&](const char* mode) {
    return std::any_of(rate.Modes.begin(), rate.Modes.end(),
                       [&](const std::string& m) { return RateControlValue(m) == mode; });
  };
  TRateControlChoice choice{run.Job.RateControl, run.Job.Quality, run.Job.SizeMB, run.Job.Speed};
  if (args.Quality) {
    // The range comes from the format's catalogue entry, not from a fixed table.
    if (*args.Quality < rate.QualityMin || *args.Quality > rate.QualityMax) {
      throw TUsageError(Format("--quality takes %d to %d for %s", rate.QualityMin, rate.QualityMax, name.c_str()));
    }
    choice.Mode = "quality";
    choice.Quality = std::to_string(*args.Quality);
  }
  if (args.Bitrate) choice.Mode = "bitrate";
  if (args.SizeMB) {
    if (!offers("size")) throw TUsageError(name + " offers no size goal");
    choice.Mode = "size";
    // %g writes 700 as "700" and 1.5 as "1.5".
    choice.SizeMB = Format("%g", *args.SizeMB);
  }
  if (args.Speed) {
    if (rate.Speeds.empty()) throw TUsageError(name + " has no speed choice");
    if (std::find(rate.Speeds.begin(), rate.Speeds.end(), *args.Speed) == rate.Speeds.end()) {
      std::string list;
      for (const std::string& speed : rate.Speeds) list += (list.empty() ? "" : ", ") + speed;
      throw TUsageError("--speed takes one of " + list + " for " + name);
    }
    choice.Speed = *args.Speed;
  }
  run.Job.RateControl = choice.Mode;
  run.Job.Quality = choice.Quality;
  run.Job.SizeMB = choice.SizeMB;
  run.Job.Speed = choice.Speed;
  // A bit rate goes where the window keeps a typed one: the video's, or the sound's alone.
  const bool video = !Trim(run.Job.VideoEncoder).empty();
  if (args.Bitrate) (video ? run.Job.VideoBitRate : run.Job.AudioBitRate) = std::to_string(*args.Bitrate);
  if (!store) return;
  const std::string section = FormatSectionName(code);
  if (args.Bitrate) {
    const TChoice which = video ? TChoice::VideoBitRate : TChoice::AudioBitRate;
    // The index is set to kNoEntry and the value is written beside it: a typed rate, not an entry
    // of a list.
    store->WriteInteger(section, ChoiceIndexKey(which), kNoEntry);
    store->WriteString(section, ChoiceValueKey(which), std::to_string(*args.Bitrate));
  }
  WriteRateControlChoice(*store, code, choice);
}

// Applies --loudness to this run and, with store, to the format's section.
void ApplyLoudness(const TArguments& args, TRunSettings& run, IniFile* store) {
  // Only turning the loudness on needs a sound encoder other than "copy"; "off" is accepted for
  // any format. With "off", the run's stored target is kept, and with --save it is written back
  // unchanged.
  if (!args.Loudness) return;
  const std::string encoder = Trim(run.Job.AudioEncoder);
  if (args.Loudness->On && (encoder.empty() || encoder == "copy")) {
    throw TUsageError(run.FormatName + " does not encode sound: --loudness is for the formats that do");
  }
  TLoudnessChoice choice{args.Loudness->On, args.Loudness->On ? args.Loudness->TargetLufs : run.Job.LoudnessLufs};
  run.Job.Loudness = choice.On;
  run.Job.LoudnessLufs = choice.TargetLufs;
  if (store) WriteLoudnessChoice(*store, run.FormatCode, choice);
}

// A report that lost lines fails the run: the scheduler's user reads the report, not the terminal.
int WorkerExit(const TWorkerRun& worker, int status) {
  // Unreadable entries force status 1 even when every file converted; a report error is printed
  // and also gives 1.
  if (worker.UnreadableEntries()) status = 1;
  if (worker.ReportError().empty()) return status;
  std::fprintf(stderr, "%s\n", worker.ReportError().c_str());
  return 1;
}

int Run(int argc, char** argv) {
  // --help is looked for before parsing, so it works even next to wrong options.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::fputs(Usage().c_str(), stdout);
      return 0;
    }
  }
  TArguments args = ParseArguments(argc, argv);
  if (args.ListFormats) return ListFormats();
  TWorkerRun& worker = args.Worker;
  // The worker may take the files from a list or a shard, so an empty command line list is refused
  // only when it does not.
  const std::vector<std::string> files = worker.Files(args.Files);
  if (files.empty() && !worker.FromListOrShard()) throw TUsageError("no files to convert");
  // From the start: a stop while the files are looked at converts nothing.
  CatchStopSignals(WakeLoop);

  TGlobalObject global;
  global.SetSettingsFileName(args.Settings);
  global.SetFormatFileName(args.Catalogue);
  IniFile settings(global.SettingsFileName());
  const IniFile catalogue(global.FormatFileName());
  // A settings file that cannot be read is not taken for an empty one: the user's choices would
  // silently be the defaults.
  if (const std::string problem = settings.Problem(); !problem.empty()) throw std::runtime_error(problem);
  // A name that exists as a file cannot be the output folder; a folder that does not exist yet is
  // let through.
  if (args.Output && FileExists(*args.Output)) {
    throw TUsageError("--output takes a folder; " + *args.Output + " is a file");
  }
  // A picture that cannot be read would only be left out of every frame: say so before starting.
  for (const TWatermarkArgs& given : args.Watermarks) {
    if (given.Entry.Kind == wkImage) ReadWatermarkPicture(given.Entry.ImageFile);
  }
  if (args.Format && !FindFormatByCode(*args.Format)) {
    throw TUsageError(Format("--format %d is not a format; --list-formats shows them", *args.Format));
  }
  const TRunChoices choices{args.Format, args.Output, args.Threads, args.Deinterlace};
  // Read once: what other runs or windows store from now on does not reach this run.
  TRunSettings run = ReadRunSettings(settings, catalogue, choices);
  if (!run.Refusal.empty()) throw std::runtime_error(run.Refusal);
  for (const std::string& problem : run.Problems) {
    std::fprintf(stderr, "Warning: %s\n", EscapeControls(problem).c_str());
  }
  // Applied before --save, so that a wrong value is refused before anything is written. A write
  // failure under --save is only a warning, because the run already holds the values.
  ApplyRateControl(args, run, nullptr);
  ApplyLoudness(args, run, nullptr);
  if (args.Save) {
    try {
      StoreRunChoices(settings, choices);
      ApplyRateControl(args, run, &settings);
      ApplyLoudness(args, run, &settings);
    } catch (const IniWriteError& e) {
      std::fprintf(stderr, "Warning: %s; this run uses the options given without storing them.\n", e.what());
    }
  }

  TFFLogger& logger = TFFLogger::Instance();
  // Engine messages are silenced; each file's failure is listed after the batch.
  logger.SetLogLevel(llQuiet);  // failures are reported per file at the end
  logger.SetOnLog(
      [](const void*, uint32_t, TLogLevel, const std::string& msg) { std::fprintf(stderr, "%s\n", msg.c_str()); });

  // The report is opened before WithoutFinished, which gets the output folder and the format's
  // extension.
  worker.OpenReport();
  const std::vector<std::string> toConvert = worker.WithoutFinished(files, run.OutputFolder, "." + run.Output.FileExt);

  TTerminalPrompt prompt(args.SizeAnswer);
  TZAvuzuZAR engine;
  TConversionList list;
  std::vector<std::string> rejected;
  // Files the list will not take go into rejected with their reasons; prompt answers the
  // frame-size question for each file.
  if (!toConvert.empty()) list.AddFiles(toConvert, engine, LibraryFolderPath(), run, prompt, &rejected);
  worker.FilesAdded(toConvert, list, rejected);
  // With nothing added, the status is 0 when nothing was rejected, for example when every file was
  // already finished, and 1 otherwise.
  if (list.Count() == 0) {
    for (const std::string& reason : rejected) std::fprintf(stderr, "%s\n", EscapeControls(ErrorMessageText(reason)).c_str());
    if (rejected.empty()) std::fprintf(stderr, "Nothing to convert.\n");
    return WorkerExit(worker, rejected.empty() ? 0 : 1);
  }
  // The libraries are loaded only once there is something to convert.
  if (!engine.LoadLibraries(LibraryFolderPath())) throw std::runtime_error(engine.LastError());
  // Every row takes the same edits: copy, edit, commit.
  for (int i = 0; i < list.Count(); ++i) list.CommitRecord(i, Edited(args, list.RecordCopy(i)));

  // Created after CatchStopSignals; from here on a stop wakes this loop, and before it, WakeLoop
  // found null.
  TInterruptibleLoop loop;
  TTerminalView view(list);
  TQuietShell shell;
  TBatchSession session(engine, list, view, prompt, shell);
  // Each task's end reaches the worker run with the session's outcome as it stands then.
  view.OnTaskEnded = [&](int taskIndex, int row, double seconds) {
    worker.TaskEnded(taskIndex, row, seconds, list, session.Outcome());
  };
  session.OpenFolderAtEnd = false;
  session.KeepPreview = false;
  // Codec threads are shared among no more files than there are: with --jobs 4 and 2 files, they
  // are worked out for 2.
  const int jobs = args.Jobs.value_or(AutomaticFilesAtOnce(run.Threads));
  run.Threads = CodecThreadsFor(run.Threads, std::min(jobs, list.Count()));
  // A stop that came while the files were examined skips Start; queued is then false, and the
  // status is 1.
  const bool queued = !StopRequested() && session.Start(run, jobs);
  for (const std::string& removed : session.Outcome().Cleaned) {
    std::fprintf(stderr, "Removed %s, left by a run that ended without cleaning up\n", EscapeControls(removed).c_str());
  }
  bool cancelled = false;
  if (queued) {
    view.Begin(session.Outcome().Tasks, jobs);
    // The predicate runs on each wake: the first time a stop is seen, it cancels the session, and
    // the loop keeps going until BatchEnded marks the view as ended.
    loop.RunUntil([&] {
      if (StopRequested() && !cancelled) {
        cancelled = true;
        view.Message("Stopping...");
        session.Cancel();
      }
      return view.Ended();
    });
  }

  worker.BatchEnded(list, session.Outcome());
  if (session.Outcome().Finished > 0) {
    std::fprintf(stderr, "%d of %d files converted into %s\n", session.Outcome().Finished, session.Outcome().Tasks,
                 EscapeControls(session.OutputFolder()).c_str());
  }
  for (const std::string& reason : rejected) std::fprintf(stderr, "%s\n", EscapeControls(ErrorMessageText(reason)).c_str());
  for (const TBatchFailure& failure : session.Outcome().Failures) {
    std::fprintf(stderr, "%s: %s\n", EscapeControls(failure.File).c_str(),
                 EscapeControls(ErrorMessageText(failure.Reason)).c_str());
  }
  for (const TBatchFailure& loss : session.Outcome().Losses) {
    std::fprintf(stderr, "%s: converted with losses: %s\n", loss.File.c_str(), loss.Reason.c_str());
  }
  // Anything rejected, failed or never queued gives 1; otherwise any loss gives kExitWithLosses,
  // and none gives 0.
  const bool failed = !rejected.empty() || !session.Outcome().Failures.empty() || !queued;
  return WorkerExit(worker, failed ? 1 : session.Outcome().Losses.empty() ? 0 : kExitWithLosses);
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  quillon::KeepLargeAllocations();
  try {
    return quillon::Run(argc, argv);
  } catch (const quillon::TUsageError& e) {
    std::fprintf(stderr, "quillon-batch: %s\n%s", quillon::EscapeControls(e.what()).c_str(), quillon::Usage().c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillon-batch: %s\n", quillon::EscapeControls(quillon::ErrorMessageText(e.what())).c_str());
    return 1;
  }
}
