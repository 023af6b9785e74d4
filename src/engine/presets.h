#pragma once

#include <string>
#include <vector>

namespace quillon {

// A preset the engine carries: option lines "name=value", one per line.
struct TBuiltInPreset {
  std::string Name;
  std::string Text;
};

const std::vector<TBuiltInPreset>& BuiltInPresets();
// Compared without regard to letter case; null when there is none of that name.
const TBuiltInPreset* FindBuiltInPreset(const std::string& name);

}  // namespace quillon
