/*
 * Turns the argument list into a TCommandLine by collecting options in a pending list. That list
 * is handed to the input at -i, and to an output at each non-option argument. Flag options take no
 * value, and every other option consumes the next argument verbatim, even one that starts with a
 * dash. A broken rule returns a line with Error set; nothing is thrown.
 */
#include "engine/command_line.h"

#include <set>

namespace quillon {

bool IsFlagOption(const std::string& name) {
  // Built once on first call; names are matched exactly and case-sensitively, without the leading
  // dash.
  static const std::set<std::string> kFlags = {
      "L",     "h",         "version",    "formats",     "codecs",    "bsfs",     "protocols", "filters",
      "y",     "benchmark", "dump",       "hex",         "re",        "loop_input", "copyts",  "shortest",
      "xerror", "intra",    "vn",         "an",          "sn",        "sameq",    "deinterlace", "psnr",
      "vstats", "qphist",   "force_fps",  "isync",       "newvideo",  "newaudio", "newsubtitle"};
  return kFlags.count(name) > 0;
}

namespace {

// A codec named twice for one stream: the engine keeps the first, other transcoders the last.
std::string RepeatedCodec(const std::vector<TOptionLine>& options) {
  std::set<std::string> seen;
  for (const auto& [name, value] : options) {
    // Each -new* option begins another stream, so codecs named before it no longer count as
    // repeats. Example: "-vcodec a -newvideo -vcodec b" passes, but "-vcodec a -vcodec b" fails.
    if (name == "newvideo" || name == "newaudio" || name == "newsubtitle") seen.clear();
    if (name != "vcodec" && name != "acodec" && name != "scodec") continue;
    if (!seen.insert(name).second) return "-" + name + " is given twice for one stream; give it once";
  }
  return {};
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine line;
  // Returns a copy of the partly filled line with Error set.
  const auto fail = [&line](const std::string& error) {
    line.Error = error;
    return line;
  };
  std::vector<TOptionLine> pending;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help applies only if no earlier argument has already failed, and it discards everything
    // parsed so far.
    if (arg == "--help" || arg == "-h") {
      TCommandLine help;
      help.Help = true;
      return help;
    }
    if (arg == "-i") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return fail("-i needs a file name");
      if (!line.Input.empty()) return fail("Only one input file can be given: -i " + line.Input);
      if (!line.Outputs.empty()) return fail("The input file comes before the output files");
      line.Input = args[++i];
      line.InputOptions = std::move(pending);
      pending.clear();
      continue;
    }
    // A lone "-" is not an option, so it falls through and becomes an output file name.
    if (arg.size() > 1 && arg[0] == '-') {
      const std::string name = arg.substr(1);
      std::string value;
      if (!IsFlagOption(name)) {
        if (i + 1 >= args.size()) return fail("Option " + arg + " needs a value");
        value = args[++i];
        // An empty name would silently mean "the format's default codec".
        if (value.empty() && (name == "vcodec" || name == "acodec" || name == "scodec")) {
          return fail("Option " + arg + " needs a codec name, not an empty text");
        }
      }
      pending.emplace_back(name, value);
      continue;
    }
    // Any non-option argument is an output file, which takes every option gathered since the
    // previous file.
    if (line.Input.empty()) return fail("The input file comes first: -i INPUT");
    if (const std::string repeated = RepeatedCodec(pending); !repeated.empty()) return fail(repeated);
    line.Outputs.push_back({arg, std::move(pending)});
    pending.clear();
  }
  if (line.Input.empty()) return fail("No input file: -i INPUT");
  if (line.Outputs.empty()) return fail("At least one output file must be specified");
  // Trailing options would otherwise be dropped without notice.
  if (!pending.empty()) return fail("Options after the last output file apply to no file: -" + pending.front().first);
  return line;
}

}  // namespace quillon
