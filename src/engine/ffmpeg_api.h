/*
 * Declares one process-wide table of function pointers for each of three groups: FFmpeg's
 * libraries, a few C runtime stream and string functions, and SDL. Each library has an X-macro
 * list of names. QUILLON_DECLARE_ENTRY expands every name into a member that starts null and is
 * typed from the header's own declaration, so a pointer always has the exact signature the headers
 * give. Callers go through the extern instances ff, crt and sdl; a member stays null until the
 * loader fills it. Adding a call means adding its name to the right list, and it must be a
 * function the included headers declare at global scope.
 */
#pragma once

// The FFmpeg and SDL entry points the project calls, one table for the whole process.
// The loader fills it at run time; nothing links these libraries at build time, and nothing
// calls them except through `ff` and `sdl`. Every difference between library generations
// lives here and in compat.h.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/fifo.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// avutil's entry points: logging, dictionaries, AVOptions, parsing, rational and timestamp maths,
// frames, pixel and sample formats, audio FIFOs, image buffers and channel layouts. Each name is
// handed to X in turn, so the same list can drive any other per-name expansion as well.
#define QUILLON_AVUTIL_FUNCTIONS(X)                                                                   \
  X(avutil_version) X(av_version_info) X(av_log) X(av_log_set_callback) X(av_log_set_level)          \
  X(av_log_get_level) X(av_malloc) X(av_mallocz) X(av_free) X(av_freep) X(av_strdup)                  \
  X(av_strerror) X(av_dict_get) X(av_dict_set) X(av_dict_set_int) X(av_dict_copy) X(av_dict_free)   \
  X(av_dict_count) X(av_opt_set) X(av_opt_set_int) X(av_opt_set_double) X(av_opt_set_q)              \
  X(av_opt_find) X(av_opt_find2) X(av_opt_get) X(av_opt_get_int) X(av_opt_next)                      \
  X(av_opt_child_class_iterate) X(av_opt_set_defaults) X(av_opt_free) X(av_parse_time)              \
  X(av_parse_video_size) X(av_parse_video_rate) X(av_parse_ratio) X(av_rescale) X(av_rescale_q)    \
  X(av_rescale_q_rnd) X(av_rescale_rnd) X(av_compare_ts) X(av_reduce) X(av_gcd) X(av_d2q)           \
  X(av_find_nearest_q_idx) X(av_gettime) X(av_gettime_relative) X(av_usleep) X(av_frame_alloc)     \
  X(av_frame_free) X(av_frame_unref) X(av_frame_ref) X(av_frame_clone) X(av_frame_get_buffer)       \
  X(av_frame_make_writable) X(av_frame_is_writable) X(av_frame_copy_props) X(av_get_pix_fmt) X(av_get_pix_fmt_name)          \
  X(av_pix_fmt_desc_get) X(av_pix_fmt_desc_next) X(av_get_bits_per_pixel) X(av_get_sample_fmt) X(av_get_sample_fmt_name) X(av_get_bytes_per_sample) \
  X(av_sample_fmt_is_planar) X(av_get_packed_sample_fmt) X(av_samples_alloc)                       \
  X(av_samples_get_buffer_size) X(av_samples_set_silence) X(av_audio_fifo_alloc)                  \
  X(av_audio_fifo_free) X(av_audio_fifo_write) X(av_audio_fifo_read) X(av_audio_fifo_size)          \
  X(av_audio_fifo_drain) X(av_image_alloc) X(av_image_fill_arrays) X(av_image_copy) X(av_image_check_size)                 \
  X(av_image_get_buffer_size) X(av_channel_layout_default) X(av_channel_layout_from_mask) X(av_channel_layout_uninit)             \
  X(av_channel_layout_copy) X(av_channel_layout_describe) X(av_channel_layout_compare)             \
  X(av_get_media_type_string) X(av_get_picture_type_char) X(av_fifo_alloc2) X(av_fifo_write)       \
  X(av_fifo_read) X(av_fifo_can_read) X(av_fifo_freep2) X(av_dynarray_add) X(av_opt_set_bin)     \
  X(av_frame_move_ref) X(av_frame_apply_cropping) X(av_display_rotation_get)

// swresample's entry points, for audio format, rate and layout conversion.
#define QUILLON_SWRESAMPLE_FUNCTIONS(X)                                                               \
  X(swresample_version) X(swr_alloc) X(swr_alloc_set_opts2) X(swr_init) X(swr_free) X(swr_convert) \
  X(swr_set_compensation) X(swr_get_delay) X(swr_get_out_samples) X(swr_next_pts) X(swr_get_class)

// swscale's entry points, for scaling and pixel format conversion.
#define QUILLON_SWSCALE_FUNCTIONS(X)                                                                  \
  X(swscale_version) X(sws_getContext) X(sws_getCachedContext) X(sws_freeContext) X(sws_scale)      \
  X(sws_get_class)

// avcodec's entry points: codec lookup and contexts, the send and receive encode and decode calls,
// subtitles, packets, bitstream filters and parsers.
#define QUILLON_AVCODEC_FUNCTIONS(X)                                                                  \
  X(avcodec_version) X(avcodec_find_encoder) X(avcodec_find_decoder) X(avcodec_find_encoder_by_name) \
  X(avcodec_find_decoder_by_name) X(avcodec_alloc_context3) X(avcodec_free_context)                 \
  X(avcodec_parameters_alloc) X(avcodec_parameters_free) X(avcodec_parameters_copy)                 \
  X(avcodec_parameters_to_context) X(avcodec_parameters_from_context) X(avcodec_open2)             \
  X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_send_frame) X(avcodec_receive_packet)  \
  X(avcodec_flush_buffers) X(avcodec_decode_subtitle2) X(avcodec_encode_subtitle) X(avsubtitle_free) \
  X(avcodec_get_name) X(avcodec_descriptor_get) X(avcodec_get_class) X(avcodec_string)             \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_packet_ref) X(av_packet_clone)      \
  X(av_packet_rescale_ts) X(av_new_packet) X(av_packet_get_side_data) X(av_codec_iterate) X(av_codec_is_encoder)              \
  X(av_codec_is_decoder) X(av_get_bits_per_sample) X(av_get_audio_frame_duration2)                \
  X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) X(av_bsf_send_packet)                       \
  X(av_bsf_receive_packet) X(av_bsf_free) X(av_parser_init) X(av_parser_parse2) X(av_parser_close)

// avformat's entry points: demuxing, muxing, seeking, format lookup, programs and side data, and
// the avio byte I/O.
#define QUILLON_AVFORMAT_FUNCTIONS(X)                                                                 \
  X(avformat_version) X(avformat_alloc_context) X(avformat_free_context) X(avformat_open_input)     \
  X(avformat_find_stream_info) X(avformat_close_input) X(avformat_alloc_output_context2)           \
  X(avformat_new_stream) X(avformat_init_output) X(avformat_write_header) X(avformat_query_codec)  \
  X(avformat_get_class) X(av_read_frame) X(av_read_pause) X(av_read_play) X(av_seek_frame)          \
  X(avformat_seek_file) X(av_interleaved_write_frame) X(av_write_frame) X(av_write_trailer)         \
  X(av_find_input_format) X(av_guess_format) X(av_guess_codec) X(av_muxer_iterate)                 \
  X(av_demuxer_iterate) X(av_dump_format) X(av_pkt_dump_log2) X(av_find_best_stream) X(av_find_program_from_stream)    \
  X(av_new_program) X(av_sdp_create) X(av_codec_get_id) X(av_codec_get_tag)                        \
  X(av_filename_number_test) X(av_guess_sample_aspect_ratio) X(av_guess_frame_rate) X(avio_open2)  \
  X(avio_closep) X(avio_alloc_context) X(avio_context_free) X(avio_size) X(avio_seek) X(avio_flush) \
  X(avio_write) X(avio_feof) X(avio_find_protocol_name) X(av_stream_get_side_data) X(av_stream_new_side_data)

// avfilter's entry points: graph building, parsing and configuration, plus the buffer source and
// sink calls that move frames in and out of a graph.
#define QUILLON_AVFILTER_FUNCTIONS(X)                                                                 \
  X(avfilter_version) X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free)        \
  X(avfilter_graph_create_filter) X(avfilter_graph_alloc_filter) X(avfilter_init_str)              \
  X(avfilter_graph_parse_ptr) X(avfilter_graph_config) X(avfilter_inout_alloc)                     \
  X(avfilter_inout_free) X(avfilter_link) X(av_buffersrc_add_frame_flags)                          \
  X(av_buffersrc_parameters_alloc) X(av_buffersrc_parameters_set) X(av_buffersink_get_frame)       \
  X(av_buffersink_get_frame_flags) X(av_buffersink_get_w) X(av_buffersink_get_h)                   \
  X(av_buffersink_get_format) X(av_buffersink_get_time_base) X(av_buffersink_get_frame_rate)       \
  X(av_buffersink_get_sample_aspect_ratio)

// avdevice contributes only its version and the call that registers its devices.
#define QUILLON_AVDEVICE_FUNCTIONS(X) X(avdevice_version) X(avdevice_register_all)

// The C runtime's stream functions, for the log and statistics files the libraries share.
#define QUILLON_CRUNTIME_FUNCTIONS(X)                                                                 \
  X(fopen) X(fclose) X(fread) X(fwrite) X(fseek) X(ftell) X(fprintf) X(snprintf) X(strtod)         \
  X(strtok) X(strtol) X(vsprintf)

// SDL's entry points for audio output, a preview window, its renderer and its YUV textures, and
// event polling.
#define QUILLON_SDL_FUNCTIONS(X) X(SDL_Init) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_Quit) X(SDL_GetError) \
  X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_CloseAudioDevice) X(SDL_MixAudioFormat)               \
  X(SDL_GetCurrentAudioDriver) X(SDL_GetCurrentVideoDriver) X(SDL_CreateWindow) X(SDL_DestroyWindow)          \
  X(SDL_SetWindowSize) X(SDL_GetWindowSize) X(SDL_CreateRenderer) X(SDL_DestroyRenderer) X(SDL_CreateTexture) \
  X(SDL_DestroyTexture) X(SDL_UpdateYUVTexture) X(SDL_SetRenderDrawColor) X(SDL_RenderClear) X(SDL_RenderCopy) \
  X(SDL_RenderDrawLine) X(SDL_RenderPresent) X(SDL_PollEvent) X(SDL_TLSCleanup)

namespace quillon {

// The :: makes decltype name the global C function. Inside the struct, a plain name would refer to
// the member being declared, which has the same name. A name the included headers do not declare
// at global scope fails to compile here.
#define QUILLON_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;

// FFmpeg's entry points, filled by the loader; a member is null while its library is not loaded.
struct FFmpegApi {
  // Each list adds one null pointer member for every name it holds, in list order.
  QUILLON_AVUTIL_FUNCTIONS(QUILLON_DECLARE_ENTRY)
  QUILLON_SWRESAMPLE_FUNCTIONS(QUILLON_DECLARE_ENTRY)
  QUILLON_SWSCALE_FUNCTIONS(QUILLON_DECLARE_ENTRY)
  QUILLON_AVCODEC_FUNCTIONS(QUILLON_DECLARE_ENTRY)
  QUILLON_AVFORMAT_FUNCTIONS(QUILLON_DECLARE_ENTRY)
  QUILLON_AVFILTER_FUNCTIONS(QUILLON_DECLARE_ENTRY)
  QUILLON_AVDEVICE_FUNCTIONS(QUILLON_DECLARE_ENTRY)
};

// Typed from the C runtime's own declarations, so its members match the prototypes in <cstdio> and
// <cstdlib>.
struct CRuntimeApi {
  QUILLON_CRUNTIME_FUNCTIONS(QUILLON_DECLARE_ENTRY)
};

// The same scheme for SDL: one null pointer for each name in QUILLON_SDL_FUNCTIONS.
struct SdlApi {
  QUILLON_SDL_FUNCTIONS(QUILLON_DECLARE_ENTRY)
};

#undef QUILLON_DECLARE_ENTRY

// The libraries' AV_TIME_BASE_Q is a C compound literal; this is the same in C++.
inline constexpr AVRational kTimeBaseQ{1, AV_TIME_BASE};

// The single FFmpeg table for the process. Calling through a member that is still null is
// undefined behaviour, so a call is only sound once the loader has filled it.
extern FFmpegApi ff;
// The C runtime table, reached as crt.fopen and so on, rather than by linking the functions
// directly.
extern CRuntimeApi crt;
// The SDL table, filled and called the same way as ff.
extern SdlApi sdl;

}  // namespace quillon
