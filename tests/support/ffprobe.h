#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillon::test {

// What Debian's ffprobe says about a file, read with -count_frames.
struct ProbedFile {
  std::map<std::string, std::string> Format;                // format_name, duration, bit_rate, ...
  std::vector<std::map<std::string, std::string>> Streams;  // codec_type, codec_name, width, ...

  // The first stream of a type ("video", "audio", "subtitle"); empty when there is none.
  std::map<std::string, std::string> First(const std::string& type) const;
  int Count(const std::string& type) const;
  double Duration() const;
};

// How far ffprobe reads: every frame decoded (nb_read_frames), or every packet only.
enum class ProbeDepth { Frames, Packets };

// Throws when ffprobe cannot read the file.
ProbedFile Ffprobe(const std::string& path, ProbeDepth depth = ProbeDepth::Frames);

}  // namespace quillon::test
