/*
 * Shows video and waveforms in an SDL2 window and turns its events into player events.
 * SetVideoMode starts the video subsystem once, then either creates the window and renderer or
 * resizes the existing window. ShowPicture and ShowWaveform each clear the renderer and draw a
 * full frame, and both do nothing until a renderer exists. PumpEvents sends key presses to the
 * handler and sends quit, resize and expose events to the player's queue. Release, which the
 * destructor also calls, undoes all of this.
 */
#include "player/sdl_surface.h"

#include "engine/ffmpeg_api.h"

namespace quillon {

namespace {

// Maps only the SDL keys the player reacts to; every other key becomes kkOther, so the handler
// always gets a value.
TSdlWindowSurface::TKey KeyOf(SDL_Keycode code) {
  switch (code) {
    case SDLK_SPACE:
      return TSdlWindowSurface::kkSpace;
    case SDLK_LEFT:
      return TSdlWindowSurface::kkLeft;
    case SDLK_RIGHT:
      return TSdlWindowSurface::kkRight;
    case SDLK_m:
      return TSdlWindowSurface::kkM;
    case SDLK_q:
      return TSdlWindowSurface::kkQ;
    case SDLK_ESCAPE:
      return TSdlWindowSurface::kkEscape;
    default:
      return TSdlWindowSurface::kkOther;
  }
}

}  // namespace

TSdlWindowSurface::~TSdlWindowSurface() { Release(); }

bool TSdlWindowSurface::SetVideoMode(int width, int height, const std::string& caption) {
  // Release clears this flag, so a SetVideoMode after Release starts the subsystem again.
  if (!videoInitialised_) {
    if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) < 0) return false;
    videoInitialised_ = true;
  }
  // With a window already open, a later call only resizes it; the caption is not changed and the
  // renderer is kept.
  if (window_) {
    sdl.SDL_SetWindowSize(window_, width, height);
    return true;
  }
  window_ = sdl.SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                 SDL_WINDOW_RESIZABLE);
  if (!window_) return false;
  // Falls back to a software renderer; if both fail, the window stays open with no renderer and
  // both Show methods return at once.
  renderer_ = sdl.SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer_) renderer_ = sdl.SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  return renderer_ != nullptr;
}

void TSdlWindowSurface::ShowPicture(const TYuvPicture& picture, const TPictureRect& rect) {
  if (!renderer_) return;
  // The texture is rebuilt only when the picture size changes; for example, a 640x480 picture
  // after a 320x240 one replaces it.
  if (!texture_ || textureWidth_ != picture.Width || textureHeight_ != picture.Height) {
    if (texture_) sdl.SDL_DestroyTexture(texture_);
    texture_ = sdl.SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, picture.Width,
                                     picture.Height);
    textureWidth_ = picture.Width;
    textureHeight_ = picture.Height;
  }
  if (!texture_) return;
  // IYUV takes three planes (Y, U, V), each with its own stride; the null rect updates the whole
  // texture.
  sdl.SDL_UpdateYUVTexture(texture_, nullptr, picture.Planes[0], picture.Strides[0], picture.Planes[1],
                           picture.Strides[1], picture.Planes[2], picture.Strides[2]);
  // Clearing to black first leaves the window area outside the target rectangle black.
  sdl.SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  sdl.SDL_RenderClear(renderer_);
  const SDL_Rect target{rect.X, rect.Y, rect.Width, rect.Height};
  sdl.SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  sdl.SDL_RenderPresent(renderer_);
}

void TSdlWindowSurface::ShowWaveform(const std::vector<std::vector<int16_t>>& channels) {
  if (!renderer_ || channels.empty()) return;
  int width = 0;
  int height = 0;
  sdl.SDL_GetWindowSize(window_, &width, &height);
  sdl.SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  sdl.SDL_RenderClear(renderer_);
  sdl.SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
  // One band per channel, each sample a line from the band's middle.
  const int band = height / static_cast<int>(channels.size());
  for (size_t c = 0; c < channels.size(); ++c) {
    const int middle = band * static_cast<int>(c) + band / 2;
    const std::vector<int16_t>& samples = channels[c];
    for (size_t x = 0; x < samples.size() && static_cast<int>(x) < width; ++x) {
      const int offset = samples[x] * (band / 2) / 32768;
      sdl.SDL_RenderDrawLine(renderer_, static_cast<int>(x), middle, static_cast<int>(x), middle - offset);
    }
  }
  sdl.SDL_RenderPresent(renderer_);
}

void TSdlWindowSurface::PumpEvents(TPlayerEventQueue& events) {
  if (!videoInitialised_) return;
  SDL_Event event;
  while (sdl.SDL_PollEvent(&event) == 1) {
    switch (event.type) {
      case SDL_QUIT:
        events.Push({evWindowQuit});
        break;
      case SDL_KEYDOWN:
        // Key presses bypass the queue and go straight to the handler on the thread that pumps
        // events.
        if (onKey_) onKey_(KeyOf(event.key.keysym.sym));
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_RESIZED) {
          // For a resize, data1 and data2 hold the new width and height.
          events.Push({evResize, event.window.data1, event.window.data2});
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
          events.Push({evExpose});
        }
        break;
      default:
        break;
    }
  }
}

void TSdlWindowSurface::QuitAll() { sdl.SDL_Quit(); }

void TSdlWindowSurface::Release() {
  // Order is texture, renderer, window; each pointer is nulled, so a second call destroys nothing
  // twice.
  if (texture_) sdl.SDL_DestroyTexture(texture_);
  if (renderer_) sdl.SDL_DestroyRenderer(renderer_);
  if (window_) sdl.SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  textureWidth_ = textureHeight_ = 0;
  if (videoInitialised_) sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
  videoInitialised_ = false;
}

}  // namespace quillon
