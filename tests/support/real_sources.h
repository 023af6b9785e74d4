#pragma once

#include <string>

namespace quillon::test {

// Sources of the kinds people convert most, made with the ffmpeg command on first use in the
// test-media folder. Each picture has a marked top-left corner (a white block on dark grey) so
// that a test can tell which way up and which way round it came out.

// 160x96 H.264 in MP4, 1 s at 10 fps with AAC, whose display matrix turns it clockwise by
// degrees (0, 90, 180, 270) for showing, flipped left to right first when mirrored.
std::string RotatedMp4(int degrees, bool mirrored = false);

// Sets the display matrix of every picture track of an MP4 or MOV file.
void SetDisplayMatrix(const std::string& path, int clockwiseDegrees, bool mirrored);

// 16:9 anamorphic DVD-style MPEG-2: 720x576 (PAL, 25 fps) or 720x480 (NTSC, 29.97 fps), 1 s,
// whose picture holds a circle: shown at 16:9 it is round. In MPEG-PS.
std::string Anamorphic(bool pal);

// 720x576 interlaced (top field first) MPEG-2 at 25 fps with a moving bar, 2 s, in MPEG-PS.
std::string InterlacedPal();

// 10-bit HEVC, BT.2020 primaries with the PQ transfer, 320x180, 1 s, in MP4.
std::string HdrPq();

// 10 s of 160x120 H.264 and AAC in MP4 with its index first (+faststart), cut at half its bytes.
std::string TruncatedFaststart();

// MP4 with the file tags title "Quill Title", comment "Quill Comment", creation time
// 2021-05-06T07:08:09Z and an audio track in the language "fra"; 1 s.
std::string TaggedMp4();

}  // namespace quillon::test
