#include "engine/shown_picture.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/ffmpeg_api.h"
#include "engine/loader.h"

namespace quillon {

TOrientation OrientationOfMatrix(const int32_t matrix[9]) {
  TOrientation o;
  const double a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
  o.Mirrored = a * d - b * c < 0;
  // A mirrored matrix is a turn after a left-right flip: undo the flip of the x column first.
  int32_t turned[9];
  for (int i = 0; i < 9; ++i) turned[i] = matrix[i];
  if (o.Mirrored) {
    turned[0] = -turned[0];
    turned[3] = -turned[3];
  }
  const double angle = ff.av_display_rotation_get(turned);  // counter-clockwise, as the matrix says
  if (std::isnan(angle)) return {};
  long clockwise = std::lround(-angle);
  clockwise = ((clockwise % 360) + 360) % 360;
  if (clockwise % 90 != 0) {
    // Not a quarter turn: shown as stored rather than turned wrongly.
    o.Rotation = 0;
    return o;
  }
  o.Rotation = static_cast<int>(clockwise);
  return o;
}

TOrientation OrientationOf(const AVStream& stream) {
  size_t size = 0;
  const uint8_t* data = ff.av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return {};
  int32_t matrix[9];
  std::memcpy(matrix, data, sizeof matrix);
  return OrientationOfMatrix(matrix);
}

std::string UprightFilter(TOrientation o) {
  // A flip then a quarter turn is a transpose with a flip of its own.
  switch (o.Rotation) {
    case 90: return o.Mirrored ? "transpose=clock_flip" : "transpose=clock";
    case 180: return o.Mirrored ? "vflip" : "hflip,vflip";
    case 270: return o.Mirrored ? "transpose=cclock_flip" : "transpose=cclock";
    default: return o.Mirrored ? "hflip" : "";
  }
}

AVRational StoredSampleAspect(const AVStream& stream) {
  AVRational sar = stream.sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = stream.codecpar->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) return AVRational{0, 1};
  return sar;
}

TShownSize ShownSizeOf(const AVStream& stream) {
  const AVCodecParameters& par = *stream.codecpar;
  TShownSize shown;
  shown.Orientation = OrientationOf(stream);
  const AVRational sar = StoredSampleAspect(stream);
  double aspect = 0;
  if (par.width > 0 && par.height > 0) {
    aspect = static_cast<double>(par.width) / par.height;
    if (sar.num > 0) aspect *= static_cast<double>(sar.num) / sar.den;
  }
  shown.Width = par.width;
  shown.Height = par.height;
  shown.Aspect = aspect;
  if (SwapsSides(shown.Orientation)) {
    std::swap(shown.Width, shown.Height);
    if (aspect > 0) shown.Aspect = 1.0 / aspect;
  }
  return shown;
}

bool FieldOrderInterlaced(const AVCodecParameters& par) {
  return par.field_order == AV_FIELD_TT || par.field_order == AV_FIELD_BB || par.field_order == AV_FIELD_TB ||
         par.field_order == AV_FIELD_BT;
}

bool IsHdrTransfer(int colorTrc) { return colorTrc == AVCOL_TRC_SMPTE2084 || colorTrc == AVCOL_TRC_ARIB_STD_B67; }

std::string ToneMapFilter(int colorTrc) {
  // The input's transfer is named: a decoder that leaves it off the frames would leave zscale guessing.
  const char* transfer = colorTrc == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084";
  return std::string("zscale=tin=") + transfer +
         ":pin=bt2020:min=bt2020nc:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
         "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
}

std::string DeinterlaceFilter(bool all) {
  return std::string("bwdif=mode=send_frame:parity=auto:deint=") + (all ? "all" : "interlaced");
}

}  // namespace quillon
