#pragma once

#include <string>

#include "app/user_prompt.h"
#include "platform/bitmap.h"
#include "platform/ini_file.h"

namespace quillon {

// The progress window's preview area and its background, and the main window's player panel.
inline constexpr int kProgressPreviewWidth = 372;
inline constexpr int kProgressPreviewHeight = 210;
inline constexpr TColor kProgressPreviewBackground = RgbColor(166, 202, 240);
inline constexpr int kPlayerPanelWidth = 220;
inline constexpr int kPlayerPanelHeight = 181;

// The progress window's preview of the last delivered frame: the background colour with the
// frame fitted into it, shape kept and centred.
TBitmap24 ProgressPreviewPicture(const TBitmap24& frame);

// Writes "Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg" and "Snapshot_small.jpg",
// in that order, into the folder of the setting "SnapOutPutDir" (an empty setting means the
// default folder), each only when its size and kind are switched on: "snapFullSize",
// "snapSmallSize", "snapBmp" and "snapJpg" count as on only with the value 1 (the default);
// "jpgCmp" is the JPEG quality (default 30). A folder that cannot be created is replaced, after
// a warning, by the default folder, which is then stored in "SnapOutPutDir". Every file replaces
// the old one of its name whole or not at all. A file that cannot be written throws FileError
// naming it, and the files after it are not written; an empty picture throws PictureError.
// Returns the folder with a trailing "/".
std::string SaveSnapshot(const IniFile& settings, TUserPrompt& prompt, const TBitmap24& full, const TBitmap24& preview);

// The player's snapshot button: the frame at its own size and stretched to the player panel.
// Does nothing and returns "" for an empty frame; otherwise returns the folder to open.
std::string SnapshotFromPlayer(const IniFile& settings, TUserPrompt& prompt, const TBitmap24& frame);

// The progress window's snapshot button: the last preview frame at its own size and as the
// progress window shows it. Does nothing and returns "" while there is no preview frame (a null
// or empty picture); otherwise returns the folder.
std::string SnapshotFromProgress(const IniFile& settings, TUserPrompt& prompt, const TBitmap24* lastPreview);

}  // namespace quillon
