#pragma once

#include <string>

#include "engine/probe.h"

namespace quillon {

// The short name the libraries give a stream's codec ("mp3", "h264"), whichever decoder serves it
// and whatever tag the container stores; empty when the probe has no file or no such stream.
std::string StreamCodecShortName(const TCustomAVProbe& probe, int streamIndex);

}  // namespace quillon
