/*
 * Exercises TFFmpegLoader with a table of rows. Each row holds a library name, a version, and the
 * named functions or variables the library must supply; each entry's setter stores the address it
 * finds in the file-scope pointers below. The fixture copies two prebuilt libraries into a
 * temporary LibAV folder. Tests then load sets of rows and check the resolved pointers, the
 * rollback after a failure and the exact error text. A last test loads the real system libraries
 * through the global FFmpegLoader.
 */
#include "engine/loader.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "engine/ffmpeg_api.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

// These are written only by the entry setters, so they show whether a load resolved an entry and
// whether an unload or a failed load reset it to null.
int (*standinAOne)() = nullptr;
int* standinAValue = nullptr;
int (*standinBOne)() = nullptr;
void* standinBTwo = nullptr;

// Builds a function entry whose setter casts the resolved address to the type of the given
// pointer.
#define STANDIN_FUNCTION(name, slot) \
  TLibraryEntry { name, TLibraryEntry::Kind::Function, [](void* a) { slot = reinterpret_cast<decltype(slot)>(a); } }

enum Row { rowA, rowB, rowMissing, rowBWithVariable, rowCount };

std::vector<TLibraryRow> StandInTable() {
  std::vector<TLibraryRow> table(rowCount);
  table[rowA] = {"quillon_standin_a",
                 1,
                 {STANDIN_FUNCTION("standin_a_one", standinAOne),
                  {"standin_a_value", TLibraryEntry::Kind::Variable,
                   [](void* address) { standinAValue = static_cast<int*>(address); }}},
                 {}};
  table[rowB] = {"quillon_standin_b", 1, {STANDIN_FUNCTION("standin_b_one", standinBOne), STANDIN_FUNCTION("standin_b_two", standinBTwo)}, {}};
  table[rowMissing] = {"quillon_standin_missing", 1, {}, {}};
  // Same library as rowB, but asking only for a variable it lacks.
  table[rowBWithVariable] = {"quillon_standin_b",
                             1,
                             {{"standin_b_missing_value", TLibraryEntry::Kind::Variable, [](void*) {}}},
                             {}};
  return table;
}

// A "LibAV" folder holding stand-in A and the real-looking B.
class StandInLoader : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directory(folder_.File("LibAV"));
    // File names follow lib<name>.so.<version>, as the error texts below show.
    std::filesystem::copy_file(STANDIN_A_FILE, folder_.File("LibAV/libquillon_standin_a.so.1"));
    std::filesystem::copy_file(STANDIN_B_FILE, folder_.File("LibAV/libquillon_standin_b.so.1"));
    loader_.SetLibraryFolder(folder_.File("LibAV"));
  }

  test::TempDir folder_;
  TFFmpegLoader loader_{StandInTable()};
};

TEST_F(StandInLoader, LoadsFromTheFolderAndResolvesEveryEntry) {
  ASSERT_TRUE(loader_.LoadSet({rowA})) << loader_.LastLoaderError();
  EXPECT_TRUE(loader_.IsLoaded(rowA));
  EXPECT_TRUE(loader_.AllLoaded({rowA}));
  // AllLoaded is true only when every listed row is loaded.
  EXPECT_FALSE(loader_.AllLoaded({rowA, rowB}));
  ASSERT_NE(standinAOne, nullptr);
  EXPECT_EQ(standinAOne(), 42);
  EXPECT_EQ(*standinAValue, 7);

  // Unloading also puts the resolved pointers back to null.
  loader_.UnloadSet({rowA});
  EXPECT_FALSE(loader_.IsLoaded(rowA));
  EXPECT_EQ(standinAOne, nullptr);
}

TEST_F(StandInLoader, MissingLibraryUnloadsTheRowsLoadedBeforeIt) {
  // rowA loads first, then the missing library fails the set and rowA is unloaded again. The
  // message carries the path that was tried and the dlerror text.
  EXPECT_FALSE(loader_.LoadSet({rowA, rowMissing}));
  const std::string expected = "Load library " + folder_.File("LibAV/libquillon_standin_missing.so.1") + " error: ";
  EXPECT_EQ(loader_.LastLoaderError().substr(0, expected.size()), expected);
  EXPECT_NE(loader_.LastLoaderError().find("cannot open shared object file"), std::string::npos);
  EXPECT_FALSE(loader_.IsLoaded(rowA));
  EXPECT_EQ(standinAOne, nullptr);
}

TEST_F(StandInLoader, MissingEntryPointNamesFunctionAndLibrary) {
  // quillon_standin_b lacks standin_b_two, so the whole set fails and both rows end up unloaded.
  EXPECT_FALSE(loader_.LoadSet({rowA, rowB}));
  const std::string expected = "Load function standin_b_two@libquillon_standin_b.so.1 error: ";
  EXPECT_EQ(loader_.LastLoaderError().substr(0, expected.size()), expected);
  EXPECT_NE(loader_.LastLoaderError().find("undefined symbol: standin_b_two"), std::string::npos);
  EXPECT_FALSE(loader_.IsLoaded(rowA));
  EXPECT_FALSE(loader_.IsLoaded(rowB));
  EXPECT_EQ(standinBOne, nullptr);  // the entries found before the missing one are forgotten too
}

TEST_F(StandInLoader, MissingVariable) {
  EXPECT_FALSE(loader_.LoadSet({rowBWithVariable}));
  const std::string expected = "Load variable standin_b_missing_value@libquillon_standin_b.so.1 error: ";
  EXPECT_EQ(loader_.LastLoaderError().substr(0, expected.size()), expected);
}

TEST_F(StandInLoader, WithoutTheFolderTheSystemSearchIsUsed) {
  // An empty folder makes the loader try the bare file name, which only the system search path can
  // resolve.
  loader_.SetLibraryFolder("");
  EXPECT_FALSE(loader_.LoadSet({rowA}));  // the stand-ins are on no system path
  EXPECT_EQ(loader_.LastLoaderError().rfind("Load library libquillon_standin_a.so.1 error: ", 0), 0u);

  // A full path set for one row overrides the search for that row.
  loader_.SetLibraryFileName(rowA, folder_.File("LibAV/libquillon_standin_a.so.1"));
  EXPECT_TRUE(loader_.LoadSet({rowA})) << loader_.LastLoaderError();
}

TEST(FFmpegLoader, LoadsTheSystemLibraries) {
  TFFmpegLoader& loader = FFmpegLoader();
  // A folder that does not exist does not stop the load; the libraries come from the system by
  // bare name.
  loader.SetLibraryFolder("/nonexistent/LibAV");
  ASSERT_TRUE(loader.LoadSet(kEngineSet | kPlayerSet)) << loader.LastLoaderError();
  EXPECT_TRUE(loader.AllLoaded(kEngineSet));
  EXPECT_EQ(loader.LibraryFileName(liAVCodec), "libavcodec.so.59");
  EXPECT_EQ(loader.LibraryFileName(liSWResample), "libswresample.so.4");
  EXPECT_EQ(loader.LibraryFileName(liSDL), "libSDL2-2.0.so.0");
  EXPECT_EQ(loader.LibraryFileName(liCRuntime), "libc.so.6");
  // The top 16 bits of the version number hold the major version.
  EXPECT_EQ(ff.avcodec_version() >> 16, 59u);
  EXPECT_EQ(ff.avformat_version() >> 16, 59u);
  EXPECT_NE(ff.avcodec_find_encoder_by_name("mpeg4"), nullptr);
  // A second load finds everything in place.
  EXPECT_TRUE(loader.LoadSet(kEngineSet));
}

}  // namespace
}  // namespace quillon
