#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

// Three 8-bit planes of a YUV picture, seen in place: luma at full size, each chroma plane one
// sample for a block of (1 << ChromaShiftX) x (1 << ChromaShiftY) pixels (1, 1 for 4:2:0; 1, 0
// for 4:2:2; 0, 0 for 4:4:4), BT.601 colours in the studio range (16 to 235) or, for FullRange,
// the whole byte. The memory belongs to whoever made the view.
struct TYuvPlanes {
  int Width = 0;
  int Height = 0;
  int ChromaShiftX = 1;
  int ChromaShiftY = 1;
  bool FullRange = false;
  uint8_t* Data[3] = {nullptr, nullptr, nullptr};
  int Stride[3] = {0, 0, 0};

  int ChromaWidth() const { return (Width + (1 << ChromaShiftX) - 1) >> ChromaShiftX; }
  int ChromaHeight() const { return (Height + (1 << ChromaShiftY) - 1) >> ChromaShiftY; }
  uint8_t* Row(int plane, int y) const { return Data[plane] + static_cast<std::ptrdiff_t>(y) * Stride[plane]; }
  bool Empty() const { return Width <= 0 || Height <= 0; }
};

// A frame the converting thread hands to a drawing step on its own planes: what the frame shows
// now (Source) and where the drawing goes (Target). The two are the same planes when the frame
// could be drawn on in place; otherwise Target is fresh memory of the same layout that holds
// nothing until a step has written all of it (MarkFilled) or copied the source into it
// (FillTarget). A frame whose target was never filled keeps its source unchanged.
class TYuvFrame {
public:
  TYuvFrame(const TYuvPlanes& source, const TYuvPlanes& target);

  const TYuvPlanes& Source() const { return source_; }
  TYuvPlanes& Target() { return target_; }
  bool InPlace() const { return source_.Data[0] == target_.Data[0]; }

  // The target now holds a whole picture.
  bool Filled() const { return filled_; }
  void MarkFilled() { filled_ = true; }
  // Makes the target hold the source picture, unless it holds a picture already.
  void FillTarget();

private:
  TYuvPlanes source_;
  TYuvPlanes target_;
  bool filled_;
};

}  // namespace quillon
