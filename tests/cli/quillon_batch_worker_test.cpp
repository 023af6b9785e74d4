// quillon-batch as one worker of many: lists, shards, finished outputs left alone, reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/process.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::FilesIn;
using test::MediaFixtures;
using test::ShellQuote;
using Names = std::vector<std::string>;
using Result = test::ProcessResult;

// The report's lines as "source status output reason", output and reason relative to the folder.
std::vector<std::string> ReportLines(const std::string& path, const std::string& folder) {
  std::vector<std::string> lines;
  std::istringstream in(test::ReadFile(path));
  std::string line;
  const auto field = [&](const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const size_t at = line.find(key);
    if (at == std::string::npos) return std::string("?");
    std::string value = line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size());
    for (size_t p; (p = value.find(folder + "/")) != std::string::npos;) value.erase(p, folder.size() + 1);
    return value;
  };
  while (std::getline(in, line)) {
    lines.push_back(field("source") + " " + field("status") + " " + field("output") + " " + field("reason"));
  }
  return lines;
}

class QuillonBatchWorker : public ::testing::Test {
protected:
  QuillonBatchWorker() {
    dir_.Write("catalogue.ini", "[formatInfo9]\nFormat=avi\nFileExt=avi\n");
    dir_.Write("settings.ini",
               "[formatInfo9]\nparaVideoEncoder=mpeg4\nparaAudioEncoder=mp2\nparaVideoBitRate=4000\n"
               "paraFrameRate=25\nparaZoom=full\nparaVideoSize=as source\n");
    std::filesystem::create_directory(dir_.File("in"));
  }
  // Runs in the test's folder, so that paths in lists and reports are short.
  std::string Command(const std::string& options) const {
    return "cd " + ShellQuote(dir_.Path()) + "; " + QUILLON_BATCH +
           " --settings settings.ini --catalogue catalogue.ini --format 9 --output out --jobs 1 " + options;
  }
  Result Run(const std::string& options) const { return test::RunProcess(Command(options) + " 2>&1"); }
  std::string Source(const std::string& name, const std::string& from) const {
    std::filesystem::copy_file(from, dir_.File("in/" + name));
    return "in/" + name;
  }

  test::TempDir dir_;
  test::ScopedHome home_{dir_.Path()};
};

// A list with comments, blanks, a "./" spelling and a missing file: the missing one fails alone,
// every other file converts, and the report has one line for each.
TEST_F(QuillonBatchWorker, ListWithAMissingFile) {
  Source("a.avi", MediaFixtures::Get().NtscVideo());
  Source("b.avi", MediaFixtures::Get().Video15Fps());
  dir_.Write("list.txt", "# shot on day 1\n\nin/a.avi\r\n./in/missing.avi\n");
  dir_.Write("typed.txt", "in/b.avi\n");
  const Result result = Run("--files-from list.txt --files-from - --report r.jsonl < typed.txt");
  EXPECT_EQ(result.Status, 1) << result.Output;
  EXPECT_NE(result.Output.find("./in/missing.avi: No such file"), std::string::npos) << result.Output;
  EXPECT_EQ(FilesIn(dir_.File("out")), (Names{"a_(new).avi", "b_(new).avi"}));
  EXPECT_EQ(ReportLines(dir_.File("r.jsonl"), dir_.Path()),
            (Names{"in/missing.avi failed  No such file", "in/a.avi converted out/a_(new).avi ",
                   "in/b.avi converted out/b_(new).avi "}));
  const std::string report = test::ReadFile(dir_.File("r.jsonl"));
  EXPECT_NE(report.find("\"output_bytes\":" + std::to_string(std::filesystem::file_size(dir_.File("out/a_(new).avi")))),
            std::string::npos)
      << report;

  const struct {
    const char* Options;
    const char* Message;
  } refused[] = {
      {"--shard 2/2 in/a.avi", "--shard 2/2: K counts from 0 and must be less than N (0 to 1)"},
      {"--shard 1/ in/a.avi", "--shard takes K/N, two whole numbers such as 0/4 (K counts from 0), not '1/'"},
      {"--files-from - --files-from - ", "--files-from - can be given once"},
      {"--report", "--report needs a value"},
  };
  for (const auto& c : refused) {
    const Result r = Run(c.Options);
    EXPECT_EQ(r.Status, 2) << c.Options;
    EXPECT_NE(r.Output.find(c.Message), std::string::npos) << r.Output;
  }
  const Result noList = Run("--files-from none.txt");
  EXPECT_EQ(noList.Status, 1);
  EXPECT_NE(noList.Output.find("Cannot read the list of files none.txt: No such file or directory"), std::string::npos)
      << noList.Output;
  const Result noReport = Run("--report nofolder/r.jsonl in/a.avi");
  EXPECT_EQ(noReport.Status, 1);
  EXPECT_NE(noReport.Output.find("Cannot open the report nofolder/r.jsonl: No such file or directory"),
            std::string::npos)
      << noReport.Output;
  // A list separated by NUL bytes is one line that no file can have as its name.
  dir_.Write("nul.txt", std::string("in/a.avi\0in/b.avi\0", 18));
  const Result nul = Run("--files-from nul.txt --report nul.jsonl in/a.avi");
  EXPECT_EQ(nul.Status, 1) << nul.Output;
  EXPECT_NE(nul.Output.find("\"in/a.avi\\u0000in/b.avi\\u0000\": a line of the list holds a NUL byte"),
            std::string::npos)
      << nul.Output;
  EXPECT_EQ(ReportLines(dir_.File("nul.jsonl"), dir_.Path()).size(), 2u);
  // A shard past the end of a short list has nothing to do, which is no failure.
  const Result empty = Run("--shard 5/8 in/a.avi in/b.avi");
  EXPECT_EQ(empty.Status, 0) << empty.Output;
  EXPECT_NE(empty.Output.find("Nothing to convert."), std::string::npos) << empty.Output;
}

// A worker stopped by SIGTERM in the middle of a file keeps what it converted as a partial file
// and reports it; run again with --skip-existing it converts only what has no finished output,
// and ends with every output finished and no hidden temporary file.
TEST_F(QuillonBatchWorker, StoppedThenRunAgain) {
  Source("a.avi", MediaFixtures::Get().NtscVideo());
  MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=size=480x270:rate=25:duration=12 -c:v mpeg4 -q:v 5 " +
                           ShellQuote(dir_.File("in/b.avi")));
  Source("c.avi", MediaFixtures::Get().Video15Fps());
  const std::string options = "--skip-existing --report r.jsonl in/c.avi in/b.avi in/a.avi --shard 0/1";
  const std::string written = "out/.b_\\(new\\).avi.quillon-*.part";
  const Result stopped = test::RunProcess(
      Command(options) + " > log.txt 2>&1 & pid=$!; for i in $(seq 600); do [ \"$(stat -c %s " + written +
      " 2>/dev/null || echo 0)\" -gt 50000 ] && break; sleep 0.05; done; kill -TERM $pid; wait $pid; echo \"exit=$?\"");
  EXPECT_NE(stopped.Output.find("exit=1"), std::string::npos) << stopped.Output << test::ReadFile(dir_.File("log.txt"));
  EXPECT_EQ(FilesIn(dir_.File("out")), (Names{"a_(new).avi", "b_(new)_(partial).avi"}));
  EXPECT_EQ(ReportLines(dir_.File("r.jsonl"), dir_.Path()),
            (Names{"in/a.avi converted out/a_(new).avi ",
                   "in/b.avi stopped out/b_(new)_(partial).avi stopped before the end; what was converted is kept in "
                   "out/b_(new)_(partial).avi",
                   "in/c.avi stopped  stopped before the end"}));

  const Result again = Run(options);
  ASSERT_EQ(again.Status, 0) << again.Output;
  EXPECT_NE(again.Output.find("in/a.avi: skipped, its finished output is out/a_(new).avi"), std::string::npos)
      << again.Output;
  EXPECT_EQ(FilesIn(dir_.File("out")), (Names{"a_(new).avi", "b_(new).avi", "b_(new)_(partial).avi", "c_(new).avi"}));
  EXPECT_NEAR(test::Ffprobe(dir_.File("out/b_(new).avi")).Duration(), 12.0, 0.1);
  const std::vector<std::string> lines = ReportLines(dir_.File("r.jsonl"), dir_.Path());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(Names(lines.begin() + 3, lines.end()),
            (Names{"in/a.avi skipped out/a_(new).avi a finished output exists", "in/b.avi converted out/b_(new).avi ",
                   "in/c.avi converted out/c_(new).avi "}));

  const Result third = Run(options);
  ASSERT_EQ(third.Status, 0) << third.Output;
  EXPECT_EQ(FilesIn(dir_.File("out")).size(), 4u);
  EXPECT_NE(third.Output.find("Nothing to convert."), std::string::npos) << third.Output;
}

// SIGKILL after the grace time leaves the empty claims and the hidden temporary file; once they are
// a little old and nobody holds them, the next run with --skip-existing clears them and converts what
// has no finished output, each under its plain name.
TEST_F(QuillonBatchWorker, KilledThenRunAgain) {
  Source("a.avi", MediaFixtures::Get().NtscVideo());
  MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=size=480x270:rate=25:duration=12 -c:v mpeg4 -q:v 5 " +
                           ShellQuote(dir_.File("in/b.avi")));
  Source("c.avi", MediaFixtures::Get().Video15Fps());
  const std::string options = "--skip-existing --report r.jsonl --shard 0/1 in/c.avi in/b.avi in/a.avi";
  const std::string written = "out/.b_\\(new\\).avi.quillon-*.part";
  const Result killed = test::RunProcess(
      Command(options) + " > log.txt 2>&1 & pid=$!; for i in $(seq 600); do [ \"$(stat -c %s " + written +
      " 2>/dev/null || echo 0)\" -gt 50000 ] && break; sleep 0.05; done; kill -KILL $pid; wait $pid 2>/dev/null; echo \"exit=$?\"; "
      "touch -d '-1 minute' out/* out/.*.part");
  EXPECT_NE(killed.Output.find("exit=137"), std::string::npos) << killed.Output;
  // Every output of the batch is opened, under its hidden name, before the first converts.
  const Names left = FilesIn(dir_.File("out"));
  ASSERT_EQ(left.size(), 5u) << ::testing::PrintToString(left);
  EXPECT_EQ(left[0].rfind(".b_(new).avi.quillon-", 0), 0u) << left[0];
  EXPECT_EQ(left[1].rfind(".c_(new).avi.quillon-", 0), 0u) << left[1];
  EXPECT_EQ(Names(left.begin() + 2, left.end()), (Names{"a_(new).avi", "b_(new).avi", "c_(new).avi"}));
  EXPECT_EQ(std::filesystem::file_size(dir_.File("out/b_(new).avi")), 0u);

  const Result again = Run(options);
  ASSERT_EQ(again.Status, 0) << again.Output;
  EXPECT_EQ(FilesIn(dir_.File("out")), (Names{"a_(new).avi", "b_(new).avi", "c_(new).avi"}));
  EXPECT_NEAR(test::Ffprobe(dir_.File("out/b_(new).avi")).Duration(), 12.0, 0.1);
  EXPECT_EQ(ReportLines(dir_.File("r.jsonl"), dir_.Path()),
            (Names{"in/a.avi converted out/a_(new).avi ", "in/a.avi skipped out/a_(new).avi a finished output exists",
                   "in/b.avi converted out/b_(new).avi ", "in/c.avi converted out/c_(new).avi "}));
}

// Two sources of one name in different folders share their output names: only the report of the
// run that wrote them tells which is whose, so without it both convert again.
TEST_F(QuillonBatchWorker, SameNameInTwoFolders) {
  std::filesystem::create_directories(dir_.File("in/x"));
  Source("clip.avi", MediaFixtures::Get().NtscVideo());
  Source("x/clip.avi", MediaFixtures::Get().Video15Fps());
  ASSERT_EQ(Run("--shard 0/2 --report r.jsonl in/clip.avi in/x/clip.avi").Status, 0);
  ASSERT_EQ(Names(FilesIn(dir_.File("out"))), Names{"clip_(new).avi"});

  const Result known = Run("--shard 0/2 --skip-existing --report r.jsonl in/clip.avi in/x/clip.avi");
  EXPECT_EQ(known.Status, 0);
  EXPECT_NE(known.Output.find("Nothing to convert."), std::string::npos) << known.Output;
  const Result other = Run("--shard 1/2 --skip-existing --report r.jsonl in/clip.avi in/x/clip.avi");
  EXPECT_EQ(other.Status, 0);
  EXPECT_EQ(FilesIn(dir_.File("out")), (Names{"clip_(new).avi", "clip_(new_1).avi"}));
  const Result unknown = Run("--shard 0/2 --skip-existing --report other.jsonl in/clip.avi in/x/clip.avi");
  EXPECT_EQ(unknown.Status, 0);
  EXPECT_NE(unknown.Output.find("in/clip.avi: converted again: other files of the list have the same name"),
            std::string::npos)
      << unknown.Output;
  EXPECT_EQ(FilesIn(dir_.File("out")).size(), 3u);
}

}  // namespace
}  // namespace quillon
