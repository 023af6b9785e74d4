/*
 * Checks ParseCommandLine: options before -i belong to the input, options before each output name
 * belong to that output, and help flags and malformed lines give the results shown here. Values
 * pass through whole.
 */
#include "engine/command_line.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

using Lines = std::vector<TOptionLine>;

TEST(CommandLine, OptionsBelongToTheFileAfterThem) {
  // "-an" takes no value and is stored with an empty one; "-metadata" and "-vcodec" each take the
  // next argument whole.
  const TCommandLine line = ParseCommandLine(
      {"-ss", "1", "-i", "in.avi", "-an", "-metadata", "title=x\nan=", "a.avi", "-f", "avi", "-vcodec", "<CRLF>", "b"});
  ASSERT_EQ(line.Error, "");
  EXPECT_EQ(line.Input, "in.avi");
  EXPECT_EQ(line.InputOptions, (Lines{{"ss", "1"}}));
  ASSERT_EQ(line.Outputs.size(), 2u);
  EXPECT_EQ(line.Outputs[0].File, "a.avi");
  // A value stays one value, line breaks and markers included.
  EXPECT_EQ(line.Outputs[0].Options, (Lines{{"an", ""}, {"metadata", "title=x\nan="}}));
  EXPECT_EQ(line.Outputs[1].Options, (Lines{{"f", "avi"}, {"vcodec", "<CRLF>"}}));
}

TEST(CommandLine, HelpAndMistakes) {
  EXPECT_TRUE(ParseCommandLine({"--help"}).Help);
  EXPECT_TRUE(ParseCommandLine({"-i", "in.avi", "-h"}).Help);
  // Here "-h" is consumed as the value of -metadata, so it does not ask for help.
  EXPECT_FALSE(ParseCommandLine({"-i", "in.avi", "-metadata", "-h", "out.avi"}).Help);
  const struct {
    std::vector<std::string> Args;
    const char* Error;
  } cases[] = {
      {{"-i"}, "-i needs a file name"},
      {{"out.avi"}, "The input file comes first: -i INPUT"},
      {{"-vcodec", "mpeg4"}, "No input file: -i INPUT"},
      {{"-i", "in.avi"}, "At least one output file must be specified"},
      {{"-i", "a.avi", "-i", "b.avi", "out.avi"}, "Only one input file can be given: -i a.avi"},
      // An empty name is no input: a second -i cannot slip in after it.
      {{"-i", "", "-i", "b.avi", "out.avi"}, "-i needs a file name"},
      {{"-i", "in.avi", "out.avi", "-vb"}, "Option -vb needs a value"},
      {{"-i", "in.avi", "out.avi", "-vcodec", "mpeg4"}, "Options after the last output file apply to no file: -vcodec"},
  };
  // On a mismatch, the last argument of the case is printed to identify it.
  for (const auto& c : cases) EXPECT_EQ(ParseCommandLine(c.Args).Error, c.Error) << c.Args.back();
}

}  // namespace
}  // namespace quillon
