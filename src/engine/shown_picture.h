#pragma once

// How a stored video picture becomes the picture a viewer sees: turned by the stream's display
// matrix, with its sample aspect, interlaced or not, in HDR or not. The engine, the probe and
// the player decide it alike, so that sizes, margins and shapes mean the same everywhere.

#include <string>

extern "C" {
#include <libavutil/rational.h>
}

struct AVStream;
struct AVCodecParameters;

namespace quillon {

struct TOrientation {
  int Rotation = 0;  // degrees clockwise that turn the stored picture upright: 0, 90, 180 or 270
  bool Mirrored = false;  // the stored picture is flipped left to right first
};

// From the stream's display matrix; upright when it has none or an angle that is no quarter turn.
TOrientation OrientationOf(const AVStream& stream);
// Reads a display matrix of nine 16.16 values (as streams carry it).
TOrientation OrientationOfMatrix(const int32_t matrix[9]);

inline bool SwapsSides(TOrientation o) { return o.Rotation == 90 || o.Rotation == 270; }

// Filter text that turns the picture upright; empty when it is upright already.
std::string UprightFilter(TOrientation o);

// The stream's sample aspect ratio (the stream's, else the codec's); 0/1 when unknown.
AVRational StoredSampleAspect(const AVStream& stream);

// The shown size and display aspect (width over height, sample aspect applied; 0 when unknown).
struct TShownSize {
  int Width = 0;
  int Height = 0;
  double Aspect = 0;
  TOrientation Orientation;
};
TShownSize ShownSizeOf(const AVStream& stream);

// Stream-level interlace: a field order that names two fields.
bool FieldOrderInterlaced(const AVCodecParameters& par);

// PQ or HLG transfer.
bool IsHdrTransfer(int colorTrc);

// Filter text that tone maps a PQ or HLG picture to BT.709 SDR in 8-bit 4:2:0.
std::string ToneMapFilter(int colorTrc);

// One frame per frame; with all false only the frames that say they are interlaced.
std::string DeinterlaceFilter(bool all);

}  // namespace quillon
