#pragma once

#include <stdexcept>

namespace quillon {

// Raised by the engine's option handlers, file opening and pipeline with the texts the user sees.
class FFmpegException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace quillon
