/*
 * Builds the library-level option holders and resets a task's option state. TOptionContexts makes
 * one codec context per media type, each tagged with its type, plus a format and a scaler context,
 * throwing std::bad_alloc when any is missing; Reset restores every value before making fresh
 * contexts.
 */
#include "engine/option_state.h"

#include <stdexcept>

namespace quillon {

namespace {

constexpr AVMediaType kMediaTypes[miCount] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA,
                                              AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_ATTACHMENT};

void FreeFormatContext(AVFormatContext* context) { ff.avformat_free_context(context); }

}  // namespace

TOptionContexts::TOptionContexts(int swsFlags) : format_(ff.avformat_alloc_context(), &FreeFormatContext) {
  for (int i = 0; i < miCount; ++i) {
    codec_[i].reset(ff.avcodec_alloc_context3(nullptr));
    if (!codec_[i]) throw std::bad_alloc();
    codec_[i]->codec_type = kMediaTypes[i];
  }
  scaler_.reset(ff.sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P, swsFlags, nullptr,
                                  nullptr, nullptr));
  if (!format_ || !scaler_) throw std::bad_alloc();
}

TOptionState::TOptionState() { Reset(); }

void TOptionState::Reset() {
  VideoHooks.ReleaseAll();
  // Values are restored first so that the contexts below are built with the default SwsFlags (4,
  // bicubic).
  static_cast<TOptionValues&>(*this) = TOptionValues{};
  OptionContexts = std::make_unique<TOptionContexts>(SwsFlags);
}

}  // namespace quillon
