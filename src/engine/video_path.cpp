/*
 * Carries decoded video frames from an input stream to its encoders. ShowVideoFrame first sends
 * frames through an input "head" graph built from the first frame (deinterlace, tone map, upright
 * turn). PassVideoFrame then applies hooks and the start position, and FeedVideoOutputs routes
 * each frame through an output's filter graph or through CropAndScale. DoVideoOut decides how
 * often the picture is encoded by comparing the input time with the output frame count. ist.Pts
 * carries the input position in microseconds through these steps, while ost.SyncOpts counts output
 * frames in the encoder's time base.
 */
#include <cerrno>
#include <cmath>

#include "engine/ffmpeg_exception.h"
#include "engine/logger.h"
#include "engine/option_succession.h"
#include "engine/pipeline.h"
#include "engine/rgb_conversion.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/yuv_frame.h"

namespace quillon {

namespace {

// Builds source -> filters -> sink; "in" and "out" of the text bind to the last filter and the sink.
bool BuildGraph(TVideoGraph& graph, const AVFrame* first, int width, int height, int format, AVRational sar,
                const std::string& chain, AVPixelFormat sinkFormat, int swsFlags, int threads, std::string& error) {
  graph.Graph.reset(ff.avfilter_graph_alloc());
  if (!graph.Graph) return false;
  // Both settings reach filters the graph inserts itself: the thread count, and the scaler flags
  // in hex for any scaler added for a format change.
  graph.Graph->nb_threads = threads;
  graph.Graph->scale_sws_opts = ff.av_strdup(Format("flags=0x%X", static_cast<unsigned>(swsFlags)).c_str());
  // A first frame outranks the passed size and format, so a head graph matches what the decoder
  // actually produced.
  if (first) {
    width = first->width;
    height = first->height;
    format = first->format;
  }
  // A source time base of one microsecond puts frame times in the same units as ist.Pts. A zero
  // part of the aspect ratio becomes 1, so 0/0 is sent as 1/1.
  const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d", width, height,
                                  format, sar.num ? sar.num : 1, sar.den ? sar.den : 1);
  if (ff.avfilter_graph_create_filter(&graph.Source, ff.avfilter_get_by_name("buffer"), "src", args.c_str(), nullptr,
                                      graph.Graph.get()) < 0 ||
      ff.avfilter_graph_create_filter(&graph.Sink, ff.avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                      graph.Graph.get()) < 0) {
    // Failures up to here leave error empty, and BuildHead then reports the chain text instead.
    return false;
  }
  // Limiting the sink to one pixel format makes the graph convert to it. AV_PIX_FMT_NONE leaves
  // the format free.
  if (sinkFormat != AV_PIX_FMT_NONE &&
      ff.av_opt_set_bin(graph.Sink, "pix_fmts", reinterpret_cast<const uint8_t*>(&sinkFormat), sizeof sinkFormat,
                        AV_OPT_SEARCH_CHILDREN) < 0) {
    return false;
  }
  // In the parser's terms, the open output "in" is the source's pad and the open input "out" is
  // the sink's. Both lists are freed whatever the parse did.
  AVFilterInOut* outputs = ff.avfilter_inout_alloc();
  AVFilterInOut* inputs = ff.avfilter_inout_alloc();
  outputs->name = ff.av_strdup("in");
  outputs->filter_ctx = graph.Source;
  inputs->name = ff.av_strdup("out");
  inputs->filter_ctx = graph.Sink;
  // An empty chain becomes the pass-through filter "null", so the source is still joined to the
  // sink.
  const int parsed = ff.avfilter_graph_parse_ptr(graph.Graph.get(), chain.empty() ? "null" : chain.c_str(), &inputs,
                                                 &outputs, nullptr);
  ff.avfilter_inout_free(&inputs);
  ff.avfilter_inout_free(&outputs);
  if (parsed < 0) {
    error = Format("the filter text \"%s\" does not parse", chain.c_str());
    return false;
  }
  if (ff.avfilter_graph_config(graph.Graph.get(), nullptr) < 0) {
    error = Format("the filters \"%s\" do not fit the picture", chain.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool TTranscodeRun::BuildVideoFilters(TOutputStream& ost, TInputStream& ist, std::string& error) {
  AVCodecContext& enc = *ost.Codec;
  std::string chain;
  // This is the size after the bands are cut away. A 720x576 picture with left and right bands of
  // 8 gives 704x576, and the chain starts "crop=704:576:8:0,".
  const int width = ist.ShownWidth - ost.LeftBand - ost.RightBand;
  const int height = ist.ShownHeight - ost.TopBand - ost.BottomBand;
  if (ost.VideoCrop) chain += Format("crop=%d:%d:%d:%d,", width, height, ost.LeftBand, ost.TopBand);
  // A scale step is added only when the encoder's size differs from the cropped size.
  if (enc.width != width || enc.height != height) {
    chain += Format("scale=%d:%d:flags=0x%X,", enc.width, enc.height, static_cast<unsigned>(opt_.SwsFlags));
  }
  chain += SuccessorFilterText(opt_.VideoFilters);
  if (!BuildGraph(ost.Filters, nullptr, ist.ShownWidth, ist.ShownHeight, ist.ShownFormat, ist.ShownSar, chain,
                  enc.pix_fmt, opt_.SwsFlags, opt_.ThreadCount, error)) {
    return false;
  }
  // The user's filters may change the size, so the encoder takes the size the sink reports. The
  // aspect ratio is copied to both encoder and stream only when the sink gives one.
  enc.width = ff.av_buffersink_get_w(ost.Filters.Sink);
  enc.height = ff.av_buffersink_get_h(ost.Filters.Sink);
  const AVRational sar = ff.av_buffersink_get_sample_aspect_ratio(ost.Filters.Sink);
  if (sar.num) enc.sample_aspect_ratio = ost.Stream->sample_aspect_ratio = sar;
  return true;
}

void TTranscodeRun::BuildHead(TInputStream& ist, const AVFrame& first) {
  // The flag is set before anything can fail. A stream needing no head, or one whose head failed,
  // is therefore not retried on every frame.
  ist.HeadReady = true;
  std::vector<std::string> steps;
  // The plain deinterlace option forces the filter on, whatever DeinterlaceMode says.
  const int mode = opt_.Deinterlace ? kDeinterlaceOn : opt_.DeinterlaceMode;
  const bool fieldsByStream = FieldOrderInterlaced(*ist.Stream->codecpar);
  // Fields first, while the rows are still the stored ones; then colours; then the turn.
  if (mode == kDeinterlaceOn) {
    // DeinterlaceFilter gets true when forced. In the automatic case it gets true only when the
    // stream is flagged interlaced and the first frame is not.
    steps.push_back(DeinterlaceFilter(true));
  } else if (mode == kDeinterlaceAuto && ist.OutputsProgressive && (fieldsByStream || first.interlaced_frame)) {
    // A stream that says it is interlaced while its frames do not: every frame is.
    steps.push_back(DeinterlaceFilter(fieldsByStream && !first.interlaced_frame));
  }
  if (ist.ToneMap) steps.push_back(ToneMapFilter(ist.Stream->codecpar->color_trc));
  if (const std::string upright = UprightFilter(ist.Orientation); !upright.empty()) steps.push_back(upright);
  if (steps.empty()) return;
  std::string chain;
  for (const std::string& step : steps) chain += (chain.empty() ? "" : ",") + step;
  std::string error;
  // The head keeps the shown pixel format at its end. The frame's own aspect ratio is used when
  // set, otherwise the stream's.
  if (!BuildGraph(ist.Head, &first, 0, 0, 0, first.sample_aspect_ratio.num ? first.sample_aspect_ratio : ist.ShownSar,
                  chain, static_cast<AVPixelFormat>(ist.ShownFormat), opt_.SwsFlags, opt_.ThreadCount, error)) {
    // The half-built graph is dropped before the throw, so no partly configured head stays on the
    // stream.
    ist.Head = TVideoGraph{};
    throw FFmpegException(Format("The picture of stream #%d.%d cannot be shown upright: %s", ist.FileIndex, ist.Index,
                                 error.empty() ? chain.c_str() : error.c_str()));
  }
  if (opt_.Verbose > 0) task_.Log(llVerbose, Format("Stream #%d.%d is shown through %s", ist.FileIndex, ist.Index, chain.c_str()));
}

void TTranscodeRun::ShowVideoFrame(TInputStream& ist, AVFrame* frame) {
  // A null frame asks for a drain, and with no head built yet there is nothing to drain.
  if (!ist.HeadReady) {
    if (!frame) return;
    BuildHead(ist, *frame);
  }
  if (!ist.Head.Graph) {
    if (frame) PassVideoFrame(ist, *frame);
    return;
  }
  // Frames are stamped with the input position in microseconds, matching the source's time base.
  // KEEP_REF leaves the caller's frame intact. A null frame tells the source that input has ended,
  // so the graph gives out what it still holds.
  if (frame) frame->pts = ist.Pts;
  if (ff.av_buffersrc_add_frame_flags(ist.Head.Source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
    task_.Log(llError, "Deinterlacing failed.");
    return;
  }
  FramePtr shown(ff.av_frame_alloc());
  if (!shown) throw std::bad_alloc();
  // A deinterlacer counts in half frames: its times come in a time base of its own.
  const AVRational base = ff.av_buffersink_get_time_base(ist.Head.Sink);
  // Every picture ready in the sink is taken, which may be more than one per input frame. A stop
  // request leaves the rest in the graph.
  while (ff.av_buffersink_get_frame(ist.Head.Sink, shown.get()) >= 0) {
    if (shown->pts != AV_NOPTS_VALUE) ist.Pts = ff.av_rescale_q(shown->pts, base, kTimeBaseQ);
    PassVideoFrame(ist, *shown);
    ff.av_frame_unref(shown.get());
    if (task_.StopRequested) break;
  }
  if (!frame) {
    // Ended: a joined input that decodes again starts with a fresh head.
    ist.Head = TVideoGraph{};
    ist.HeadReady = false;
  }
}

void TTranscodeRun::PassVideoFrame(TInputStream& ist, AVFrame& frame) {
  // Hooks and the frame counter see every decoded frame, including those before the start position
  // that are then left out.
  PreprocessFrame(ist, frame);
  RateEmulate(ist);
  // Frames decoded from before the start position (the seek lands on a key frame) are not output.
  if (ist.Pts >= startTime_) FeedVideoOutputs(ist, frame);
}

void TTranscodeRun::PreprocessFrame(TInputStream& ist, AVFrame& frame) {
  ++task_.FrameCounter;
  const bool customHook = task_.CustomHook && task_.OnCustomHook;
  // The task's own hook callback takes precedence: module hooks are skipped for every frame while
  // it is set.
  if (customHook) return CallCustomHook(frame, ist.Pts);
  if (!(opt_.UseHooks && !opt_.VideoHooks.Empty())) return;
  // A frame the decoder still shares is copied first, so that hooks may write into its planes.
  if (ff.av_frame_make_writable(&frame) < 0) {
    task_.Log(llError, "hook buf malloc error.");
    return;
  }
  QuillonVhookPicture picture{};
  // Each hook, in the order added, works on the same picture, so it sees the changes of the hooks
  // before it.
  for (int p = 0; p < 4; ++p) {
    picture.data[p] = frame.data[p];
    picture.linesize[p] = frame.linesize[p];
  }
  for (const TVideoHook& hook : opt_.VideoHooks.Hooks()) {
    hook.Process(hook.Context, &picture, frame.format, frame.width, frame.height, ist.Pts);
  }
}

namespace {

// The layouts the planar hook takes: 8-bit planar YUV, the "J" formats in the full range as the
// scaler reads them.
bool PlanesOf(const AVFrame& frame, TYuvPlanes& planes) {
  // The chroma shifts default to 4:2:0, halved both ways. 4:2:2 halves only the width and 4:4:4
  // neither. Any other format returns false with planes untouched.
  int shiftX = 1, shiftY = 1;
  bool full = false;
  switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P: full = true; [[fallthrough]];
    case AV_PIX_FMT_YUV420P: break;
    case AV_PIX_FMT_YUVJ422P: full = true; [[fallthrough]];
    case AV_PIX_FMT_YUV422P: shiftY = 0; break;
    case AV_PIX_FMT_YUVJ444P: full = true; [[fallthrough]];
    case AV_PIX_FMT_YUV444P: shiftX = shiftY = 0; break;
    default: return false;
  }
  planes.Width = frame.width;
  planes.Height = frame.height;
  planes.ChromaShiftX = shiftX;
  planes.ChromaShiftY = shiftY;
  planes.FullRange = full;
  for (int p = 0; p < 3; ++p) {
    planes.Data[p] = frame.data[p];
    planes.Stride[p] = frame.linesize[p];
  }
  return true;
}

}  // namespace

// A frame the decoder still holds is drawn into a buffer of its own, which becomes the frame only
// when the hook filled it: nothing is copied for a hook that maps every pixel anyway.
bool TTranscodeRun::CallPlanarHook(AVFrame& frame, int64_t pts) {
  TYuvPlanes source;
  // False sends the caller on to the RGB hook: either there is no planar callback, or the format
  // is one PlanesOf does not take.
  if (!task_.HookPlanes || !task_.OnPlanarHook || !PlanesOf(frame, source)) return false;
  FramePtr fresh;
  TYuvPlanes target = source;
  // When the frame is writable, the hook reads and writes its planes in place. Otherwise it reads
  // the decoder's planes and writes into a fresh buffer.
  if (!ff.av_frame_is_writable(&frame)) {
    fresh = BufferLike(frame);
    // With no memory for a buffer, the frame counts as handled and goes on unchanged; BufferLike
    // has already logged it.
    if (!fresh) return true;
    PlanesOf(*fresh, target);
  }
  // Drawn on the worker alone: the codec threads keep the other cores busy, and a helper for the
  // colour pass only waited for one (bench/RESULTS.md).
  TYuvFrame planes(source, target);
  bool update = true;
  bool stopHook = false;
  try {
    task_.OnPlanarHook(task_, planes, task_.FrameCounter, pts, update, stopHook);
  } catch (const std::exception& e) {
    task_.Log(llError, std::string("Error occurs OnCustomHook: ") + e.what());
    update = false;
  }
  // The fresh buffer replaces the frame only if the hook asked for an update and filled it.
  // Otherwise the decoded pixels stand.
  if (update && fresh && planes.Filled()) {
    ff.av_frame_unref(&frame);
    ff.av_frame_move_ref(&frame, fresh.get());
  }
  if (stopHook) task_.CustomHook = false;
  return true;
}

void TTranscodeRun::CallCustomHook(AVFrame& frame, int64_t pts) {
  if (CallPlanarHook(frame, pts)) return;
  // One RGB conversion exists per task; it is made on first use and reused for later frames.
  if (!task_.HookPicture) task_.HookPicture = std::make_unique<TCustomFFmpeg::TRgbConversion>();
  TCustomFFmpeg::TRgbConversion& rgb = *task_.HookPicture;
  // A failed conversion turns the hook off, so later frames skip it.
  if (!rgb.ToBitmap(frame)) {
    task_.Log(llError, "Cannot initialize the toRGB conversion context");
    task_.CustomHook = false;
    return;
  }
  bool update = true;
  bool stopHook = false;
  {
    // The canvas object lives only for the callback's scope, which ends before the bitmap is read
    // back.
    auto canvas = rgb.Bitmap.LockCanvas();
    try {
      task_.OnCustomHook(task_, rgb.Bitmap, task_.FrameCounter, pts, update, stopHook);
    } catch (const std::exception& e) {
      task_.Log(llError, std::string("Error occurs OnCustomHook: ") + e.what());
      update = false;
    }
  }
  // Writing back needs a writable frame. If no buffer can be had, the frame stays as decoded and
  // the hook stays on; a failed conversion from the bitmap turns the hook off.
  if (update && TakeFreshBuffer(frame) && !rgb.FromBitmap(frame)) {
    task_.Log(llError, "Cannot initialize the fromRGB conversion context");
    stopHook = true;
  }
  if (stopHook) task_.CustomHook = false;
}

// A frame of the same size, format and properties whose pixels are not set; null, said in the
// log, when there is no memory for it.
FramePtr TTranscodeRun::BufferLike(const AVFrame& frame) {
  FramePtr fresh(ff.av_frame_alloc());
  if (fresh) {
    fresh->format = frame.format;
    fresh->width = frame.width;
    fresh->height = frame.height;
  }
  // Format and size must be set before av_frame_get_buffer allocates, and alignment 0 lets the
  // library choose. Properties such as pts are copied so that the buffer can take the frame's
  // place.
  if (!fresh || ff.av_frame_get_buffer(fresh.get(), 0) < 0 || ff.av_frame_copy_props(fresh.get(), &frame) < 0) {
    task_.Log(llError, "hook buf malloc error.");
    return nullptr;
  }
  return fresh;
}

// The bitmap overwrites every pixel, so a frame the decoder still holds gets a buffer of its
// own without copying the old pixels first.
bool TTranscodeRun::TakeFreshBuffer(AVFrame& frame) {
  if (ff.av_frame_is_writable(&frame)) return true;
  FramePtr fresh = BufferLike(frame);
  if (!fresh) return false;
  // After the move, frame refers to the new buffer, whose pixels are unset, and fresh is empty.
  // The reference to the decoder's buffer is dropped.
  ff.av_frame_unref(&frame);
  ff.av_frame_move_ref(&frame, fresh.get());
  return true;
}

void TTranscodeRun::FeedVideoOutputs(TInputStream& ist, AVFrame& frame) {
  for (auto& ost : outputStreams_) {
    // Only outputs fed by this input that also need encoding take the frame.
    if (inputStreams_[static_cast<size_t>(ost->SourceIndex)].get() != &ist || !ost->EncodingNeeded) continue;
    // Without a filter graph, cropping and scaling happen in DoVideoOut through CropAndScale.
    if (!ost->Filters.Source) {
      DoVideoOut(*ost, ist, frame);
      continue;
    }
    // The graph's source counts in microseconds, so the frame goes in stamped with ist.Pts. The
    // old pts is restored because the same frame goes on to the next output, and KEEP_REF leaves
    // it referenced.
    const int64_t savedPts = frame.pts;
    frame.pts = ist.Pts;
    const int pushed = ff.av_buffersrc_add_frame_flags(ost->Filters.Source, &frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    frame.pts = savedPts;
    // A frame the graph refuses is skipped for this output only.
    if (pushed < 0) continue;
    FramePtr filtered(ff.av_frame_alloc());
    const AVRational base = ff.av_buffersink_get_time_base(ost->Filters.Sink);
    while (ff.av_buffersink_get_frame(ost->Filters.Sink, filtered.get()) >= 0) {
      // ist.Pts follows each filtered frame, so DoVideoOut times it as the filters did.
      if (filtered->pts != AV_NOPTS_VALUE) ist.Pts = ff.av_rescale_q(filtered->pts, base, kTimeBaseQ);
      if (filtered->sample_aspect_ratio.num) ost->Codec->sample_aspect_ratio = filtered->sample_aspect_ratio;
      DoVideoOut(*ost, ist, *filtered);
      ff.av_frame_unref(filtered.get());
    }
  }
}

AVFrame* TTranscodeRun::CropAndScale(TOutputStream& ost, TInputStream& ist, AVFrame& frame) {
  const int width = frame.width - ost.LeftBand - ost.RightBand;
  const int height = frame.height - ost.TopBand - ost.BottomBand;
  if (width != ost.ResampleWidth || height != ost.ResampleHeight || frame.format != ost.ResamplePixFmt) {
    task_.Log(llQuiet,
              Format("Input Stream #%d.%d frame size changed to %dx%d, %s", ist.FileIndex, ist.Index, frame.width,
                     frame.height, ff.av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format))));
    // The bands keep their share of the picture; the scaler follows the new size.
    if (ost.OriginalHeight > 0 && ost.OriginalWidth > 0) {
      // Each band is scaled from its size on the original picture and rounded down to even. An
      // original top band of 16 on 576 rows becomes 288*16/576 = 8 when frames shrink to 288 rows.
      ost.TopBand = frame.height * ost.OriginalTopBand / ost.OriginalHeight / 2 * 2;
      ost.BottomBand = frame.height * ost.OriginalBottomBand / ost.OriginalHeight / 2 * 2;
      ost.LeftBand = frame.width * ost.OriginalLeftBand / ost.OriginalWidth / 2 * 2;
      ost.RightBand = frame.width * ost.OriginalRightBand / ost.OriginalWidth / 2 * 2;
    }
    ost.ResampleWidth = frame.width - ost.LeftBand - ost.RightBand;
    ost.ResampleHeight = frame.height - ost.TopBand - ost.BottomBand;
    ost.ResamplePixFmt = frame.format;
    // The original size is recorded once, from the first changed frame, and then kept as the
    // reference for later rescaling.
    ost.OriginalWidth = ost.OriginalWidth ? ost.OriginalWidth : frame.width;
    ost.OriginalHeight = ost.OriginalHeight ? ost.OriginalHeight : frame.height;
    ost.ScaleContext.reset();
    // The scaler's target is allocated once, at the encoder's size and format, and reused for
    // every frame.
    if (!ost.PictTemp) {
      ost.PictTemp.reset(ff.av_frame_alloc());
      ost.PictTemp->format = ost.Codec->pix_fmt;
      ost.PictTemp->width = ost.Codec->width;
      ost.PictTemp->height = ost.Codec->height;
      if (ff.av_frame_get_buffer(ost.PictTemp.get(), 0) < 0) throw FFmpegException("Cannot get resampling context");
    }
    // From the first change on, every frame goes through the scaler.
    ost.VideoResample = true;
  }
  AVFrame* source = &frame;
  FramePtr cropped;
  if (ost.VideoCrop) {
    // Cropping works on a clone: av_frame_apply_cropping moves the clone's data pointers and
    // sizes, leaving the decoded frame whole for other outputs.
    cropped.reset(ff.av_frame_clone(&frame));
    cropped->crop_top = static_cast<size_t>(ost.TopBand);
    cropped->crop_bottom = static_cast<size_t>(ost.BottomBand);
    cropped->crop_left = static_cast<size_t>(ost.LeftBand);
    cropped->crop_right = static_cast<size_t>(ost.RightBand);
    if (ff.av_frame_apply_cropping(cropped.get(), AV_FRAME_CROP_UNALIGNED) < 0) {
      // With ExitOnError the failure stops the run. Otherwise the frame is skipped for this
      // output.
      if (opt_.ExitOnError) throw FFmpegException("error cropping picture");
      task_.Log(llError, "error cropping picture");
      return nullptr;
    }
    source = cropped.get();
  }
  // The caller owns the returned frame in every case: the cropped clone, a new reference to the
  // frame, or a clone of the scaled buffer.
  if (!ost.VideoResample) return cropped ? cropped.release() : ff.av_frame_clone(source);
  if (!ost.ScaleContext) {
    ost.ScaleContext.reset(ff.sws_getContext(source->width, source->height, static_cast<AVPixelFormat>(source->format),
                                             ost.Codec->width, ost.Codec->height, ost.Codec->pix_fmt, opt_.SwsFlags,
                                             nullptr, nullptr, nullptr));
    if (!ost.ScaleContext) throw FFmpegException("Cannot get resampling context");
  }
  // The encoder may still hold the last picture: write into a buffer of its own then.
  if (ff.av_frame_make_writable(ost.PictTemp.get()) < 0) throw std::bad_alloc();
  ff.sws_scale(ost.ScaleContext.get(), source->data, source->linesize, 0, source->height, ost.PictTemp->data,
               ost.PictTemp->linesize);
  // The clone shares PictTemp's buffer, which is why the next call first makes PictTemp writable.
  // The decoded frame's properties, pts among them, go to the result.
  AVFrame* scaled = ff.av_frame_clone(ost.PictTemp.get());
  ff.av_frame_copy_props(scaled, &frame);
  return scaled;
}

void TTranscodeRun::DoVideoOut(TOutputStream& ost, TInputStream& ist, AVFrame& frame) {
  AVCodecContext& enc = *ost.Codec;
  // ipts is the input position since the start, counted in encoder frames: 2,000,000 us with a
  // 1/25 time base gives 50. SyncOpts is the index of the next output frame.
  const double ipts = static_cast<double>(ost.SyncInput->Pts - startTime_) / 1000000.0 /
                      (static_cast<double>(enc.time_base.num) / enc.time_base.den);
  int frames = 1;
  const int method = opt_.VideoSyncMethod;
  if (method != 0) {
    // vdelta is how far the input runs ahead of the output, in frames. Below -1.1 the picture is
    // dropped. At variable rate (method 2, or -1 when the format allows it), -0.6 already drops,
    // and more than 0.6 ahead moves the counter up to the input instead. At constant rate,
    // SyncOpts 47 against ipts 50 gives 3 frames, two of them copies.
    const double vdelta = ipts - static_cast<double>(ost.SyncOpts);
    const bool variable = method == 2 || (method == -1 && (ost.File->Context->oformat->flags & AVFMT_VARIABLE_FPS));
    if (vdelta < -1.1) {
      frames = 0;
    } else if (variable) {
      if (vdelta <= -0.6) {
        frames = 0;
      } else if (vdelta > 0.6) {
        ost.SyncOpts = std::llround(ipts);
      }
    } else if (vdelta > 1.1) {
      // Checked before it becomes a count: a gap from absurd timing would fill the disk.
      CheckGap(ist, (vdelta - 1) * enc.time_base.num / enc.time_base.den);
      frames = static_cast<int>(std::lround(vdelta));
    }
    if (frames == 0) {
      ++task_.DropFrames;
      if (opt_.Verbose > 2) task_.Log(llVerbose, "*** drop!");
    } else if (frames > 1) {
      task_.DupFrames += frames - 1;
      if (opt_.Verbose > 2) task_.Log(llVerbose, Format("*** %d dup!", frames - 1));
    }
  } else {
    // Method 0 makes no drops or copies; the counter simply follows the input.
    ost.SyncOpts = std::llround(ipts);
  }
  // The count is cut to what the frame limit leaves, so reaching the limit ends output for this
  // stream.
  frames = std::min(frames, opt_.MaxFrames[0] - ost.FrameNumber);
  if (frames <= 0) return;

  // The caller unrefs a filtered frame after this returns, so it is cloned here. The other path
  // gets a new frame from CropAndScale, which is null after a cropping error.
  FramePtr picture(ost.Filters.Source ? ff.av_frame_clone(&frame) : CropAndScale(ost, ist, frame));
  if (!picture) return;
  // A stop request ends the copies early.
  for (int i = 0; i < frames && !task_.StopRequested; ++i) EncodePicture(ost, *picture, frame, ist.Quality);
  // The last picture is kept only for files that pair pictures with sound.
  if (PairsPicturesWithSound(*ost.File)) ost.LastPicture = std::move(picture);
}

void TTranscodeRun::EncodePicture(TOutputStream& ost, const AVFrame& picture, const AVFrame& decoded, int quality) {
  AVCodecContext& enc = *ost.Codec;
  // A clone is used so that the timing and flags set here leave the picture shared by further
  // copies untouched.
  FramePtr toEncode(ff.av_frame_clone(&picture));
  if (!toEncode) throw std::bad_alloc();
  toEncode->pts = ost.SyncOpts;
  // The decoder's picture type is passed only when MeThreshold is set, and the decoded quality
  // only with SameQuality. A field order of -1 follows the decoded frame.
  toEncode->pict_type = opt_.MeThreshold ? decoded.pict_type : AV_PICTURE_TYPE_NONE;
  toEncode->quality = opt_.SameQuality ? quality : 0;
  if (enc.flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) {
    toEncode->top_field_first = opt_.TopFieldFirst == -1 ? decoded.top_field_first : opt_.TopFieldFirst;
  }
  // The preview gets the time in microseconds: counter 50 with a 1/25 time base gives 2,000,000.
  const int64_t ptsUs = ff.av_rescale_q(ost.SyncOpts, enc.time_base, kTimeBaseQ);
  DeliverPreview(*toEncode, ptsUs);
  if (ff.avcodec_send_frame(&enc, toEncode.get()) < 0) throw FFmpegException("Video encoding failed");
  // Ready packets are written before the counter moves on. OutputTime is the counter in seconds,
  // e.g. 51 frames at 1/25 give 2.04.
  DrainEncoder(ost, false);
  ++ost.SyncOpts;
  ++ost.FrameNumber;
  ost.OutputTime = static_cast<double>(ost.SyncOpts) * enc.time_base.num / enc.time_base.den;
}

void TTranscodeRun::WriteVideoStatistics(TOutputStream& ost, int frameSize) {
  if (!opt_.VstatsFileName) return;
  // The file is opened on first use with mode "w", so an existing file is overwritten. It stays
  // open on the task.
  if (!task_.VstatsFile) {
    task_.VstatsFile = std::fopen(opt_.VstatsFileName->c_str(), "w");
    if (!task_.VstatsFile) throw FFmpegException("fopen fail: " + *opt_.VstatsFileName);
  }
  const AVCodecContext& enc = *ost.Codec;
  const double timeBase = static_cast<double>(enc.time_base.num) / enc.time_base.den;
  std::string line =
      Format("frame= %5d q= %2.1f ", ost.FrameNumber, static_cast<double>(ost.LastQuality) / FF_QP2LAMBDA);
  if (enc.flags & AV_CODEC_FLAG_PSNR) {
    // The summed error is scaled by pixel count and peak value squared. Clamping at 1e-12 caps the
    // PSNR of a perfect frame at 120 dB.
    const double error = static_cast<double>(ost.LastError[0]) / (enc.width * enc.height * 255.0 * 255.0);
    line += Format("PSNR= %6.2f ", -10.0 * std::log10(std::max(error, 1e-12)));
  }
  line += Format("f_size= %6d ", frameSize);
  // The time is at least 0.01 s, so the average rate never divides by zero at the start. The frame
  // rate comes from the time base: a 5000-byte frame at 1/25 gives 5000*8*25/1000 = 1000 kbits/s.
  const double t = std::max(static_cast<double>(ost.SyncOpts) * timeBase, 0.01);
  line += Format("s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 static_cast<double>(task_.VideoSize) / 1024.0, t, frameSize * 8 / timeBase / 1000.0,
                 static_cast<double>(task_.VideoSize) * 8 / t / 1000.0);
  line += Format("type= %c\n", 'I');
  // Written through at once: a full disk is a failure of this run, not a silent loss.
  if (std::fputs(line.c_str(), task_.VstatsFile) < 0 || std::fflush(task_.VstatsFile) != 0) {
    throw FFmpegException("Cannot write the video statistics to " + *opt_.VstatsFileName + ": " +
                          SystemErrorText(errno));
  }
}

void TTranscodeRun::DeliverPreview(const AVFrame& frame, int64_t ptsUs) {
  // The callbacks may wait for the user-interface thread, which takes the flags lock to change the
  // flags: decide under the lock, deliver outside it.
  const uint8_t flags = task_.Flags();
  // The bitmap callback takes precedence, and the window is used only without it.
  const bool bitmap = (flags & kFlagPreviewBitmap) && task_.OnPreviewBitmap;
  const bool window = !bitmap && (flags & kFlagPreview) && task_.PreviewerFactory;
  if (!bitmap && !window) return;
  const int64_t now = ff.av_gettime();
  // Previews are spaced by PreviewIntervalUs: with 200000, a frame within 0.2 s of the last
  // preview is not shown.
  if (now - task_.LastPreviewUs <= task_.PreviewIntervalUs) return;
  task_.LastPreviewUs = now;
  if (!task_.PreviewPicture) task_.PreviewPicture = std::make_unique<TCustomFFmpeg::TRgbConversion>();
  TCustomFFmpeg::TRgbConversion& rgb = *task_.PreviewPicture;
  // On failure only the bit of the preview kind in use is cleared, which turns that preview off
  // for the rest of the task.
  const uint8_t bit = bitmap ? kFlagPreviewBitmap : kFlagPreview;
  if (!rgb.ToBitmap(frame)) {
    task_.Log(llError, "Cannot initialize the toRGB conversion context");
    task_.SetFlags(task_.Flags() & ~bit);
    return;
  }
  if (bitmap) {
    task_.OnPreviewBitmap(task_, rgb.Bitmap, task_.FrameCounter, ptsUs);
    return;
  }
  // The previewer is made on first use. A factory that returns none, or a Show that returns false,
  // turns window preview off.
  if (!task_.Previewer) task_.Previewer = task_.PreviewerFactory();
  if (!task_.Previewer || !task_.Previewer->Show(rgb.Bitmap, task_.FrameCounter, ptsUs)) {
    task_.SetFlags(task_.Flags() & ~bit);
  }
}

}  // namespace quillon
