/*
 * Prepares one transcode run from the task's files, then hands over to the main loop. Transcode
 * fixes the order: input streams are flattened into one table, each output stream is mapped to a
 * source, the shown picture of each video source is settled, and each output is set up for copying
 * or encoding. Decoders and encoders are then opened, tags and chapters copied and headers
 * written. Later steps read what earlier ones set, such as the shown size that video encoding
 * crops and scales from, and the DecodingNeeded and EncodingNeeded marks the open steps obey.
 * Errors surface as exceptions, often after the mapping has been logged.
 */
#include <climits>
#include <cmath>

#include "engine/ffmpeg_exception.h"
#include "engine/generic_options.h"
#include "engine/loader.h"
#include "engine/logger.h"
#include "engine/output_files.h"
#include "engine/pipeline.h"
#include "engine/utils.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

namespace {

std::string TypeName(const AVCodecParameters& par) { return MediaTypeName(par.codec_type); }

// True when the container lists codec tags, so that a copied stream's tag can be checked against
// them.
bool HasTagTable(const AVOutputFormat& format) { return format.codec_tag && format.codec_tag[0]; }

// Whether the container writes this codec as it is. A container that cannot tell (a negative
// answer) is left to its muxer.
bool ContainerCarries(const AVOutputFormat& format, AVCodecID id) {
  // avformat_query_codec answers 1 for yes, 0 for no and a negative value for unknown; both yes
  // and unknown pass here, apart from FLAC in the MP4 family.
  const int normal = ff.avformat_query_codec(&format, id, FF_COMPLIANCE_NORMAL);
  if (normal != 0) {
    // MP4 lists FLAC but writes it only when told that experiments are welcome.
    const std::string name = format.name ? format.name : "";
    return !(id == AV_CODEC_ID_FLAC && (name == "mp4" || name == "mov" || name == "ipod"));
  }
  // Matroska carries any other codec in its compatibility mode.
  return ff.avformat_query_codec(&format, id, FF_COMPLIANCE_EXPERIMENTAL) == 1;
}

// Why a picture of the encoder's size could not be made, in words.
std::string PictureAllocationError(const AVCodecContext& enc) {
  // A size that av_image_check_size refuses is reported as too large; any other failure is put
  // down to memory.
  if (ff.av_image_check_size(static_cast<unsigned>(enc.width), static_cast<unsigned>(enc.height), 0, nullptr) < 0) {
    return Format("A picture of %dx%d pixels is larger than this machine can convert", enc.width, enc.height);
  }
  return Format("There is not enough memory for a picture of %dx%d pixels", enc.width, enc.height);
}

}  // namespace

TOutputStream::~TOutputStream() {
  if (Fifo) ff.av_audio_fifo_free(Fifo);
  ff.av_channel_layout_uninit(&ResamplerLayout);
  if (LogFile) std::fclose(LogFile);
}

TTranscodeRun::TTranscodeRun(TCustomFFmpeg& task)
    : task_(task), opt_(task.Opt), startTime_(task.Opt.StartTime) {
  decoded_.reset(ff.av_frame_alloc());
  encoded_.reset(ff.av_packet_alloc());
  // Both work buffers must exist before any stream is prepared, and either one failing ends the
  // run as an allocation error.
  if (!decoded_ || !encoded_) throw std::bad_alloc();
}

TTranscodeRun::~TTranscodeRun() { CloseCodecs(); }

void TTranscodeRun::Transcode() {
  RefuseEndlessInputs();
  BuildInputTables();
  MapStreams();
  // Shown pictures are settled after mapping, because they depend on which outputs encode each
  // source, and before the output streams are prepared, because video encoding reads the shown
  // size and format.
  for (auto& ist : inputStreams_) PrepareShownPicture(*ist);
  for (size_t n = 0; n < outputStreams_.size(); ++n) PrepareOutputStream(*outputStreams_[n], static_cast<int>(n));
  OpenDecoders();
  OpenEncoders();
  MeasureLoudnessOfOutputs();
  for (auto& ist : inputStreams_) {
    const AVRational rate = ist->Stream->avg_frame_rate;
    const int delay = ist->Decoder ? ist->Decoder->has_b_frames : 0;
    // Starting timestamps sit before zero by the decoder's reorder delay in frames: with
    // has_b_frames 2 at 25 fps, Pts starts at -2 * 1000000 / 25 = -80000 microseconds.
    ist->Pts = (rate.num && rate.den) ? -std::llround(delay * 1000000.0 * rate.den / rate.num) : 0;
    ist->NextPts = AV_NOPTS_VALUE;
    ist->IsStart = true;
  }
  CopyMetadataAndChapters();
  WriteHeaders();
  ReportMapping();
  runStart_ = ff.av_gettime();
  MainLoop();
  FinishRun();
}

void TTranscodeRun::RefuseEndlessInputs() const {
  // An input that loops is allowed only when a duration, MaxFrames[0] or a file size limit bounds
  // the output.
  const bool bounded = opt_.RecordingTime != kNoLimit || opt_.MaxFrames[0] != INT32_MAX || opt_.LimitFileSize > 0;
  for (const TInputFile& input : task_.InputFiles) {
    if (!input.Loops || bounded) continue;
    throw FFmpegException(
        Format("%s repeats for ever with loop_input: give the output a duration (t), a number of "
               "frames (vframes) or a size (fs)",
               FromLibraryName(input.Context->url).c_str()));
  }
}

void TTranscodeRun::BuildInputTables() {
  int first = 0;
  for (size_t f = 0; f < task_.InputFiles.size(); ++f) {
    TInputFile& input = task_.InputFiles[f];
    const int count = static_cast<int>(input.Context->nb_streams);
    // Each file records where its streams start in the flat table: with files of 3 and 2 streams,
    // the second file starts at 3, so its stream 1 is entry 4.
    inputFiles_.push_back({false, first, count});
    for (int s = 0; s < count; ++s) {
      auto ist = std::make_unique<TInputStream>();
      ist->FileIndex = static_cast<int>(f);
      ist->Index = s;
      ist->Stream = input.Context->streams[s];
      ist->Decoder = input.Decoders[static_cast<size_t>(s)].get();
      const size_t codecIndex = static_cast<size_t>(first + s);
      // InputCodecs uses the same flat index; an entry beyond its end chooses no decoder, which
      // leaves OpenDecoders to find one by codec id.
      ist->DecoderChoice = codecIndex < task_.InputCodecs.size() ? task_.InputCodecs[codecIndex] : nullptr;
      if (opt_.RateEmulation) ist->Start = ff.av_gettime();
      inputStreams_.push_back(std::move(ist));
    }
    first += count;
  }
}

// Joined slots repeat one output side by side; collapsing adjacent repeats gives each file once,
// in order.
std::vector<TOutputFile*> DistinctOutputs(const TCustomFFmpeg& task) {
  std::vector<TOutputFile*> outputs;
  for (const auto& output : task.OutputFiles) {
    if (outputs.empty() || outputs.back() != output.get()) outputs.push_back(output.get());
  }
  return outputs;
}

void TTranscodeRun::MapStreams() {
  const std::vector<TOutputFile*> outputs = DistinctOutputs(task_);
  int total = 0;
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i]->Streams.empty()) {
      ff.av_dump_format(outputs[i]->Context.get(), static_cast<int>(i), outputs[i]->FileName.c_str(), 1);
      throw FFmpegException(Format("Output file #%d does not contain any stream", static_cast<int>(i)));
    }
    total += static_cast<int>(outputs[i]->Streams.size());
  }
  // The first output's stream count is the size of one segment.
  segmentSize_ = static_cast<int>(outputs[0]->Streams.size());
  const auto& maps = opt_.StreamMaps;
  // Maps, when given, cover every output stream of every file in order, one map each, and are all
  // checked before any output stream is made.
  if (!maps.empty() && static_cast<int>(maps.size()) != total) {
    throw FFmpegException("Number of stream maps must match number of output streams");
  }
  const auto validPair = [&](int file, int stream) {
    return file >= 0 && file < static_cast<int>(inputFiles_.size()) && stream >= 0 &&
           stream < inputFiles_[static_cast<size_t>(file)].StreamCount;
  };
  for (const TStreamMap& map : maps) {
    if (!validPair(map.FileIndex, map.StreamIndex)) {
      throw FFmpegException(Format("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
    }
    if (!validPair(map.SyncFileIndex, map.SyncStreamIndex)) {
      throw FFmpegException(Format("Could not find sync stream #%d.%d", map.SyncFileIndex, map.SyncStreamIndex));
    }
  }

  int n = 0;
  for (size_t i = 0; i < outputs.size(); ++i) {
    TOutputFile& output = *outputs[i];
    // n counts output streams across all files and is the index into the maps.
    for (size_t j = 0; j < output.Streams.size(); ++j, ++n) {
      auto ost = std::make_unique<TOutputStream>();
      ost->FileIndex = static_cast<int>(i);
      ost->Index = static_cast<int>(j);
      ost->File = &output;
      ost->Setup = &output.Streams[j];
      ost->Stream = ost->Setup->Stream;
      ost->Codec = ost->Setup->Codec.get();
      const AVMediaType type = ost->Codec->codec_type;
      const auto dumpAndFail = [&](const std::string& message) {
        ff.av_dump_format(output.Context.get(), static_cast<int>(i), output.Context->url, 1);
        throw FFmpegException(message);
      };

      // A mapped stream must have the output's media type; its sync stream may be any stream.
      if (!maps.empty()) {
        const TStreamMap& map = maps[static_cast<size_t>(n)];
        const int source = inputFiles_[static_cast<size_t>(map.FileIndex)].FirstStream + map.StreamIndex;
        TInputStream& ist = *inputStreams_[static_cast<size_t>(source)];
        if (ist.Stream->codecpar->codec_type != type) {
          dumpAndFail(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", map.FileIndex,
                             map.StreamIndex, TypeName(*ist.Stream->codecpar).c_str(), static_cast<int>(i),
                             static_cast<int>(j), MediaTypeName(type).c_str()));
        }
        ost->SourceIndex = source;
        const int sync = inputFiles_[static_cast<size_t>(map.SyncFileIndex)].FirstStream + map.SyncStreamIndex;
        ost->SyncInput = inputStreams_[static_cast<size_t>(sync)].get();
      } else {
        // Only the first input feeds a joining output for now; the others follow in turn.
        const int joinedFile = task_.Join ? 0 : -1;
        int found = -1;
        std::vector<int> candidates;
        for (size_t k = 0; k < inputStreams_.size(); ++k) {
          const TInputStream& ist = *inputStreams_[k];
          // Candidates are streams whose Discard is still set (each chosen source clears it
          // below), that the demuxer does not discard, that HasNoVideoFrames does not mark, of the
          // output's type, and from the first file when joining.
          if (!ist.Discard || ist.Stream->discard == AVDISCARD_ALL || HasNoVideoFrames(*ist.Stream)) continue;
          if (ist.Stream->codecpar->codec_type != type) continue;
          if (joinedFile >= 0 && ist.FileIndex != joinedFile) continue;
          candidates.push_back(static_cast<int>(k));
        }
        // The libraries' own choice among a file's streams stands for "most frames seen while probing".
        for (int k : candidates) {
          const TInputStream& ist = *inputStreams_[static_cast<size_t>(k)];
          AVFormatContext* ic = task_.InputFiles[static_cast<size_t>(ist.FileIndex)].Context.get();
          // av_find_best_stream picks among a file's streams of the type, and the first candidate
          // it names wins.
          if (ff.av_find_best_stream(ic, type, -1, -1, nullptr, 0) == ist.Index) {
            found = k;
            break;
          }
        }
        // When no candidate is a best stream, the first candidate in table order is taken.
        if (found < 0 && !candidates.empty()) found = candidates.front();
        // When every stream of the type is already taken, one is shared, and the loop keeps the
        // last match in table order. Joins and a selected program get no such fallback.
        if (found < 0 && opt_.ProgramId == 0 && !task_.Join) {
          for (size_t k = 0; k < inputStreams_.size(); ++k) {
            const TInputStream& ist = *inputStreams_[k];
            if (ist.Stream->codecpar->codec_type == type && ist.Stream->discard != AVDISCARD_ALL &&
                !HasNoVideoFrames(*ist.Stream)) {
              found = static_cast<int>(k);
            }
          }
        }
        if (found < 0) {
          dumpAndFail(Format("Could not find input stream matching output stream #%d.%d (%s)", static_cast<int>(i),
                             static_cast<int>(j), MediaTypeName(type).c_str()));
        }
        ost->SourceIndex = found;
        ost->SyncInput = inputStreams_[static_cast<size_t>(found)].get();
      }
      // Clearing Discard marks the source as taken, so later outputs without maps look at other
      // streams first.
      inputStreams_[static_cast<size_t>(ost->SourceIndex)]->Discard = false;
      ost->Active = true;
      outputStreams_.push_back(std::move(ost));
    }
  }
}

namespace {

int BitDepth(int format) {
  const AVPixFmtDescriptor* desc = ff.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  // A format without a descriptor counts as 8 bits.
  return desc ? desc->comp[0].depth : 8;
}

// An output that carries interlaced pictures as they are: DV, and MPEG-2 at the source's rate and
// height (a scaled or re-timed picture mixes its fields).
bool KeepsFields(const AVCodecContext& enc, const AVStream& source) {
  if (enc.codec_id != AV_CODEC_ID_DVVIDEO && enc.codec_id != AV_CODEC_ID_MPEG2VIDEO) return false;
  // The rates must agree within 0.2 percent: a 30000/1001 source with an encoder time base of
  // 1001/30000 matches, while a 25 fps source does not.
  const AVRational rate = source.r_frame_rate.num > 0 ? source.r_frame_rate : source.avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0 || enc.time_base.num <= 0) return false;
  const double in = static_cast<double>(rate.num) / rate.den;
  const double out = static_cast<double>(enc.time_base.den) / enc.time_base.num;
  return std::fabs(in - out) < in * 0.002 && enc.height == source.codecpar->height;
}

}  // namespace

void TTranscodeRun::PrepareShownPicture(TInputStream& ist) {
  const AVCodecParameters& par = *ist.Stream->codecpar;
  if (par.codec_type != AVMEDIA_TYPE_VIDEO) return;
  ist.Orientation = OrientationOf(*ist.Stream);
  ist.ShownWidth = par.width;
  ist.ShownHeight = par.height;
  ist.ShownFormat = par.format;
  ist.ShownSar = StoredSampleAspect(*ist.Stream);
  // Only outputs that encode this source count; copies leave the source's pictures untouched.
  bool anyEncoded = false;
  bool allKeepFields = true;
  bool eightBit = false;
  for (auto& ost : outputStreams_) {
    if (inputStreams_[static_cast<size_t>(ost->SourceIndex)].get() != &ist || ost->Setup->StreamCopy) continue;
    anyEncoded = true;
    allKeepFields = allKeepFields && KeepsFields(*ost->Codec, *ist.Stream);
    eightBit = eightBit || BitDepth(ost->Codec->pix_fmt) <= 8;
  }
  if (!anyEncoded) return;
  // One encoding output that cannot keep fields sets OutputsProgressive for the source as a whole.
  ist.OutputsProgressive = !allKeepFields;
  // Tone mapping is decided once per source, as soon as one encoding output is 8 bits or less, and
  // the shown format then becomes 8-bit 4:2:0.
  ist.ToneMap = IsHdrTransfer(par.color_trc) && eightBit;
  if (ist.ToneMap) ist.ShownFormat = AV_PIX_FMT_YUV420P;
  if (SwapsSides(ist.Orientation)) {
    std::swap(ist.ShownWidth, ist.ShownHeight);
    // A quarter turn swaps the sample aspect too: 4/3 becomes 3/4, and the unknown 0/1 would
    // become 1/0, so it is put back to 0/1.
    std::swap(ist.ShownSar.num, ist.ShownSar.den);
    if (ist.ShownSar.den == 0) ist.ShownSar = AVRational{0, 1};
  }
  for (auto& ost : outputStreams_) {
    if (inputStreams_[static_cast<size_t>(ost->SourceIndex)].get() != &ist || ost->Setup->StreamCopy) continue;
    AVCodecContext& enc = *ost->Codec;
    // Tone-mapped output is marked as BT.709 limited range, which matches what ToneMapFilter
    // produces.
    if (ist.ToneMap) {
      enc.color_primaries = AVCOL_PRI_BT709;
      enc.color_trc = AVCOL_TRC_BT709;
      enc.colorspace = AVCOL_SPC_BT709;
      enc.color_range = AVCOL_RANGE_MPEG;
    } else {
      // The colours as the source names them; the range follows the pixel format the scaler makes.
      if (enc.color_primaries == AVCOL_PRI_UNSPECIFIED) enc.color_primaries = par.color_primaries;
      if (enc.color_trc == AVCOL_TRC_UNSPECIFIED) enc.color_trc = par.color_trc;
      if (enc.colorspace == AVCOL_SPC_UNSPECIFIED) enc.colorspace = par.color_space;
    }
    // The encoder gets the source's field order only when the fields are kept and the source names
    // a field order.
    if (!ist.OutputsProgressive && FieldOrderInterlaced(par)) {
      enc.field_order = par.field_order;
      if (enc.codec_id == AV_CODEC_ID_MPEG2VIDEO) enc.flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    }
  }
}

void TTranscodeRun::PrepareOutputStream(TOutputStream& ost, int number) {
  TInputStream& ist = *inputStreams_[static_cast<size_t>(ost.SourceIndex)];
  // Source tags are added without replacing any the output already has, while the disposition is
  // copied whole.
  ff.av_dict_copy(&ost.Stream->metadata, ist.Stream->metadata, AV_DICT_DONT_OVERWRITE);
  ost.Stream->disposition = ist.Stream->disposition;
  ost.Codec->bits_per_raw_sample = ist.Stream->codecpar->bits_per_raw_sample;
  ost.Codec->chroma_sample_location = ist.Stream->codecpar->chroma_location;

  for (const std::string& name : ost.Setup->BitstreamFilters) {
    AVBSFContext* bsf = nullptr;
    // Each named bitstream filter is allocated now, in the listed order.
    if (ff.av_bsf_alloc(ff.av_bsf_get_by_name(name.c_str()), &bsf) < 0) throw std::bad_alloc();
    ost.BitstreamFilters.emplace_back(bsf);
  }

  // Copied streams skip the encoding and two-pass setup below, and leave their source undecoded
  // unless another output encodes it.
  if (ost.Setup->StreamCopy) return PrepareStreamCopy(ost, ist);

  ost.EncodingNeeded = true;
  ist.DecodingNeeded = true;
  switch (ost.Codec->codec_type) {
    case AVMEDIA_TYPE_AUDIO: break;
    case AVMEDIA_TYPE_VIDEO: PrepareVideoEncoding(ost, ist); break;
    case AVMEDIA_TYPE_SUBTITLE: break;
    default: throw FFmpegException("invalid codec_type of output stream");
  }
  // Either pass flag makes the stream use a log file numbered by its position among all output
  // streams.
  if (ost.Codec->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) {
    PrepareTwoPass(ost, number);
  }
}

void TTranscodeRun::PrepareStreamCopy(TOutputStream& ost, TInputStream& ist) {
  const AVCodecParameters& in = *ist.Stream->codecpar;
  // The copied extradata plus its padding must fit in an int.
  if (static_cast<int64_t>(in.extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT_MAX) {
    throw FFmpegException("icodec.extradata_size is invalid (too large)");
  }
  switch (in.codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      // Video copy refuses every feature that needs decoded frames: the custom hook, video hooks
      // and previews.
      if (task_.CustomHook && task_.OnCustomHook) {
        throw FFmpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
      }
      if (opt_.UseHooks) throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
      if (task_.Flags() & (kFlagPreview | kFlagPreviewBitmap)) {
        throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
      }
      break;
    case AVMEDIA_TYPE_AUDIO:
      // Any volume other than 256, or any loudness target, needs decoded audio.
      if (opt_.AudioVolume != 256) throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
      if (opt_.AudioLoudness != 0) {
        throw FFmpegException("-acodec copy and -loudnorm are incompatible (frames are not decoded)");
      }
      break;
    case AVMEDIA_TYPE_SUBTITLE: break;
    default: throw FFmpegException("invalid codec_type of output stream");
  }
  const AVOutputFormat& container = *ost.File->Context->oformat;
  // Said before any header is written, naming the stream, rather than as a muxer's failure.
  if (!ContainerCarries(container, in.codec_id)) {
    throw FFmpegException(Format("The %s container cannot carry stream #%d.%d (%s, %s) as it is: choose a format that "
                                 "encodes it again",
                                 container.name, ist.FileIndex, ist.Index, MediaTypeName(in.codec_type).c_str(),
                                 ff.avcodec_get_name(in.codec_id)));
  }
  // The output's own tag is saved first, because avcodec_parameters_copy overwrites every field of
  // out with the source's.
  const uint32_t ownTag = ost.Codec->codec_tag;
  AVCodecParameters& out = *ost.Stream->codecpar;
  if (ff.avcodec_parameters_copy(&out, &in) < 0) throw FFmpegException("av_mallocz fail");
  const AVOutputFormat& format = *ost.File->Context->oformat;
  out.codec_tag = ownTag;
  if (!ownTag) {
    // Without a tag of its own, the output keeps the source's tag when the container has no tag
    // table, when the table maps that tag back to the same codec, or when the table has no tag for
    // the codec; otherwise 0 lets the muxer pick one.
    const bool keep = !HasTagTable(format) || ff.av_codec_get_id(format.codec_tag, in.codec_tag) == in.codec_id ||
                      ff.av_codec_get_tag(format.codec_tag, in.codec_id) <= 0;
    out.codec_tag = keep ? in.codec_tag : 0;
  }
  if (in.codec_type == AVMEDIA_TYPE_AUDIO &&
      (in.codec_id == AV_CODEC_ID_AC3 || (in.codec_id == AV_CODEC_ID_MP3 && in.block_align == 1))) {
    // Copied AC-3, and MP3 with block_align 1, go out with block_align 0.
    out.block_align = 0;
  }
  ost.Stream->time_base = ist.Stream->time_base;
  ost.Stream->avg_frame_rate = ist.Stream->avg_frame_rate;
  ost.Stream->r_frame_rate = ist.Stream->r_frame_rate;
  // A sample aspect the output already has is kept; only an unset one is copied.
  if (in.codec_type == AVMEDIA_TYPE_VIDEO && ost.Stream->sample_aspect_ratio.num == 0) {
    ost.Stream->sample_aspect_ratio = ist.Stream->sample_aspect_ratio;
  }
  // Copied pictures stay as stored, so the turn that shows them upright goes with them.
  size_t matrixSize = 0;
  if (const uint8_t* matrix = ff.av_stream_get_side_data(ist.Stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize)) {
    uint8_t* copy = ff.av_stream_new_side_data(ost.Stream, AV_PKT_DATA_DISPLAYMATRIX, matrixSize);
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, matrix, matrixSize);
  }
  // The encoder context gets the copied parameters as well.
  ff.avcodec_parameters_to_context(ost.Codec, &out);
}

void TTranscodeRun::PrepareVideoEncoding(TOutputStream& ost, TInputStream& ist) {
  AVCodecContext& enc = *ost.Codec;
  if (enc.pix_fmt == AV_PIX_FMT_NONE) throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
  // A stream mapped by hand may still be one whose frames never decoded.
  if (HasNoVideoFrames(*ist.Stream)) {
    throw FFmpegException(Format("no video frames in stream #%d.%d", ist.FileIndex, ist.Index));
  }
  ost.TopBand = ost.OriginalTopBand = opt_.CropTop;
  ost.BottomBand = ost.OriginalBottomBand = opt_.CropBottom;
  ost.LeftBand = ost.OriginalLeftBand = opt_.CropLeft;
  ost.RightBand = ost.OriginalRightBand = opt_.CropRight;
  ost.VideoCrop = ost.TopBand || ost.BottomBand || ost.LeftBand || ost.RightBand;
  // The crop is taken from the shown picture: 1920x1080 shown with 8 pixels cropped left and right
  // gives 1904x1080 to scale from.
  const int width = ist.ShownWidth - ost.LeftBand - ost.RightBand;
  const int height = ist.ShownHeight - ost.TopBand - ost.BottomBand;
  ost.ResampleWidth = width;
  ost.ResampleHeight = height;
  ost.ResamplePixFmt = ist.ShownFormat;
  // A scaler is needed when the encoder's size or pixel format differs from the cropped shown
  // picture.
  ost.VideoResample = enc.width != width || enc.height != height || enc.pix_fmt != ist.ShownFormat;
  // With a filter graph the filters do the scaling, so no scaler or temporary picture is made.
  if (task_.UseFilterGraph) {
    std::string error;
    if (!BuildVideoFilters(ost, ist, error)) {
      throw FFmpegException(error.empty() ? "Error opening filters!" : "Error opening filters: " + error);
    }
    return;
  }
  if (!ost.VideoResample) return;
  ost.PictTemp.reset(ff.av_frame_alloc());
  if (!ost.PictTemp) throw std::bad_alloc();
  ost.PictTemp->format = enc.pix_fmt;
  ost.PictTemp->width = enc.width;
  ost.PictTemp->height = enc.height;
  // The temporary picture holds the scaled frame in the encoder's size and format.
  if (ff.av_frame_get_buffer(ost.PictTemp.get(), 0) < 0) throw FFmpegException(PictureAllocationError(enc));
  ost.ScaleContext.reset(ff.sws_getContext(width, height, static_cast<AVPixelFormat>(ist.ShownFormat), enc.width,
                                           enc.height, enc.pix_fmt, opt_.SwsFlags, nullptr, nullptr, nullptr));
  if (!ost.ScaleContext) throw FFmpegException("Cannot get resampling context");
  ost.OriginalHeight = ist.ShownHeight;
  ost.OriginalWidth = ist.ShownWidth;
  // The source's bits_per_raw_sample, copied earlier, is cleared once the picture is scaled.
  enc.bits_per_raw_sample = 0;
}

void TTranscodeRun::PrepareTwoPass(TOutputStream& ost, int number) {
  const std::string prefix = opt_.PassLogFilePrefix.empty() ? "ffmpeg2pass" : opt_.PassLogFilePrefix;
  // Log names are the prefix, a dash, the stream number and .log, cut to 1023 characters: stream 2
  // with no prefix gives ffmpeg2pass-2.log.
  std::string name = Format("%s-%d.log", prefix.c_str(), number).substr(0, 1023);
  if (ost.Codec->flags & AV_CODEC_FLAG_PASS1) {
    // The first pass writes its statistics to this file, which the stream's destructor closes.
    ost.LogFile = std::fopen(name.c_str(), "wb");
    if (!ost.LogFile) throw FFmpegException(Format("Cannot write log file %s for pass-1 encoding", name.c_str()));
    return;
  }
  std::string content;
  if (!ReadWholeFile(name, content)) {
    throw FFmpegException(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
  }
  // The second pass hands the whole log to the encoder as stats_in, which CloseCodecs frees.
  ost.Codec->stats_in = ff.av_strdup(content.c_str());
  if (!ost.Codec->stats_in) {
    throw FFmpegException(
        Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
  }
}

void TTranscodeRun::OpenEncoders() {
  for (auto& ost : outputStreams_) {
    if (!ost->EncodingNeeded) continue;
    AVCodecContext& enc = *ost->Codec;
    // An encoder chosen in the setup wins; otherwise the default encoder for the codec id is used.
    const AVCodec* encoder = ost->Setup->Encoder ? ost->Setup->Encoder : ff.avcodec_find_encoder(enc.codec_id);
    const std::string type = MediaTypeName(enc.codec_type);
    if (!encoder) {
      FailWithReport(Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)", enc.codec_id,
                            ost->FileIndex, ost->Index, type.c_str()));
    }
    if (enc.codec_type == AVMEDIA_TYPE_SUBTITLE) {
      const TInputStream& ist = *inputStreams_[static_cast<size_t>(ost->SourceIndex)];
      // Subtitles are encoded in milliseconds.
      enc.time_base = AVRational{1, 1000};
      if (ist.Decoder && ist.Decoder->subtitle_header && !enc.subtitle_header) {
        // The decoder's subtitle header is copied with one extra zeroed byte, so the copy ends in
        // a zero.
        enc.subtitle_header = static_cast<uint8_t*>(ff.av_mallocz(static_cast<size_t>(ist.Decoder->subtitle_header_size) + 1));
        if (!enc.subtitle_header) throw std::bad_alloc();
        std::memcpy(enc.subtitle_header, ist.Decoder->subtitle_header, static_cast<size_t>(ist.Decoder->subtitle_header_size));
        enc.subtitle_header_size = ist.Decoder->subtitle_header_size;
      }
    }
    // Threads come from the option as it stands at the end, wherever the option text gave it; the
    // codec threads are made here, on the worker, and so share its scheduling.
    enc.thread_count = opt_.ThreadCount;
    int opened;
    {
      // Opening runs under CodecLock, the same lock that CloseCodecs takes.
      std::lock_guard lock(CodecLock());
      opened = ff.avcodec_open2(&enc, encoder, nullptr);
    }
    if (opened < 0) {
      FailWithReport(Format("Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters "
                            "such as bit_rate, rate, width or height. Please check error log message to find out more "
                            "detail information.",
                            ost->FileIndex, ost->Index, type.c_str()));
    }
    ost->EncoderOpen = true;
    // The stream's parameters and time base are taken from the encoder only after it is open, once
    // it has settled them.
    ff.avcodec_parameters_from_context(ost->Stream->codecpar, &enc);
    ost->Stream->time_base = enc.time_base;
    if (enc.codec_type == AVMEDIA_TYPE_VIDEO) ost->Stream->avg_frame_rate = enc.framerate;
    if (enc.codec_type == AVMEDIA_TYPE_AUDIO) {
      // Audio outputs get a sample FIFO in the encoder's format and channel count, sized at first
      // for 1024 samples.
      ost->Fifo = ff.av_audio_fifo_alloc(enc.sample_fmt, enc.ch_layout.nb_channels, 1024);
      if (!ost->Fifo) throw FFmpegException("av_fifo_alloc fail");
    }
    // The extradata sizes of all encoders add up in the task's ExtraSize.
    task_.ExtraSize += enc.extradata_size;
  }
}

void TTranscodeRun::OpenDecoders() {
  for (auto& ist : inputStreams_) {
    if (!ist->DecodingNeeded) continue;
    // A decoder chosen for the stream wins over the default for its codec id.
    const AVCodec* decoder = ist->DecoderChoice ? ist->DecoderChoice : ff.avcodec_find_decoder(ist->Decoder->codec_id);
    const std::string type = MediaTypeName(ist->Decoder->codec_type);
    if (!decoder) {
      FailWithReport(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)", ist->Decoder->codec_id,
                            ist->FileIndex, ist->Index, type.c_str()));
    }
    // Decoders take the same thread count as encoders.
    ist->Decoder->thread_count = opt_.ThreadCount;
    // A joined input's decoder is drained in mid-run, which leaks the per-thread frames of these
    // libraries' frame threads: slices only there.
    if (task_.Join) ist->Decoder->thread_type = FF_THREAD_SLICE;
    int opened;
    {
      std::lock_guard lock(CodecLock());
      opened = ff.avcodec_open2(ist->Decoder, decoder, nullptr);
    }
    if (opened < 0) {
      FailWithReport(Format("Error while opening decoder for input stream #%d.%d (%s)", ist->FileIndex, ist->Index,
                            type.c_str()));
    }
    ist->DecoderOpen = true;
  }
}

namespace {

// Tags that describe how a file was made rather than what it holds: the output is made anew.
bool TechnicalTag(const char* key) {
  // Keys are matched exactly, so only these six names are skipped.
  for (const char* own : {"major_brand", "minor_version", "compatible_brands", "encoder", "encoded_by", "duration"}) {
    if (std::strcmp(key, own) == 0) return true;
  }
  return false;
}

}  // namespace

void TTranscodeRun::CopyMetadataAndChapters() {
  const std::vector<TOutputFile*> outputs = DistinctOutputs(task_);
  // Without maps the first input's tags (title, comment, creation time, ...) go to every output;
  // what the options set stays.
  if (opt_.MetaDataMaps.empty() && !task_.InputFiles.empty()) {
    const AVDictionaryEntry* tag = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX walks every tag of the first input, and
    // DONT_OVERWRITE keeps tags the outputs already have.
    while ((tag = ff.av_dict_get(task_.InputFiles.front().Context->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
      if (TechnicalTag(tag->key)) continue;
      for (TOutputFile* output : outputs) {
        ff.av_dict_set(&output->Context->metadata, tag->key, tag->value, AV_DICT_DONT_OVERWRITE);
      }
    }
  }
  for (const TMetaDataMap& map : opt_.MetaDataMaps) {
    // Each map is checked against the distinct outputs and the inputs, then copies all tags
    // without overwriting.
    if (map.OutFile < 0 || map.OutFile >= static_cast<int>(outputs.size())) {
      FailWithReport(Format("Invalid output file index %d map_meta_data(%d,%d)", map.OutFile, map.OutFile, map.InFile));
    }
    if (map.InFile < 0 || map.InFile >= static_cast<int>(task_.InputFiles.size())) {
      FailWithReport(Format("Invalid input file index %d map_meta_data(%d,%d)", map.InFile, map.OutFile, map.InFile));
    }
    ff.av_dict_copy(&outputs[static_cast<size_t>(map.OutFile)]->Context->metadata,
                    task_.InputFiles[static_cast<size_t>(map.InFile)].Context->metadata, AV_DICT_DONT_OVERWRITE);
  }
  // Chapters of every input go to every output, moved by the start time and cut to the recording
  // window.
  for (const TInputFile& input : task_.InputFiles) {
    const AVFormatContext& ic = *input.Context;
    for (TOutputFile* output : outputs) {
      for (unsigned c = 0; c < ic.nb_chapters; ++c) {
        const AVChapter& in = *ic.chapters[c];
        // offset is where the output begins, in the chapter's time base: the start time less the
        // input's timestamp offset.
        const int64_t offset = ff.av_rescale_q(startTime_ - input.TsOffset, kTimeBaseQ, in.time_base);
        const int64_t limit = opt_.RecordingTime == kNoLimit
                                  ? INT64_MAX / 2
                                  : ff.av_rescale_q(opt_.RecordingTime, kTimeBaseQ, in.time_base);
        if (in.end < offset) continue;
        // A chapter that starts past the window ends the chapter loop for this output, so later
        // chapters are not looked at.
        if (in.start > limit + offset) break;
        auto* out = static_cast<AVChapter*>(ff.av_mallocz(sizeof(AVChapter)));
        if (!out) throw std::bad_alloc();
        out->id = in.id;
        out->time_base = in.time_base;
        // With an offset of 10 s, a limit of 60 s and a chapter from 5 s to 30 s, the copy runs
        // from 0 to 20 s.
        out->start = std::max<int64_t>(0, in.start - offset);
        out->end = std::min(limit, in.end - offset);
        ff.av_dict_copy(&out->metadata, in.metadata, 0);
        AVFormatContext& oc = *output->Context;
        int count = static_cast<int>(oc.nb_chapters);
        // On failure av_dynarray_add frees the array and sets it to null, which the check below
        // catches.
        ff.av_dynarray_add(&oc.chapters, &count, out);
        if (!oc.chapters) throw std::bad_alloc();
        oc.nb_chapters = static_cast<unsigned>(count);
      }
    }
  }
}

void TTranscodeRun::WriteHeaders() {
  const std::vector<TOutputFile*> outputs = DistinctOutputs(task_);
  bool allRtp = true;
  for (size_t i = 0; i < outputs.size(); ++i) {
    AVFormatContext* oc = outputs[i]->Context.get();
    const int written = ff.avformat_write_header(oc, nullptr);
    // An I/O error on the output is reported as a write error before the general header failure.
    if (written < 0 && oc->pb && oc->pb->error < 0) FailWithReport(WriteErrorText(outputs[i]->FileName, oc->pb->error));
    if (written < 0) {
      std::string message =
          Format("Could not write header for output file #%d (incorrect codec parameters ?)", static_cast<int>(i));
      // The usual reason, said in words: the muxer's own log says only that it failed.
      if (PairsPicturesWithSound(*outputs[i])) message += ": a DV file holds exactly one video and one audio stream";
      FailWithReport(message);
    }
    // An SDP is logged only when every output is RTP.
    allRtp = allRtp && std::string(oc->oformat->name) == "rtp";
  }
  if (!allRtp) return;
  std::vector<AVFormatContext*> contexts;
  for (TOutputFile* output : outputs) contexts.push_back(output->Context.get());
  char sdp[2048] = {};
  // The SDP is written into a 2048-byte buffer and logged trimmed.
  ff.av_sdp_create(contexts.data(), static_cast<int>(contexts.size()), sdp, sizeof sdp);
  task_.Log(llInfo, std::string("SDP:\r\n") + Trim(sdp));
}

void TTranscodeRun::ReportMapping() {
  const std::vector<TOutputFile*> outputs = DistinctOutputs(task_);
  for (size_t i = 0; i < outputs.size(); ++i) {
    ff.av_dump_format(outputs[i]->Context.get(), static_cast<int>(i), outputs[i]->FileName.c_str(), 1);
  }
  // The format dumps always come out, while the mapping lines appear only at Verbose 0 or above.
  if (opt_.Verbose < 0) return;
  task_.Log(llVerbose, "Stream mapping:");
  for (const auto& ost : outputStreams_) {
    const TInputStream& source = *inputStreams_[static_cast<size_t>(ost->SourceIndex)];
    // A joined run names every output as file 0.
    task_.Log(llVerbose, Format("  Stream #%d.%d -> #%d.%d (%s)", source.FileIndex, source.Index,
                                task_.Join ? 0 : ost->FileIndex, ost->Index,
                                MediaTypeName(ost->Codec->codec_type).c_str()));
    // The sync stream is shown only when it is not the source itself.
    if (ost->SyncInput != &source) {
      task_.Log(llVerbose, Format(" [sync #%d.%d (%s)]", ost->SyncInput->FileIndex, ost->SyncInput->Index,
                                  MediaTypeName(ost->SyncInput->Stream->codecpar->codec_type).c_str()));
    }
  }
}

// Logs the mapping and the message, then always throws, so callers need no return after it.
void TTranscodeRun::FailWithReport(const std::string& message) {
  ReportMapping();
  task_.Log(llError, message);
  throw FFmpegException(message);
}

void TTranscodeRun::CloseCodecs() {
  std::lock_guard lock(CodecLock());
  for (auto& ost : outputStreams_) {
    if (!ost->EncoderOpen) continue;
    // stats_in holds the av_strdup copy of a second pass's log, and av_freep frees it and sets it
    // to null.
    ff.av_freep(&ost->Codec->stats_in);
    ost->EncoderOpen = false;
  }
  // The contexts themselves belong to the task's files and are freed with them.
  for (auto& ist : inputStreams_) ist->DecoderOpen = false;
}

}  // namespace quillon
