/*
 * Builds one run's TRunSettings from snapshots of the settings file and the format catalogue, with
 * the front end's TRunChoices laid over them. Stored values are checked as they are read. An
 * unusable value is reported through TProblems into run.Problems and replaced by a fallback. A
 * state that stops every batch (a catalogue that is missing, unreadable or lacks the format)
 * becomes run.Refusal instead. StoreRunChoices works the other way, writing the choices it is
 * given back into the settings file.
 */
#include "app/run_settings.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "app/output_naming.h"
#include "app/settings.h"
#include "formats/format_list.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

namespace {

// The text a job field holds when it should follow the source; it passes every check unchanged.
constexpr const char* kAsSource = "as source";

// Appends to the caller's vector rather than one of its own, so every message lands in
// run.Problems. Each message names the file's path, the section, the key, the value with control
// characters escaped, why it failed, and what is used instead.
class TProblems {
public:
  TProblems(const IniFile& file, std::vector<std::string>& out) : file_(file), out_(out) {}

  void Bad(const std::string& section, const std::string& key, const std::string& value, const std::string& why,
           const std::string& used) {
    out_.push_back(Format("%s [%s] %s: '%s' %s; %s is used instead", file_.Path().c_str(), section.c_str(),
                          key.c_str(), EscapeControls(value).c_str(), why.c_str(), used.c_str()));
  }

  // A stored whole number in [low, high]; a missing key is the default without a word.
  int Integer(const std::string& section, const std::string& key, int low, int high, int fallback,
              const std::string& fallbackText) {
    // Only a present but unusable value is reported. For example, "priority=7" checked against 0
    // to 3 gives "'7' is outside 0 to 3; 1 (Normal) is used instead" and returns 1.
    if (!file_.ValueExists(section, key)) return fallback;
    const std::string text = file_.ReadString(section, key, "");
    long long value = 0;
    if (!IsWholeNumber(Trim(text), &value)) {
      Bad(section, key, text, "is not a whole number", fallbackText);
      return fallback;
    }
    if (value < low || value > high) {
      Bad(section, key, text, Format("is outside %d to %d", low, high), fallbackText);
      return fallback;
    }
    return static_cast<int>(value);
  }

private:
  const IniFile& file_;
  std::vector<std::string>& out_;
};

void CheckFileShape(const IniFile& settings, std::vector<std::string>& problems) {
  // A file that cannot be read yields one message and skips the stray-line check, since every
  // setting falls back anyway.
  if (const std::string problem = settings.Problem(); !problem.empty()) {
    problems.push_back(problem + "; every setting takes its default");
    return;
  }
  std::string stray;
  if (const int line = settings.FirstStrayLine(&stray); line > 0) {
    problems.push_back(Format("%s line %d '%s' is not a [section], a key=value line in a section or a comment; "
                              "it is ignored",
                              settings.Path().c_str(), line, EscapeControls(Utf8Prefix(stray, 60)).c_str()));
  }
}

int ReadFormatCode(const IniFile& settings, TProblems& problems) {
  const TFormatEntry* fallback = FindFormatByCode(kFormatCodeDefault);
  // The fallback's description is built before the checks, so both failure messages name the same
  // replacement; an empty name stands in when the default code has no entry.
  const std::string used = Format("format %d (%s)", kFormatCodeDefault, fallback ? fallback->DisplayName.c_str() : "");
  if (!settings.ValueExists(kSelectedFormatSection, kFormatCodeKey)) return kFormatCodeDefault;
  const std::string text = settings.ReadString(kSelectedFormatSection, kFormatCodeKey, "");
  long long code = 0;
  if (!IsWholeNumber(Trim(text), &code)) {
    problems.Bad(kSelectedFormatSection, kFormatCodeKey, text, "is not a whole number", used);
    return kFormatCodeDefault;
  }
  // The range test comes first and short-circuits, so the cast to int only ever sees values from 0
  // to 100000.
  if (code < 0 || code > 100000 || !FindFormatByCode(static_cast<int>(code))) {
    problems.Bad(kSelectedFormatSection, kFormatCodeKey, text, "is not a format code (--list-formats shows them)", used);
    return kFormatCodeDefault;
  }
  return static_cast<int>(code);
}

// Both helpers trim the text and require a value above 0 and no greater than high. For example,
// PositiveWhole("0", 8) fails and PositiveNumber("29.97", 1000) passes.
bool PositiveNumber(const std::string& text, double high) {
  double value = 0;
  return IsNumber(Trim(text), &value) && value > 0 && value <= high;
}

bool PositiveWhole(const std::string& text, long long high) {
  long long value = 0;
  return IsWholeNumber(Trim(text), &value) && value > 0 && value <= high;
}

// The user's values of a format the job builder reads, each "as source" or a sane number. An empty
// text is what the window stores for a field left empty: the job builder passes over it.
void CheckJobProfile(const IniFile& settings, int code, TJobProfile& job, TProblems& problems) {
  const std::string section = FormatSectionName(code);
  // Without the format's own section in the user settings nothing is checked, the volume included.
  if (!settings.SectionExists(section)) return;
  struct TCheck {
    const char* Key;
    std::string* Value;
    std::function<bool(const std::string&)> Valid;
    const char* Why;
    const char* Default;
  };
  // Default is both the value put in place and the text the message names as used instead.
  const TCheck checks[] = {
      {"paraVideoBitRate", &job.VideoBitRate, [](const std::string& t) { return PositiveWhole(t, 1000000); },
       "is not a bit rate in kbit/s (1 to 1000000, or \"as source\")", "512"},
      {"paraFrameRate", &job.FrameRate, [](const std::string& t) { return PositiveNumber(t, 1000); },
       "is not a frame rate above 0 and up to 1000 (or \"as source\")", "29.97"},
      {"paraSampleRate", &job.SampleRate, [](const std::string& t) { return PositiveWhole(t, 768000); },
       "is not a sample rate in Hz (1 to 768000, or \"as source\")", "44100"},
      {"paraAudioBitRate", &job.AudioBitRate, [](const std::string& t) { return PositiveNumber(t, 10000); },
       "is not a bit rate in kbit/s (above 0 and up to 10000, or \"as source\")", "128"},
      {"paraChannel", &job.Channel, [](const std::string& t) { return PositiveWhole(t, 8); },
       "is not a channel count (1 to 8, or \"as source\")", "2"},
  };
  // Each check writes through Value into job, so a replaced value is what run.Job carries
  // afterwards.
  for (const TCheck& check : checks) {
    const std::string& value = *check.Value;
    // Blank values pass, as do "as source" and valid numbers. For example, paraChannel "10" fails
    // PositiveWhole(t, 8) and becomes "2".
    if (value == kAsSource || Trim(value).empty() || check.Valid(value)) continue;
    if (!settings.ValueExists(section, check.Key)) continue;  // a default of the job builder's own
    problems.Bad(section, check.Key, value, check.Why, check.Default);
    *check.Value = check.Default;
  }
  // 256ths of the source's level; 256 leaves it as it is.
  long long volume = 0;
  // Unlike the fields above, the volume is checked whether or not its key is stored. For example,
  // "5000" is reported and set to "256".
  if (!IsWholeNumber(Trim(job.Volume), &volume) || volume < 0 || volume > 4096) {
    problems.Bad(section, "paraVolume", job.Volume, "is not a volume in 256ths (0 to 4096)", "256 (100 %)");
    job.Volume = "256";
  }
}

}  // namespace

TRunSettings ReadRunSettings(const IniFile& settings, const IniFile& catalogue, const TRunChoices& choices) {
  TRunSettings run;
  // Both files are snapshotted first and everything below reads the copies, so a run sees one
  // state of each file.
  run.Settings = settings.Snapshot();
  run.Catalogue = catalogue.Snapshot();
  const IniFile& stored = run.Settings;

  // The refusal conditions are tried in order and only the first one found is kept: a catalogue
  // read problem, a missing catalogue file, an unknown format code, then a catalogue without the
  // format's section.
  if (const std::string problem = run.Catalogue.Problem(); !problem.empty()) {
    run.Refusal = "The format catalogue cannot be read: " + problem;
  } else if (!FileExists(catalogue.Path())) {
    run.Refusal = "The format catalogue " + catalogue.Path() + " is missing";
  }

  CheckFileShape(stored, run.Problems);
  TProblems problems(stored, run.Problems);
  // A chosen code skips ReadFormatCode, so an unknown choice is not replaced by the default; it
  // ends up as a refusal below.
  run.FormatCode = choices.FormatCode ? *choices.FormatCode : ReadFormatCode(stored, problems);
  if (const TFormatEntry* format = FindFormatByCode(run.FormatCode)) {
    run.FormatName = format->DisplayName;
  } else if (run.Refusal.empty()) {
    run.Refusal = Format("%d is not a format code", run.FormatCode);
  }
  if (run.Refusal.empty() && !run.Catalogue.SectionExists(FormatSectionName(run.FormatCode))) {
    run.Refusal = Format("The format catalogue %s has no format %d", catalogue.Path().c_str(), run.FormatCode);
  }

  run.OutputFolder = choices.OutputFolder ? *choices.OutputFolder : EffectiveOutputFolder(stored);
  // An empty chosen or effective folder is replaced by what EffectiveOutputFolder gives for
  // settings with nothing stored, keeping OutputFolder non-empty.
  if (run.OutputFolder.empty()) run.OutputFolder = EffectiveOutputFolder(IniFile(""));
  run.Priority = problems.Integer(kSettingsSection, "priority", 0, 3, 1, "1 (Normal)");
  // A threads choice is taken as given; only a stored value is held to the range 0 through
  // MaxWorkerCount().
  run.Threads = choices.Threads ? *choices.Threads
                                : problems.Integer(kSettingsSection, "threads", 0, MaxWorkerCount(), 0,
                                                   "0 (one a core)");

  run.Output = ReadOutputProfile(run.Catalogue, stored, run.FormatCode);
  run.Job = ReadJobProfile(run.Catalogue, stored, run.FormatCode);
  // The deinterlace choice overrides the profile before CheckJobProfile runs, and that check does
  // not examine this field.
  if (choices.Deinterlace) run.Job.Deinterlace = *choices.Deinterlace;
  CheckJobProfile(stored, run.FormatCode, run.Job, problems);
  // The stored value is limited to 0 or 1 and then turned into a bool; a bad value reports and
  // keeps dates.
  run.KeepDates = problems.Integer(kSettingsSection, kKeepDatesKey, 0, 1, 1, "1 (keep the source's dates)") != 0;
  return run;
}

void StoreRunChoices(IniFile& settings, const TRunChoices& choices) {
  if (choices.FormatCode) {
    // A code with no entry in the format list stores neither the name nor the code.
    if (const TFormatEntry* format = FindFormatByCode(*choices.FormatCode)) {
      settings.WriteString(kSelectedFormatSection, kFormatNameKey, format->DisplayName);
      settings.WriteString(kSelectedFormatSection, kFormatCodeKey, std::to_string(format->Code));
    }
  }
  if (choices.OutputFolder) settings.WriteString(kSettingsSection, "OutPutDir", *choices.OutputFolder);
  if (choices.Threads) settings.WriteString(kSettingsSection, "threads", std::to_string(*choices.Threads));
  if (choices.Deinterlace) {
    // The deinterlace value goes into the section of the code chosen in this call, else the stored
    // code, else kFormatCodeDefault when no code is stored.
    const int code = choices.FormatCode ? *choices.FormatCode
                                        : settings.ReadInteger(kSelectedFormatSection, kFormatCodeKey, kFormatCodeDefault);
    settings.WriteString(FormatSectionName(code), kDeinterlaceKey, *choices.Deinterlace);
  }
}

}  // namespace quillon
