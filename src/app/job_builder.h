#pragma once

#include <string>
#include <vector>

#include "app/conversion_list.h"
#include "app/run_settings.h"
#include "app/user_prompt.h"
#include "engine/option_records.h"
#include "engine/run_types.h"
#include "formats/profile_store.h"
#include "platform/ini_file.h"

namespace quillon {

class TZAvuzuZAR;

// Source facts the job builder needs: its first video stream, when it has one.
struct TSourceVideo {
  bool HasVideo = false;
  int Width = 0;  // upright, in stored pixels
  int Height = 0;
  int BitRate = 0;  // bit/s
  double SampleAspect = 1.0;  // width of a pixel over its height: 64/45 for 16:9 PAL DVD
  int64_t DurationUs = -1;
  bool HasAudio = false;
  int AudioBitRate = 0;  // bit/s, 0 when unknown
  int FirstAudioStream = -1;
};

// The modern formats' frame size choices: "as source", "2160p" ... "480p" (a height limit that
// never enlarges and keeps the shape), or width "x" height. Both numbers even. Sizes of 0 when
// the text is none of these.
struct TFrameSize {
  int Width = 0;
  int Height = 0;
};
TFrameSize ModernFrameSize(const std::string& choice, int sourceWidth, int sourceHeight);

// The video bit rate (bit/s) that fills a size goal of sizeMB megabytes over the duration, the
// audio's share taken off first; 0 when the goal cannot hold even the audio.
int64_t SizeGoalVideoBitrate(double sizeMB, int64_t durationUs, int64_t audioBitrate);

// What a modern format cannot do with this row, said on the row before the batch starts; empty
// when nothing stands in the way. A note that does not stop the row comes back in note.
std::string ModernRowRefusal(const TJobProfile& profile, const TlvFilesRecord& record, const TSourceVideo& source,
                             std::string* note);

// The first video stream of a row's file, as probed when the row was added.
TSourceVideo SourceVideoOf(const TMediaFacts& facts);

// Whether the profile copies the row's pictures as they are (a copy format, and no edit that needs
// them decoded): such a copy can only begin at a key frame.
bool CopiesPictures(const TJobProfile& profile, const TlvFilesRecord& record);
// What a row says when its copy begins at the key frame before the trim's start.
std::string KeyFrameStartNote(int64_t keyFrameUs, int64_t trimStartUs);

// Fills the output options (and, for a profile without video, the input options) of one row
// from the format profile and the source. The record's ZoomMode picks the fitting. Throws
// EConvertError for a stored volume that is not a whole number.
void BuildJob(const TlvFilesRecord& record, const TJobProfile& profile, TOutputOptions& output,
              const TSourceVideo& source, TInputOptions& input, TUserPrompt& prompt);

// The conversion threads' priority for the setting "priority" (0 idle, 1 normal, 2 lower,
// 3 lowest); any other value keeps the current one.
TThreadPriority PriorityFromSetting(int stored, TThreadPriority current);

// A checked row that could not be queued, and why.
struct TSkippedRow {
  int Row;
  std::string Reason;
};

struct TBatchStart {
  bool Queued = false;         // false: nothing to convert (the user was told)
  std::vector<int> TaskRows;   // list row of task t
  std::vector<std::string> TaskOutputs;  // output file of task t, claimed
  std::vector<TSkippedRow> Skipped;
  // Rows converted otherwise than the format says, and how (a copy that has to encode again).
  std::vector<TSkippedRow> Notes;
  std::vector<std::string> Cleaned;  // leftovers of earlier runs removed from the output folder
};

// Sets the engine's thread priority and codec threads from the run's settings, then turns every
// checked row into one engine task (cleared first) with its output file named in the run's output
// folder, with the run's format profile. The rows' probed facts serve the job builder; the engine
// opens each file once, for its task. Rows whose file has gone or cannot be opened are skipped,
// marked failed with the reason and named in one warning after the others are queued. Settings
// that refuse a run are a warning and nothing queued. What runs that ended without cleaning up
// left in the output folder is removed first.
TBatchStart StartBatch(TConversionList& list, TZAvuzuZAR& engine, TRunSettings& run, TUserPrompt& prompt);

}  // namespace quillon
