/*
 * Gives std::unique_ptr a deleter for each library object type, each calling the matching free
 * function through the loaded table ff, and names the owning pointer types built from them. A
 * unique_ptr never passes null to its deleter, so each deleter receives a live object. Free
 * functions that take the address of the pointer null only the deleter's local copy.
 */
#pragma once

// One owner for every library object: each handle frees its object through the loader's table.

#include <memory>

#include "engine/ffmpeg_api.h"

namespace quillon {

struct CodecContextDeleter {
  void operator()(AVCodecContext* p) const { ff.avcodec_free_context(&p); }
};
struct InputContextDeleter {
  void operator()(AVFormatContext* p) const { ff.avformat_close_input(&p); }
};
// An output container; its file is closed too when it was opened.
struct OutputContextDeleter {
  void operator()(AVFormatContext* p) const {
    // A custom reader or writer belongs to whoever installed it, and a format flagged AVFMT_NOFILE
    // never opened a file, so only a file opened by the library is closed before the context is
    // freed.
    if (p->pb && !(p->flags & AVFMT_FLAG_CUSTOM_IO) && p->oformat && !(p->oformat->flags & AVFMT_NOFILE)) {
      ff.avio_closep(&p->pb);
    }
    ff.avformat_free_context(p);
  }
};
struct FrameDeleter {
  void operator()(AVFrame* p) const { ff.av_frame_free(&p); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { ff.av_packet_free(&p); }
};
struct BsfDeleter {
  void operator()(AVBSFContext* p) const { ff.av_bsf_free(&p); }
};
struct SwsDeleter {
  void operator()(SwsContext* p) const { ff.sws_freeContext(p); }
};
struct SwrDeleter {
  void operator()(SwrContext* p) const { ff.swr_free(&p); }
};
struct FilterGraphDeleter {
  void operator()(AVFilterGraph* p) const { ff.avfilter_graph_free(&p); }
};
struct DictionaryDeleter {
  void operator()(AVDictionary* p) const { ff.av_dict_free(&p); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

}  // namespace quillon
