#pragma once

#include <functional>
#include <string>

#include "player/display_surface.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace quillon {

// A window of the player's own, drawn with SDL2's renderer. SDL2 wants its video, window and
// events driven from one thread: the playback's play thread makes the window on the first video
// mode, pumps its events and frees it in Release.
class TSdlWindowSurface : public TDisplaySurface {
public:
  // The keys a player window answers to.
  enum TKey { kkOther, kkSpace, kkLeft, kkRight, kkM, kkQ, kkEscape };
  // Key presses, called on the play thread; keep the handler short and hand anything that waits
  // for the player to another thread.
  using TKeyHandler = std::function<void(TKey key)>;
  explicit TSdlWindowSurface(TKeyHandler onKey = nullptr) : onKey_(std::move(onKey)) {}
  ~TSdlWindowSurface() override;

  bool SetVideoMode(int width, int height, const std::string& caption) override;
  void ShowPicture(const TYuvPicture& picture, const TPictureRect& rect) override;
  void ShowWaveform(const std::vector<std::vector<int16_t>>& channels) override;
  void PumpEvents(TPlayerEventQueue& events) override;
  void Release() override;

  // Shuts SDL down as a whole: its video subsystem keeps what it made until then.
  static void QuitAll();

private:
  bool videoInitialised_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  TKeyHandler onKey_;
};

}  // namespace quillon
