/*
 * Saves snapshots of a video picture as up to four BMP and JPEG files. The two entry points take a
 * copy of the frame under its canvas lock and return "" for an empty one. They then make the
 * smaller picture, either stretched to the player panel or fitted into the progress preview.
 * SaveSnapshot resolves the output folder, reads which sizes and kinds are switched on, and walks
 * the fixed file table in order, encoding each chosen picture and writing it atomically. Folder
 * and choices are read from the settings on every call.
 */
#include "app/snapshots.h"

#include <array>

#include "app/settings.h"
#include "platform/bmp_file.h"
#include "platform/file_system.h"
#include "platform/jpeg_file.h"
#include "platform/paths.h"
#include "platform/picture_scaling.h"

namespace quillon {

namespace {

constexpr int kDefaultJpegQuality = 30;

enum TSnapSize { ssFull, ssSmall };
enum TSnapKind { skBmp, skJpg };

struct TSnapFile {
  const char* Name;
  TSnapSize Size;
  TSnapKind Kind;
};

// The enum values index TSnapChoice's Sizes and Kinds arrays, so ssFull, ssSmall, skBmp and skJpg
// must stay 0 and 1; the table's order is the order the files are written in.
constexpr std::array<TSnapFile, 4> kSnapFiles{{{"Snapshot_full.bmp", ssFull, skBmp},
                                               {"Snapshot_small.bmp", ssSmall, skBmp},
                                               {"Snapshot_full.jpg", ssFull, skJpg},
                                               {"Snapshot_small.jpg", ssSmall, skJpg}}};

// Only exactly 1 counts as on, and a missing key reads as 1, so settings without these keys write
// all four files.
bool SwitchedOn(const IniFile& settings, const char* key) {
  return settings.ReadInteger(kSettingsSection, key, 1) == 1;
}

std::string SnapshotFolder(const IniFile& settings, TUserPrompt& prompt) {
  const std::string fallback = DefaultFolder();
  std::string folder = settings.ReadString(kSettingsSection, "SnapOutPutDir", fallback);
  if (folder.empty()) folder = fallback;
  if (DirectoryExists(folder) || ForceDirectories(folder)) return folder;

  prompt.Warning("Cannot create output directory:" + folder + ".It will create default directory " + fallback + "!");
  ForceDirectories(fallback);
  try {
    // A fresh IniFile on the same path does the writing, because the reader passed in is const.
    IniFile(settings.Path()).WriteString(kSettingsSection, "SnapOutPutDir", fallback);
  } catch (const FileError&) {
    // The snapshot still goes to the default folder; the setting stays as it was.
  }
  return fallback;
}

struct TSnapChoice {
  bool Sizes[2];
  bool Kinds[2];
  int JpegQuality;
};

TSnapChoice ReadSnapChoice(const IniFile& settings) {
  return {{SwitchedOn(settings, "snapFullSize"), SwitchedOn(settings, "snapSmallSize")},
          {SwitchedOn(settings, "snapBmp"), SwitchedOn(settings, "snapJpg")},
          settings.ReadInteger(kSettingsSection, "jpgCmp", kDefaultJpegQuality)};
}

// A copy taken under the picture's canvas lock, for a picture another thread may be drawing.
TBitmap24 LockedCopy(const TBitmap24& picture) {
  // The lock lives until the returned copy is made, so the picture is not redrawn while it is
  // being copied.
  auto lock = picture.LockCanvas();
  return picture;
}

}  // namespace

TBitmap24 ProgressPreviewPicture(const TBitmap24& frame) {
  return FitPicture(frame, kProgressPreviewWidth, kProgressPreviewHeight, kProgressPreviewBackground);
}

std::string SaveSnapshot(const IniFile& settings, TUserPrompt& prompt, const TBitmap24& full,
                         const TBitmap24& preview) {
  const std::string folder = IncludeTrailingSlash(SnapshotFolder(settings, prompt));
  const TSnapChoice choice = ReadSnapChoice(settings);
  for (const TSnapFile& file : kSnapFiles) {
    // Example: snapFullSize 1, snapSmallSize 0, snapBmp 1 and snapJpg 1 write only
    // Snapshot_full.bmp and Snapshot_full.jpg.
    if (!choice.Sizes[file.Size] || !choice.Kinds[file.Kind]) continue;
    const TBitmap24& picture = file.Size == ssFull ? full : preview;
    // Each file is encoded whole in memory and then replaces the old one in a single rename.
    const std::string content = file.Kind == skBmp ? EncodeBmp(picture) : EncodeJpeg(picture, choice.JpegQuality);
    WriteFileAtomically(folder + file.Name, content);
  }
  return folder;
}

std::string SnapshotFromPlayer(const IniFile& settings, TUserPrompt& prompt, const TBitmap24& frame) {
  const TBitmap24 full = LockedCopy(frame);
  if (full.Empty()) return "";
  return SaveSnapshot(settings, prompt, full, StretchPicture(full, kPlayerPanelWidth, kPlayerPanelHeight));
}

// An empty preview (none delivered yet) would make pictures without pixels, which neither file
// kind can hold.
std::string SnapshotFromProgress(const IniFile& settings, TUserPrompt& prompt, const TBitmap24* lastPreview) {
  if (!lastPreview) return "";
  const TBitmap24 full = LockedCopy(*lastPreview);
  if (full.Empty()) return "";
  return SaveSnapshot(settings, prompt, full, ProgressPreviewPicture(full));
}

}  // namespace quillon
