#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quillon::test {

// An input of the kind users have and converters trip over, made with the ffmpeg command on
// first use, and what a conversion of it must keep.
struct AwkwardInput {
  const char* Name;  // file name in the test-media folder; its stem names the test case
  const char* Why;   // what is awkward about it
  double Seconds;    // the length a conversion keeps; 0: what ffprobe says of the file
  bool Pictures;     // a conversion has video (false where the input has none that decodes)
  bool Sound;        // a conversion has audio
  void (*Make)(const std::string& path);
};

// Every case: odd and variable frame rates, late and short streams, damaged packets, joined
// pieces, changing and extreme picture sizes, 4:4:4 and 10-bit pictures, unusual sound.
const std::vector<AwkwardInput>& AwkwardInputs();

// The input's file, made on first use.
std::string AwkwardFile(const AwkwardInput& input);
// The file of the input of that name.
std::string AwkwardFile(const std::string& name);

// Writes the pieces that ffmpeg makes from each list of arguments one after the other into path,
// as joining files naively does: each piece's clock starts again. extension names their format.
void WriteJoinedPieces(const std::vector<std::string>& pieceArguments, const std::string& extension,
                       const std::string& path);

// "" when output is a file ffprobe reads, as long as the input within 10 % or half a second and
// with its pictures and sound; otherwise what is wrong with it.
std::string CheckConversion(const AwkwardInput& input, const std::string& output);

// The stem of the input's name, fit for a test name.
std::string CaseName(const AwkwardInput& input);

// Test reports show the input by its name.
void PrintTo(const AwkwardInput& input, std::ostream* out);

}  // namespace quillon::test
