/*
 * Runs the ffprobe command through a pipe and parses its compact output, where each line starts
 * with its section name, into a ProbedFile holding one key-value map per stream and one for the
 * format. First, Count and Duration answer queries from those maps. Ffprobe throws when the
 * command cannot start or no format line appears.
 */
#include "support/ffprobe.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "support/media_fixtures.h"

namespace quillon::test {

namespace {

// Splits at each '|' and then at a field's first '=', so index=0|codec_type=video gives index 0
// and codec_type video; fields without '=' are skipped and a repeated key keeps its last value.
std::map<std::string, std::string> ParseLine(const std::string& line) {
  std::map<std::string, std::string> fields;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t end = line.find('|', pos);
    if (end == std::string::npos) end = line.size();
    const std::string field = line.substr(pos, end - pos);
    const size_t eq = field.find('=');
    if (eq != std::string::npos) fields[field.substr(0, eq)] = field.substr(eq + 1);
    pos = end + 1;
  }
  return fields;
}

}  // namespace

std::map<std::string, std::string> ProbedFile::First(const std::string& type) const {
  for (const auto& stream : Streams) {
    auto it = stream.find("codec_type");
    if (it != stream.end() && it->second == type) return stream;
  }
  return {};
}

int ProbedFile::Count(const std::string& type) const {
  int count = 0;
  for (const auto& stream : Streams) {
    auto it = stream.find("codec_type");
    if (it != stream.end() && it->second == type) ++count;
  }
  return count;
}

double ProbedFile::Duration() const {
  auto it = Format.find("duration");
  // -1 signals an absent duration; std::stod throws if the value is not a number.
  return it == Format.end() ? -1 : std::stod(it->second);
}

ProbedFile Ffprobe(const std::string& path, ProbeDepth depth) {
  const std::string command =
      std::string("ffprobe -v error ") + (depth == ProbeDepth::Frames ? "-count_frames " : "") +
      "-count_packets -show_entries "
      "stream=index,codec_type,codec_name,codec_tag_string,width,height,nb_read_frames,nb_read_packets,sample_rate,channels,avg_frame_"
      "rate,"
      "r_frame_rate,pix_fmt,sample_fmt,duration:format=format_name,duration,nb_streams,bit_rate -of compact=p=1 " +
      ShellQuote(path) + " 2>/dev/null";
  // pclose runs when the pointer goes out of scope, including when a later throw leaves the
  // function.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run ffprobe");
  ProbedFile result;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("stream|", 0) == 0) {
      // A transport stream lists each stream under its program as well.
      auto stream = ParseLine(line.substr(7));
      // Streams are kept once per index, and the first listing wins.
      const bool seen = std::any_of(result.Streams.begin(), result.Streams.end(),
                                    [&](const auto& other) { return other.at("index") == stream["index"]; });
      if (!seen) result.Streams.push_back(std::move(stream));
    }
    if (line.rfind("format|", 0) == 0) result.Format = ParseLine(line.substr(7));
  }
  // No format line means ffprobe could not read the file, so this throws instead of returning
  // empty maps.
  if (result.Format.empty()) throw std::runtime_error("ffprobe cannot read " + path);
  return result;
}

}  // namespace quillon::test
