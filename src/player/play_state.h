#pragma once

namespace quillon {

// The states a playback reports through OnState, in the player's order.
enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

}  // namespace quillon
