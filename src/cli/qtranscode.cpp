// The engine in its own option vocabulary, for scripts and for comparison with other transcoders:
//   qtranscode [input options] -i INPUT [output options] OUTPUT [[output options] OUTPUT ...]
//   qtranscode --info FILE
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/global_object.h"
#include "engine/component.h"
#include "engine/loader.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace quillon {
namespace {

// Options of the table that take no value.
const std::set<std::string> kFlags = {
    "L",     "h",         "version", "formats",    "codecs",    "bsfs",     "protocols", "filters",  "y",
    "benchmark", "dump",  "hex",     "re",         "loop_input", "copyts",  "shortest",  "xerror",   "intra",
    "vn",    "an",        "sn",      "sameq",      "deinterlace", "psnr",   "vstats",    "qphist",   "force_fps",
    "isync", "newvideo",  "newaudio", "newsubtitle"};

struct TCommandLine {
  std::string Input;
  std::string InputOptions;
  std::vector<std::pair<std::string, std::string>> Outputs;  // file, option text
  std::string Error;
};

TCommandLine Parse(int argc, char** argv) {
  TCommandLine line;
  std::string pending;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-i") {
      if (i + 1 >= argc) return {{}, {}, {}, "-i needs a file name"};
      line.Input = argv[++i];
      line.InputOptions = pending;
      pending.clear();
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      const std::string name = arg.substr(1);
      std::string value;
      if (!kFlags.count(name)) {
        if (i + 1 >= argc) return {{}, {}, {}, "Option " + arg + " needs a value"};
        value = argv[++i];
      }
      pending += name + "=" + value + "\n";
      continue;
    }
    if (line.Input.empty()) return {{}, {}, {}, "The input file comes first: -i INPUT"};
    line.Outputs.emplace_back(arg, pending);
    pending.clear();
  }
  if (line.Input.empty()) line.Error = "No input file: -i INPUT";
  if (line.Error.empty() && line.Outputs.empty()) line.Error = "At least one output file must be specified";
  return line;
}

int Usage() {
  std::fprintf(stderr,
               "usage: qtranscode [input options] -i INPUT [output options] OUTPUT [[output options] OUTPUT ...]\n"
               "       qtranscode --info FILE\n");
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "qtranscode: %s\n", ErrorMessageText(message).c_str());
  return 1;
}

int Info(const std::string& file) {
  TAVProbe probe;
  if (!probe.LoadFile(file)) return Fail(probe.LastErrMsg());
  std::printf("%s\n", probe.GetInfoText().c_str());
  return 0;
}

void ShowProgress(const TProgressInfo& p, bool terminal, int64_t startUs) {
  const double seconds = static_cast<double>(p.CurrentDuration) / 1000000.0;
  if (!terminal) {
    std::fprintf(stderr, "frame=%5d fps=%3d q=%3.1f size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s\n", p.FrameNumber,
                 p.FPS, static_cast<double>(p.Quality), static_cast<double>(p.CurrentSize) / 1024.0, seconds,
                 static_cast<double>(p.BitRate));
    return;
  }
  const double elapsed = static_cast<double>(ff.av_gettime() - startUs) / 1000000.0;
  const int percent = p.TotalDuration > 0 ? static_cast<int>(std::min<int64_t>(100, p.CurrentDuration * 100 / p.TotalDuration)) : 0;
  char bar[31];
  for (int i = 0; i < 30; ++i) bar[i] = i < percent * 30 / 100 ? '#' : '.';
  bar[30] = 0;
  std::fprintf(stderr, "\r[%s] %3d%% time=%s size=%.0fkB speed=%.2fx ", bar, percent,
               FormatTime(p.CurrentDuration).c_str(), static_cast<double>(p.CurrentSize) / 1024.0,
               elapsed > 0 ? seconds / elapsed : 0.0);
  if (p.FileIndex == -1) std::fputc('\n', stderr);
}

int Run(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--info") {
    TFFmpegLoader& loader = FFmpegLoader();
    loader.SetLibraryFolder(LibraryFolderPath());
    if (!loader.LoadSet(kEngineSet)) return Fail(loader.LastLoaderError());
    return Info(argv[2]);
  }
  if (argc < 2) return Usage();
  const TCommandLine line = Parse(argc, argv);
  if (!line.Error.empty()) return Fail(line.Error);

  TFFLogger& logger = TFFLogger::Instance();
  logger.SetTriggerEventInMainThread(false);
  logger.SetOnLog([](const void*, uint32_t, TLogLevel, const std::string& msg) {
    std::fprintf(stderr, "%s\n", msg.c_str());
  });

  TZAvuzuZAR engine;
  engine.TriggerEventInMainThread = false;
  if (!engine.LoadLibraries(LibraryFolderPath())) return Fail(engine.LastError());

  TInputOptions input;
  input.ExtOptions = line.InputOptions;
  const int task = engine.AddTask(line.Input, &input);
  if (task < 0) return Fail(engine.LastError());
  for (const auto& [file, options] : line.Outputs) {
    TOutputOptions output;
    output.ExtOptions = options;
    if (!engine.SetOutputFile(task, file, &output)) return Fail(engine.LastError());
  }

  const bool terminal = ::isatty(STDERR_FILENO);
  const int64_t start = ff.av_gettime();
  engine.OnProgress = [&](TZAvuzuZAR*, PProgressInfo info) { ShowProgress(*info, terminal, start); };
  TTerminateInfo result;
  engine.OnTerminate = [&](TZAvuzuZAR*, const TTerminateInfo& info) {
    if (info.TaskIndex >= 0) result = info;
  };
  engine.StartTask(0);
  if (result.Exception) return Fail(result.ExceptionMsg);
  if (!result.Finished) return Fail("The conversion was stopped");
  return 0;
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  quillon::KeepLargeAllocations();
  return quillon::Run(argc, argv);
}
