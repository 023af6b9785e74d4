/*
 * Checks the pieces a batch run is built from: parsing a K/N shard, splitting a sorted,
 * de-duplicated file list among shards, reading a file list from a stream or a path, finding
 * sources that already have a finished output, and writing and reading back a JSON-lines report. A
 * resumed run can fill TFinishedOutputs::Known with ConvertedInReport's result, and Of then checks
 * that result against the output folder. The report test forks processes that append to one file
 * at once, then checks that every line came through whole.
 */
#include "app/batch_worker.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillon {
namespace {

using Files = std::vector<std::string>;

TEST(Shard, ParsesKOfNAndRefusesInWords) {
  const TShard shard = ParseShard("3/8");
  EXPECT_EQ(shard.Index, 3);
  EXPECT_EQ(shard.Count, 8);
  // Leading zeros are accepted and read as decimal, so "007/0010" gives index 7.
  EXPECT_EQ(ParseShard("007/0010").Index, 7);  // numbers as a scheduler may pad them
  // The upper bound on N is inclusive: one million is accepted, and one more is refused below.
  EXPECT_EQ(ParseShard("0/1000000").Count, 1000000);
  // Each refused text maps to the exact message its std::invalid_argument must carry. K out of
  // range gets a message naming the 0 to N-1 span, and a bad N names the N text. Anything that is
  // not two plain digit runs around one slash gets the generic message: a sign, a space, a second
  // slash or a missing K.
  const std::map<std::string, std::string> refused = {
      {"4/4", "--shard 4/4: K counts from 0 and must be less than N (0 to 3)"},
      {"9/4", "--shard 9/4: K counts from 0 and must be less than N (0 to 3)"},
      {"0/0", "--shard takes N from 1 to 1000000, not '0'"},
      {"0/1000001", "--shard takes N from 1 to 1000000, not '1000001'"},
      {"0/99999999999999999999999", "--shard takes N from 1 to 1000000, not '99999999999999999999999'"},
      {"/4", "--shard takes K/N, two whole numbers such as 0/4 (K counts from 0), not '/4'"},
      {"3", "--shard takes K/N, two whole numbers such as 0/4 (K counts from 0), not '3'"},
      {"-1/4", "--shard takes K/N, two whole numbers such as 0/4 (K counts from 0), not '-1/4'"},
      {"1/4/8", "--shard takes K/N, two whole numbers such as 0/4 (K counts from 0), not '1/4/8'"},
      {" 1/4", "--shard takes K/N, two whole numbers such as 0/4 (K counts from 0), not ' 1/4'"},
      {"1/+4", "--shard takes K/N, two whole numbers such as 0/4 (K counts from 0), not '1/+4'"},
  };
  for (const auto& [text, message] : refused) {
    try {
      ParseShard(text);
      // Reached only if ParseShard returned, so the text that slipped through is named. A
      // different exception type escapes the catch and fails the test another way.
      ADD_FAILURE() << text << " was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

// Every shard count over lists with repeats (written different ways) and odd lengths: the shards
// together hold each file exactly once, their sizes differ by one at most, and the share does not
// depend on the order the files were given in.
TEST(Shard, EveryFileExactlyOnce) {
  // The fourth list spells one path four ways and mixes letter case and an accented name. The
  // fifth repeats names and holds an absolute path with a doubled slash, so each unique list is
  // shorter than its input.
  const std::vector<Files> lists = {
      {},
      {"a.avi"},
      {"b.avi", "a.avi", "b.avi"},
      {"x/c.mp4", "./x/c.mp4", "x//c.mp4", "x/./c.mp4", "a.mp4", "B.mp4", "b.mp4", "z/é.mkv", "z/e.mkv"},
      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "3", "7", "11", "/abs/1", "/abs//1"},
  };
  for (const Files& list : lists) {
    const Files unique = SortedUniqueFiles(list);
    Files reversed = list;
    std::reverse(reversed.begin(), reversed.end());
    // Counts run two past the unique file count, so shards that must be empty are covered too. For
    // the empty list that means N=1 and N=2, with every share empty.
    for (int count = 1; count <= static_cast<int>(unique.size()) + 2; ++count) {
      std::map<std::string, int> seen;
      size_t smallest = SIZE_MAX, largest = 0;
      for (int index = 0; index < count; ++index) {
        const Files share = ShardOf(unique, {index, count});
        // The reversed input must give the same share, which holds only if SortedUniqueFiles alone
        // fixes the order ShardOf splits.
        EXPECT_EQ(share, ShardOf(SortedUniqueFiles(reversed), {index, count}));
        for (const std::string& file : share) ++seen[file];
        smallest = std::min(smallest, share.size());
        largest = std::max(largest, share.size());
      }
      EXPECT_EQ(seen.size(), unique.size()) << "N=" << count;
      for (const auto& [file, times] : seen) EXPECT_EQ(times, 1) << file << " N=" << count;
      // With N above the file count, the largest share is 1 and the smallest 0, which is still
      // within the bound.
      EXPECT_LE(largest - smallest, 1u) << "N=" << count;
    }
  }
  // All four spellings collapse to one, so a leading "./", doubled slashes and "/./" segments do
  // not make new entries.
  EXPECT_EQ(SortedUniqueFiles({"x/c.mp4", "./x/c.mp4", "x//c.mp4", "x/./c.mp4"}), Files{"x/c.mp4"});
  // By bytes: capitals before small letters, whatever the locale.
  EXPECT_EQ(SortedUniqueFiles({"b", "a", "B"}), (Files{"B", "a", "b"}));
  // Index 1 of 2 over five sorted names takes positions 1 and 3. A contiguous split would give a
  // run instead, so files are dealt out in turn.
  EXPECT_EQ(ShardOf({"a", "b", "c", "d", "e"}, {1, 2}), (Files{"b", "d"}));
}

TEST(FileList, LinesBlanksCommentsAndEndings) {
  // The stream starts with a byte order mark and mixes CRLF and LF endings. It also holds blank
  // and whitespace-only lines, comments at two indents, and a last line with no newline.
  std::istringstream in(
      "\xEF\xBB\xBF"
      "first.avi\r\n"
      "\n"
      "   \t\n"
      "# a comment\n"
      "  # an indented comment\n"
      "with space .avi\n"
      "caf\xC3\xA9 #1.mp4\n"
      "last.avi");
  // A line is a comment only when its first non-blank character is #. A # inside a name is kept,
  // as are inner spaces, while the mark and the carriage return are stripped.
  EXPECT_EQ(ReadFileList(in), (Files{"first.avi", "with space .avi", "caf\xC3\xA9 #1.mp4", "last.avi"}));

  test::TempDir dir;
  EXPECT_EQ(ReadFileList(dir.Write("list.txt", "a\nb\n")), (Files{"a", "b"}));
  // An empty file gives an empty list rather than an error.
  EXPECT_EQ(ReadFileList(dir.Write("empty.txt", "")), Files{});
  try {
    ReadFileList(dir.File("none.txt"));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // The message carries the path and the system's text for the failed open.
    EXPECT_EQ(std::string(e.what()), "Cannot read the list of files " + dir.File("none.txt") + ": No such file or directory");
  }
  // A directory path is refused as well, though its message is not checked.
  EXPECT_THROW(ReadFileList(dir.Path()), std::runtime_error);
}

// Only a non-empty file under one of the source's output names counts: not a claim (empty), not
// a partial or hidden temporary file, not a link, not another format's output.
TEST(FinishedOutputs, WhatCountsAsFinished) {
  test::TempDir dir;
  const std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  // An empty file under the right name is a claim, not a finished output.
  dir.Write("out/claimed_(new).mp4", "");
  // An "_(partial)" mark or a hidden ".part" temporary does not count, even with data in it.
  dir.Write("out/partial_(new)_(partial).mp4", "data");
  dir.Write("out/.partial_(new).mp4.quillon-abcdef.part", "data");
  dir.Write("out/other_(new).mkv", "data");
  // numbered has an empty claim on the plain name but data under a numbered variant, and Of
  // returns the numbered one.
  dir.Write("out/numbered_(new).mp4", "");
  dir.Write("out/numbered_(new_12).mp4", "data");
  dir.Write("out/plain_(new).mp4", "data");
  // A suffix that is not digits after "new_" does not match the numbered form.
  dir.Write("out/odd_(new_x).mp4", "data");
  dir.Write("target.mp4", "data");
  // A symbolic link is refused even though its target holds data.
  std::filesystem::create_symlink(dir.File("target.mp4"), out + "/linked_(new).mp4");
  const Files sources = {"in/claimed.avi", "in/partial.avi", "in/other.avi", "in/numbered.avi", "in/plain.avi",
                         "in/odd.avi",     "in/linked.avi",  "in/none.avi"};
  const TFinishedOutputs finished(out, ".mp4", sources);
  const std::map<std::string, std::string> expected = {
      {"in/claimed.avi", ""}, {"in/partial.avi", ""}, {"in/other.avi", ""},
      {"in/numbered.avi", out + "/numbered_(new_12).mp4"},  {"in/plain.avi", out + "/plain_(new).mp4"},
      {"in/odd.avi", ""},     {"in/linked.avi", ""},  {"in/none.avi", ""},
  };
  for (const auto& [source, output] : expected) EXPECT_EQ(finished.Of(source), output) << source;
  // A missing output folder gives no finished outputs rather than an error.
  EXPECT_EQ(TFinishedOutputs(dir.File("no-folder"), ".mp4", sources).Of("in/plain.avi"), "");
}

// Sources that share output names (one name in two folders, or two extensions) cannot tell whose
// finished output is whose: none is taken as done unless a report named it.
TEST(FinishedOutputs, SharedNamesNeedAReport) {
  test::TempDir dir;
  const std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  dir.Write("out/clip_(new).mp4", "data");
  // clip occurs once among the sources, so its plain output name is unambiguous and counts.
  const TFinishedOutputs alone(out, ".mp4", {"a/clip.avi", "b/other.avi"});
  EXPECT_EQ(alone.Of("a/clip.avi"), out + "/clip_(new).mp4");
  EXPECT_FALSE(alone.Shared("a/clip.avi"));

  // Both pairs map to one output name: the same stem in two folders, or the same stem with two
  // extensions.
  for (const Files& sources : {Files{"a/clip.avi", "b/clip.avi"}, Files{"a/clip.avi", "a/clip.mov"}}) {
    TFinishedOutputs shared(out, ".mp4", sources);
    EXPECT_TRUE(shared.Shared(sources[0]));
    EXPECT_EQ(shared.Of(sources[0]), "");
    EXPECT_EQ(shared.Of(sources[1]), "");
    // Known holds report entries. Naming one source's output there lets Of return it for that
    // source only.
    shared.Known[sources[1]] = out + "/clip_(new).mp4";
    EXPECT_EQ(shared.Of(sources[0]), "");
    EXPECT_EQ(shared.Of(sources[1]), out + "/clip_(new).mp4");
    // A report entry still needs its file on disk; clip_(new_1).mp4 was never written, so Of
    // returns empty.
    shared.Known[sources[0]] = out + "/clip_(new_1).mp4";  // named by a report, but gone since
    EXPECT_EQ(shared.Of(sources[0]), "");
  }
}

TEST(Report, JsonEscapes) {
  const std::map<std::string, std::string> cases = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnew\nline\rx", "\"tab\\tnew\\nline\\rx\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC\""},
      // Latin-1 bytes, a cut sequence, an overlong form and a surrogate: one U+FFFD a byte.
      {"caf\xE9", "\"caf\xEF\xBF\xBD\""},
      {"x\xE2\x82", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json) << json;
  // The explicit length keeps the embedded NUL in the input, and it comes out escaped instead of
  // ending the string.
  EXPECT_EQ(JsonString(std::string("a\0b", 3)), "\"a\\u0000b\"");

  TReportLine line;
  line.Source = "in/a \"b\".avi";
  line.Output = "out/a \"b\"_(new).mp4";
  line.Status = "converted";
  line.Seconds = 1.23456;
  line.SourceBytes = 1000;
  line.OutputBytes = 2000;
  line.Shard = "1/4";
  line.Host = "node1";
  // Fields come out in a fixed order, and reason is written empty when unset. Seconds are rounded
  // to three decimals (1.23456 becomes 1.235), byte counts are bare integers, and the line ends in
  // a newline.
  EXPECT_EQ(ReportJson(line),
            "{\"source\":\"in/a \\\"b\\\".avi\",\"output\":\"out/a \\\"b\\\"_(new).mp4\",\"status\":\"converted\","
            "\"reason\":\"\",\"seconds\":1.235,\"source_bytes\":1000,\"output_bytes\":2000,\"shard\":\"1/4\","
            "\"host\":\"node1\"}\n");
}

// Workers appending to one report at once: every line arrives whole; and what a report says was
// converted is read back, as long as the output is still there.
TEST(Report, AppendsWholeLinesAndReadsBack) {
  test::TempDir dir;
  const std::string path = dir.File("report.jsonl");
  constexpr int kWorkers = 4, kLines = 300;
  std::vector<pid_t> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // Separate processes each open the report on their own, so only the file's append handling can
    // keep their lines apart.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TReportFile report(path);
      TReportLine line;
      line.Status = "failed";
      line.Reason = std::string(3000, static_cast<char>('a' + w));  // more than a pipe's atomic size
      bool ok = true;
      for (int i = 0; i < kLines; ++i) {
        line.Source = "w" + std::to_string(w) + "/" + std::to_string(i);
        // Append is still called after a failure, so every line is attempted; ok stays false once
        // any append fails and becomes the exit code.
        ok = report.Append(line) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    workers.push_back(pid);
  }
  for (pid_t pid : workers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A worker that crashed or saw a failed append fails the test here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream lines(test::ReadFile(path));
  std::string text;
  int count = 0;
  while (std::getline(lines, text)) {
    ++count;
    const size_t at = text.find("\"reason\":\"");
    ASSERT_NE(at, std::string::npos) << text.substr(0, 80);
    // The 10 characters of "reason":" are skipped to reach the first letter of the reason.
    const char letter = text[at + 10];
    // The run of that one letter must be exactly 3000 long, so a line cut short or mixed with
    // another worker's bytes fails.
    EXPECT_EQ(text.find_first_not_of(letter, at + 10), at + 10 + 3000) << text.substr(0, 80);
  }
  // A lost or split line moves the count away from 4 × 300 = 1200.
  EXPECT_EQ(count, kWorkers * kLines);

  const std::string kept = dir.Write("kept_(new).mp4", "data");
  const std::string gone = dir.File("gone_(new).mp4");
  TReportFile report(dir.File("earlier.jsonl"));
  // The expected result holds in/kept.avi, so the leading "./" is dropped when the report is read.
  // Skipped entries with a live output count as converted; failed ones do not.
  for (const auto& [source, output, status] : std::vector<std::array<std::string, 3>>{
           {"./in/kept.avi", kept, "converted"},
           {"in/gone.avi", gone, "converted"},
           {"in/failed.avi", kept, "failed"},
           {"in/skipped.avi", kept, "skipped"},
           {"in/\"quoted\"\t.avi", kept, "converted"}}) {
    TReportLine line;
    line.Source = source;
    line.Output = output;
    line.Status = status;
    ASSERT_TRUE(report.Append(line));
  }
  // Lines cut short or damaged are passed over, whatever they hold.
  for (const std::string& damaged : std::vector<std::string>{
           "{\"source\":\"in/cut.avi\",\"outp", "not json", "{\"source\":\"in/d.avi\\", "{\"source\":\"\\u00",
        "{\"source\":\"\\u12345\"}", "{\"status\":\"converted\",\"source\":\"in/e.avi\",\"output\":\"" + kept + "\"",
        "{\"source\":\"in/f.avi\" \"output\":\"" + kept + "\",\"status\":\"converted\"}", "{", "}", ""}) {
    // These lines are written straight to the file, past TReportFile, after the good ones. The
    // e.avi line lacks its closing brace, and the f.avi line lacks a comma.
    std::ofstream(dir.File("earlier.jsonl"), std::ios::app) << damaged << "\n";
  }
  const std::map<std::string, std::string> expected = {
      {"in/kept.avi", kept}, {"in/skipped.avi", kept}, {"in/\"quoted\"\t.avi", kept}};
  // Only whole, well-formed lines whose output still exists come back, keyed by normalized source;
  // gone.avi drops out because its file was never written.
  EXPECT_EQ(ConvertedInReport(dir.File("earlier.jsonl")), expected);
  // A missing report is an empty result, unlike a missing file list, which throws.
  EXPECT_TRUE(ConvertedInReport(dir.File("none.jsonl")).empty());
}

TEST(Report, OpenFailsInWords) {
  test::TempDir dir;
  try {
    // The constructor opens the file and throws on failure; the missing folders are not created.
    TReportFile report(dir.File("no/such/folder/r.jsonl"));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open the report " + dir.File("no/such/folder/r.jsonl") + ": No such file or directory");
  }
}

}  // namespace
}  // namespace quillon
