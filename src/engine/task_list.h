#pragma once

#include <array>
#include <memory>

#include "engine/component.h"
#include "engine/task.h"

namespace quillon {

// A task of the engine's list: a transcoder with a probe and a copy of the options of each file.
class TFFmpeg : public TCustomFFmpeg {
public:
  ~TFFmpeg() override;
  void ReleaseInputViews() override;
  std::array<std::unique_ptr<TAVProbe>, kMaxFiles> InputProbes;
  std::array<std::unique_ptr<TInputOptions>, kMaxFiles> InputOptions;
  std::array<std::unique_ptr<TOutputOptions>, kMaxFiles> OutputOptions;
  std::string InputFileName;
};

}  // namespace quillon
