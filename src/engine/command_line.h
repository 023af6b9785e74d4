#pragma once

#include <string>
#include <vector>

#include "engine/option_records.h"

namespace quillon {

// A command line in the engine's own option vocabulary:
//   [input options] -i INPUT [output options] OUTPUT [[output options] OUTPUT ...]
// Each option is "-name value", or "-name" alone for the options that take no value. Every value
// stays one option's value, whatever characters it holds.
struct TCommandLine {
  bool Help = false;  // "-h" or "--help"
  std::string Input;
  std::vector<TOptionLine> InputOptions;
  struct TOutput {
    std::string File;
    std::vector<TOptionLine> Options;
  };
  std::vector<TOutput> Outputs;
  std::string Error;  // what makes the line unusable; empty when it is fine
};

// The arguments without the program's name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// True for the options that take no value ("-an", "-y", "-newaudio").
bool IsFlagOption(const std::string& name);

}  // namespace quillon
