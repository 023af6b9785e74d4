// Measures the compositor's picture operations on a 1920x1080 frame against one memcpy of that
// frame, and a 720p conversion with effects and watermarks against the same conversion without
// them. Run by hand from a Release build:
//
//     compositor [--reps N] [--runs N] [--only colors|conversion|effects] [--codec NAME] [--threads N]
//
// The conversion with effects is timed both ways the hook can draw: on the frames' own YUV planes
// (what the application does) and on RGB pictures converted from and back into the frames (the
// way it did before); the two are then converted once more without loss and compared with
// ffmpeg's psnr filter. The clip is made with the ffmpeg binary into a temporary folder, removed
// at the end.
#include "editing/compositor.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editing/color_ops.h"
#include "editing/effects.h"
#include "editing/yuv_drawing.h"
#include "engine/component.h"
#include "engine/logger.h"
#include "platform/bmp_file.h"
#include "platform/memory.h"
#include "platform/paths.h"

namespace quillon {
namespace {

using TClock = std::chrono::steady_clock;

// The full-HD size of the picture steps; the conversion steps use the 1280x720 clip MakeClip
// makes.
constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
// The most each colour step may take, as a multiple of one memcpy of the frame.
constexpr double kColorGoal = 6.0;
// The most the conversion with effects on planes may take, as a multiple of the plain conversion's
// time.
constexpr double kConversionGoal = 1.3;
// The least PSNR, in dB, of the planes' drawing against the RGB drawing.
constexpr double kPsnrGoal = 45.0;

// The command-line settings, filled by ParseOptions. Reps counts the repetitions per picture step;
// Runs counts the rounds of the three timed conversions.
struct TOptions {
  int Reps = 60;
  int Runs = 3;
  std::string Only;             // "colors", "conversion", or "effects" or "plain" (one conversion, for a profiler)
  std::string Codec = "mpeg4";  // the video encoder of the conversions
  int Threads = 0;              // the engine's ThreadCount
};

// Which picture the conversion hook receives. Convert sets the engine's HookPlanes from it, and
// the hook tells the two apart by whether info->Planes is set.
enum class THookPath { Planes, Rgb };

double LoadAverage() {
  double load = 0;
  // The one-minute load average, printed with the conversion results; -1 when getloadavg does not
  // return that one sample.
  return ::getloadavg(&load, 1) == 1 ? load : -1;
}

double SecondsSince(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

double Median(std::vector<double> values) {
  // The vector is taken by value, so sorting leaves the caller's times in order. Example: {3, 1,
  // 2} gives 2; {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A frame with smooth gradients and some noise, so every table entry and branch is exercised.
TBitmap24 TestFrame(int width, int height) {
  TBitmap24 frame(width, height);
  // A fixed seed makes every run draw the same picture.
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = frame.Row(y);
    for (int x = 0; x < width; ++x, p += 3) {
      seed = seed * 1664525u + 1013904223u;
      // The top 4 bits of the generator give a noise of 0 to 15.
      const int noise = static_cast<int>(seed >> 28);
      // Each of the first two bytes is a ramp across its axis, scaled to 0 through 254, plus the
      // noise, wrapped by & 0xFF. Example: at x = 960 of 1920 the first byte is 127 plus the
      // noise. The third byte follows the diagonal and gets no noise.
      p[0] = static_cast<uint8_t>((x * 255 / width + noise) & 0xFF);
      p[1] = static_cast<uint8_t>((y * 255 / height + noise) & 0xFF);
      p[2] = static_cast<uint8_t>(((x + y) * 255 / (width + height)) & 0xFF);
    }
  }
  return frame;
}

// The median time of step over reps repetitions, each on a fresh copy of the original frame
// (the copy is not timed).
double MedianTime(const TBitmap24& original, int reps, const std::function<void(TBitmap24&)>& step) {
  // The copy is made once, outside the loop, so each repetition only refills the bytes.
  TBitmap24 work = original;
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    // Restores the original before each repetition, so steps that change the frame in place always
    // start from the same picture. It covers Stride times Height bytes, padding included, and runs
    // before the clock starts.
    std::memcpy(work.Bits(), original.Bits(), original.Stride() * static_cast<size_t>(original.Height()));
    const TClock::time_point start = TClock::now();
    step(work);
    times.push_back(SecondsSince(start));
  }
  return Median(times);
}

// A bold yellow text mark at opacity 128 in the given box. backColor chooses whether the box is
// filled behind the text, and ColorSteps times the filled and the unfilled case separately.
TWmRec TextWatermark(int left, int top, int width, int height, bool backColor) {
  TWmRec mark;
  mark.Kind = wkText;
  mark.Text = "Quillon watermark 0123456789";
  mark.Font = {"DejaVu Sans", 48, fsBold, RgbColor(255, 255, 0)};
  mark.TextLeft = left;
  mark.TextTop = top;
  mark.TextWidth = width;
  mark.TextHeight = height;
  mark.TextOpacity = 128;
  mark.HasBackColor = backColor;
  mark.StartTime = 0;
  mark.EndTime = 1000000;
  return mark;
}

// A picture mark read from file, with its top-left corner at left and top, at opacity 128, with
// the same StartTime and EndTime as the text mark.
TWmRec PictureWatermark(const std::string& file, int left, int top) {
  TWmRec mark;
  mark.Kind = wkImage;
  mark.ImageFile = file;
  mark.ImageLeft = left;
  mark.ImageTop = top;
  mark.ImageOpacity = 128;
  mark.StartTime = 0;
  mark.EndTime = 1000000;
  return mark;
}

// An effect record holding only the given watermark; its other fields keep TEffectRecord's
// defaults.
TEffectRecord TextOnly(const TWmRec& mark) {
  TEffectRecord effects;
  effects.Watermarks.push_back(mark);
  return effects;
}

// A 4:2:0 frame of the test picture's pattern, with planes of its own.
struct TPlanesBuffer {
  std::vector<uint8_t> Bytes;
  TYuvPlanes Planes;

  // One block of width * height * 3 / 2 bytes: the full-size Y plane, then U and V at a quarter of
  // that each. For 1920x1080, Y takes 2073600 bytes, U starts at 2073600 and V at 2592000, and the
  // chroma strides are 960. Planes points into Bytes, so a copy of the whole struct would point at
  // the other's buffer.
  TPlanesBuffer(int width, int height) : Bytes(static_cast<size_t>(width) * height * 3 / 2) {
    Planes.Width = width;
    Planes.Height = height;
    Planes.Data[0] = Bytes.data();
    Planes.Data[1] = Bytes.data() + static_cast<size_t>(width) * height;
    Planes.Data[2] = Planes.Data[1] + static_cast<size_t>(width) * height / 4;
    Planes.Stride[0] = width;
    Planes.Stride[1] = Planes.Stride[2] = width / 2;
    uint32_t seed = 777;
    for (uint8_t& byte : Bytes) {
      seed = seed * 1664525u + 1013904223u;
      // Every byte, chroma included, gets a value from 16 through 239: 16 plus the top 8 bits
      // modulo 224.
      byte = static_cast<uint8_t>(16 + (seed >> 24) % 224);
    }
  }
};

// The drawing on planes against the memcpy of the RGB frame above.
void PlaneSteps(const TOptions& options, double copy) {
  // original keeps the pattern; work is refilled from it before each repetition.
  const TPlanesBuffer original(kFrameWidth, kFrameHeight);
  TPlanesBuffer work(kFrameWidth, kFrameHeight);
  // The picture watermark reads a file, so a 320x180 test frame is written as a BMP in the
  // temporary folder; it is removed at the end of the function.
  const std::string logo = std::filesystem::temp_directory_path() / "quillon-bench-logo.bmp";
  WriteBmpFile(logo, TestFrame(320, 180));
  TEffectRecord marks;
  marks.Watermarks.push_back(TextWatermark(40, 600, 900, 80, true));
  marks.Watermarks.push_back(PictureWatermark(logo, 920, 20));
  TFrameCompositor watermarks(marks);
  // Both maps come from the same mapping. The second is set to the AVX2 pass, while map keeps its
  // own vector units, which the heading prints.
  const TYuvColorMap map(ColorsAndExposureMapping(300, 20, 300, 60.0f));
  TYuvColorMap avx2(ColorsAndExposureMapping(300, 20, 300, 60.0f));
  avx2.SetVectorUnits(TVectorUnits::Avx2);
  struct TStep {
    const char* Name;
    std::function<void(TYuvPlanes&)> Run;
  };
  const std::vector<TStep> steps = {
      {"colour map (300, 20, 300, 60) on 4:2:0 planes", [&](TYuvPlanes& p) { map.Apply(p, p); }},
      {"  the same, AVX2 pass", [&](TYuvPlanes& p) { avx2.Apply(p, p); }},
      {"  the same, portable code", [&](TYuvPlanes& p) { map.ApplyPortable(p, p); }},
      {"900x80 text and 320x180 picture on the planes",
       [&](TYuvPlanes& p) {
         TYuvFrame frame(p, p);
         watermarks.DrawFrame(frame, 0);
       }},
  };
  // Indexed by the TVectorUnits value cast to int, so this order has to follow that enum's order.
  const char* units[] = {"none", "AVX2", "AVX-512"};
  std::printf("The same on 4:2:0 planes of %dx%d (vector units: %s)\n", kFrameWidth, kFrameHeight,
              units[static_cast<int>(map.VectorUnits())]);
  for (const TStep& step : steps) {
    std::vector<double> times;
    for (int i = 0; i < options.Reps; ++i) {
      // The same size each time, and copied before the clock starts.
      work.Bytes = original.Bytes;
      const TClock::time_point start = TClock::now();
      step.Run(work.Planes);
      times.push_back(SecondsSince(start));
    }
    const double time = Median(times);
    // The ratio uses the RGB frame's memcpy from ColorSteps, although the planes hold 1.5 bytes
    // per pixel against the frame's 3.
    std::printf("  %-50s %9.3f ms  %6.2fx memcpy\n", step.Name, time * 1e3, time / copy);
  }
  std::filesystem::remove(logo);
}

// Times each RGB step against a memcpy of the frame. Only the steps marked ColorStep are checked
// against kColorGoal, and the result is true when every one of them is within it. The plane steps
// are then printed against the same memcpy but are not checked.
bool ColorSteps(const TOptions& options) {
  const TBitmap24 frame = TestFrame(kFrameWidth, kFrameHeight);
  // A second picture of the same pattern to blend over the frame.
  const TBitmap24 picture = TestFrame(kFrameWidth, kFrameHeight);
  std::vector<uint8_t> target(frame.Stride() * static_cast<size_t>(frame.Height()));
  // The yardstick: a memcpy of the whole frame into target, timed the same way as the steps.
  const double copy =
      MedianTime(frame, options.Reps, [&](TBitmap24& work) { std::memcpy(target.data(), work.Bits(), target.size()); });

  // Two compositors whose text box covers the whole frame, one filled and one not.
  TFrameCompositor opaqueText(TextOnly(TextWatermark(0, 0, kFrameWidth, kFrameHeight, true)));
  TFrameCompositor clearText(TextOnly(TextWatermark(0, 0, kFrameWidth, kFrameHeight, false)));
  struct TStep {
    const char* Name;
    bool ColorStep;
    std::function<void(TBitmap24&)> Run;
  };
  const std::vector<TStep> steps = {
      {"AdjustColors (300, 20, 300)", true, [](TBitmap24& f) { AdjustColors(f, 300, 20, 300); }},
      {"AdjustColors (300, 20, 255: saturation neutral)", true, [](TBitmap24& f) { AdjustColors(f, 300, 20, 255); }},
      {"AdjustExposure (100)", true, [](TBitmap24& f) { AdjustExposure(f, 100.0f); }},
      {"AdjustColorsAndExposure (300, 20, 300, 60)", true,
       [](TBitmap24& f) { AdjustColorsAndExposure(f, 300, 20, 300, 60.0f); }},
      {"BlendBitmap 1920x1080 at opacity 128", false, [&](TBitmap24& f) { BlendBitmap(f, picture, 0, 0, 128); }},
      {"text watermark over the frame, opaque box", false, [&](TBitmap24& f) { opaqueText.DrawFrame(f, 0); }},
      {"text watermark over the frame, transparent box", false, [&](TBitmap24& f) { clearText.DrawFrame(f, 0); }},
  };

  std::printf("Picture operations on %dx%d, median of %d repetitions\n", kFrameWidth, kFrameHeight, options.Reps);
  std::printf("  %-50s %9.3f ms\n", "memcpy of the frame", copy * 1e3);
  bool met = true;
  for (const TStep& step : steps) {
    const double time = MedianTime(frame, options.Reps, step.Run);
    const double ratio = time / copy;
    // Steps not marked ColorStep are printed without a goal and never change met. Example: with a
    // memcpy of 0.5 ms, a colour step of 2.8 ms gives 5.60x, within the goal of 6.0.
    const bool ok = !step.ColorStep || ratio <= kColorGoal;
    met = met && ok;
    std::printf("  %-50s %9.3f ms  %6.2fx memcpy%s\n", step.Name, time * 1e3, ratio,
                step.ColorStep ? (ok ? "  (goal met)" : "  (GOAL MISSED)") : "");
  }
  // The plane steps reuse the memcpy time as their yardstick, and their times do not affect the
  // result.
  PlaneSteps(options, copy);
  return met;
}

bool MakeClip(const std::string& path) {
  // A 10-second, 1280x720, 25-frame-per-second test clip, encoded as mpeg4 by the ffmpeg binary.
  // The path is single-quoted for the shell, and the function is true only when the command exits
  // with 0.
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 "
      "-c:v mpeg4 -q:v 3 '" +
      path + "'";
  return std::system(command.c_str()) == 0;
}

// One conversion of the clip, with the compositor as hook when effects is given; the wall time
// in seconds, or a negative value when it failed.
double Convert(const TOptions& options, const std::string& input, const std::string& output, const std::string& codec,
               const TEffectRecord* effects, THookPath path, double* hookSeconds = nullptr) {
  // A fresh engine for each conversion, so no state carries from one timed run to the next.
  TZAvuzuZAR engine;
  engine.TriggerEventInMainThread = false;
  engine.ThreadCount = options.Threads;
  engine.HookPlanes = path == THookPath::Planes;
  if (!engine.LoadLibraries(LibraryFolderPath())) {
    std::fprintf(stderr, "cannot load the libraries: %s\n", engine.LastError().c_str());
    return -1;
  }
  // Only one task is added; a negative index means the engine refused the input.
  const int task = engine.AddTask(input);
  TOutputOptions outputOptions;
  outputOptions.VideoCodec = codec;
  // Without effects the hook is off, so the plain run does no drawing.
  outputOptions.Hook = effects != nullptr;
  if (task < 0 || !engine.SetOutputFile(task, output, &outputOptions)) {
    std::fprintf(stderr, "cannot set up the conversion: %s\n", engine.LastError().c_str());
    return -1;
  }
  // With no effects the compositor gets an empty record; the hook is off in that case anyway.
  TFrameCompositor compositor(effects ? *effects : TEffectRecord{});
  double inHook = 0;
  // Adds up only the compositor's drawing over all frames. The wall time is taken around StartTask
  // alone, and inHook and result are read right after it, so this relies on StartTask running the
  // whole conversion before it returns.
  engine.OnCustomHook = [&](TZAvuzuZAR*, PHookInfo info) {
    const TClock::time_point start = TClock::now();
    if (info->Planes) {
      compositor.DrawFrame(*info->Planes, info->PTS);
    } else {
      compositor.DrawFrame(*info->Bitmap, info->PTS);
    }
    inHook += SecondsSince(start);
  };
  TTerminateInfo result;
  engine.OnTerminate = [&](TZAvuzuZAR*, const TTerminateInfo& info) {
    // Reports with a negative task index are ignored.
    if (info.TaskIndex >= 0) result = info;
  };
  const TClock::time_point start = TClock::now();
  engine.StartTask(0);
  const double seconds = SecondsSince(start);
  // The hook time is handed out even when the conversion failed.
  if (hookSeconds) *hookSeconds = inHook;
  if (!result.Finished) {
    std::fprintf(stderr, "the conversion failed: %s\n", result.ExceptionMsg.c_str());
    return -1;
  }
  return seconds;
}

// ffmpeg's psnr filter on two pictures of the same frames: the "average" figure of its summary.
double Psnr(const std::string& a, const std::string& b) {
  // ffmpeg prints the filter's summary on stderr, hence 2>&1. grep, tail and cut keep the figure
  // after the last "average:". Identical inputs print inf, which becomes 1e9 so it clears any
  // goal. The result is -1 when the pipe cannot open or yields nothing.
  const std::string command = "ffmpeg -nostdin -v info -i '" + a + "' -i '" + b +
                              "' -lavfi psnr -f null - 2>&1 | grep -o 'average:[0-9.inf]*' | tail -1 | cut -d: -f2";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char text[64] = {};
  const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
  ::pclose(pipe);
  if (!read) return -1;
  // rfind from position 0 tests only whether the text begins with "inf".
  return std::string(text).rfind("inf", 0) == 0 ? 1e9 : std::atof(text);
}

// Makes the clip and the logo in folder. It then either runs one conversion for a profiler, or
// times Runs rounds of the plain, planes and RGB conversions and compares the two drawings
// losslessly. The result is true only when both the ratio goal and the PSNR goal hold.
bool Conversion(const TOptions& options, const std::string& folder) {
  const std::string clip = folder + "/clip.avi";
  if (!MakeClip(clip)) {
    std::fprintf(stderr, "cannot make the clip with ffmpeg\n");
    return false;
  }
  const std::string logo = folder + "/logo.bmp";
  WriteBmpFile(logo, TestFrame(320, 180));
  TEffectRecord effects;
  effects.Brightness = 300;
  effects.Contrast = 20;
  effects.Saturation = 300;
  effects.Exposure = 60;
  effects.Watermarks.push_back(TextWatermark(40, 600, 900, 80, true));
  effects.Watermarks.push_back(PictureWatermark(logo, 920, 20));

  // The mpeg4 conversions go into AVI, and any other codec into Matroska.
  const std::string extension = options.Codec == "mpeg4" ? ".avi" : ".mkv";
  auto output = [&](const char* name) { return folder + "/" + name + extension; };
  // One conversion alone, for a profiler.
  if (options.Only == "effects") {
    // A failed conversion returns -1, so > 0 means it ran.
    return Convert(options, clip, output("effects"), options.Codec, &effects, THookPath::Planes) > 0;
  }
  if (options.Only == "plain") return Convert(options, clip, output("plain"), options.Codec, nullptr, THookPath::Planes) > 0;
  // The kinds take turns, so a change in the machine's load touches all of them alike.
  std::vector<double> plain, withEffects, onRgb, inCompositor;
  for (int run = 0; run < options.Runs; ++run) {
    double hook = 0;
    const double a = Convert(options, clip, output("plain"), options.Codec, nullptr, THookPath::Planes);
    const double b = Convert(options, clip, output("effects"), options.Codec, &effects, THookPath::Planes, &hook);
    const double c = Convert(options, clip, output("rgb"), options.Codec, &effects, THookPath::Rgb);
    // Any failed conversion ends the measurement with false before anything is printed.
    if (a < 0 || b < 0 || c < 0) return false;
    plain.push_back(a);
    withEffects.push_back(b);
    onRgb.push_back(c);
    inCompositor.push_back(hook);
  }
  const double plainTime = Median(plain);
  const double effectsTime = Median(withEffects);
  // Example: plain 4.0 s and effects 5.0 s give 1.25, within the 1.3 goal.
  const double ratio = effectsTime / plainTime;
  std::printf("720p conversion (10 s, 250 frames, %s, threads %d), median of %d runs, load average %.2f\n",
              options.Codec.c_str(), options.Threads, options.Runs, LoadAverage());
  std::printf("  %-50s %9.3f s\n", "without hook", plainTime);
  std::printf("  %-50s %9.3f s  %6.2fx\n", "effects drawn on RGB pictures (the old way)", Median(onRgb),
              Median(onRgb) / plainTime);
  std::printf("  %-50s %9.3f s\n", "effects drawn on the planes", effectsTime);
  std::printf("  %-50s %9.3f s\n", "  of which in the compositor", Median(inCompositor));
  std::printf("  %-50s %9.2fx%s\n", "ratio", ratio, ratio <= kConversionGoal ? "  (goal met)" : "  (GOAL MISSED)");

  // Lossless, so that only the drawing differs.
  const std::string planes = folder + "/planes.mkv", rgb = folder + "/rgb.mkv";
  // Both runs draw the same effects; only the hook's path differs.
  if (Convert(options, clip, planes, "ffv1", &effects, THookPath::Planes) < 0 ||
      Convert(options, clip, rgb, "ffv1", &effects, THookPath::Rgb) < 0) {
    return false;
  }
  const double psnr = Psnr(planes, rgb);
  std::printf("  %-50s %9.2f dB%s\n", "PSNR of the planes' drawing against the old way", psnr,
              psnr > kPsnrGoal ? "  (goal met)" : "  (GOAL MISSED)");
  return ratio <= kConversionGoal && psnr > kPsnrGoal;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  // Reads the flags as name and value pairs. An unknown name is skipped together with its value,
  // and a last flag without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    // atoi gives 0 for text that is not a number, so the counts are raised to at least 1 and the
    // thread count to at least 0.
    if (name == "--reps") options.Reps = std::max(1, std::atoi(argv[i + 1]));
    if (name == "--runs") options.Runs = std::max(1, std::atoi(argv[i + 1]));
    if (name == "--only") options.Only = argv[i + 1];
    if (name == "--codec") options.Codec = argv[i + 1];
    if (name == "--threads") options.Threads = std::max(0, std::atoi(argv[i + 1]));
  }
  return options;
}

int Run(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  // Only log messages at llError or below reach stderr.
  TFFLogger::Instance().SetTriggerEventInMainThread(false);
  TFFLogger::Instance().SetOnLog([](const void*, uint32_t, TLogLevel level, const std::string& msg) {
    if (level <= llError) std::fprintf(stderr, "%s\n", msg.c_str());
  });

  // mkdtemp replaces the XXXXXX in place, so folder has to be a writable, null-terminated buffer,
  // which std::string::data() gives.
  std::string folder = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  // Without --only both parts run. "colors" runs only the picture steps. Any other value runs only
  // the conversion part, where "effects" and "plain" each give a single conversion.
  const bool colorsMet = options.Only.empty() || options.Only == "colors" ? ColorSteps(options) : true;
  const bool conversionMet = options.Only != "colors" ? Conversion(options, folder) : true;
  std::filesystem::remove_all(folder);
  // The exit code is 0 only when every goal that was checked was met.
  return colorsMet && conversionMet ? 0 : 1;
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  // As the converting programs do.
  quillon::KeepLargeAllocations();
  return quillon::Run(argc, argv);
}
