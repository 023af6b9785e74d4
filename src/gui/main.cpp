// Until the windows exist, the program says what it would work with: the formats it offers and
// the files it reads and writes.
#include <cstdio>

#include "app/global_object.h"
#include "engine/loader.h"
#include "formats/format_list.h"
#include "platform/paths.h"

int main() {
  using namespace quillon;
  TGlobalObject global;
  std::printf("%s%s\n\n", global.AppTitle().c_str(), TGlobalObject::GetFileVersionText().c_str());
  for (const TFormatGroup& group : FormatGroups()) {
    std::printf("%s\n", group.Title.c_str());
    for (const TFormatEntry& entry : group.Formats) std::printf("  %3d  %s\n", entry.Code, entry.DisplayName.c_str());
  }
  std::printf("\nSettings file:  %s\n", global.SettingsFileName().c_str());
  std::printf("Catalogue file: %s\n", global.FormatFileName().c_str());

  TFFmpegLoader& loader = FFmpegLoader();
  loader.SetLibraryFolder(LibraryFolderPath());
  if (loader.LoadSet(kEngineSet | kPlayerSet)) {
    std::printf("Libraries:      loaded\n");
  } else {
    std::printf("Libraries:      %s\n", loader.LastLoaderError().c_str());
  }
  return 0;
}
