#pragma once

// What a video hook module exports, by these names, with C linkage.
//   int  Configure(void** context, int argc, char* argv[]);   0 means success
//   void Process(void* context, QuillonVhookPicture* picture, int pixelFormat, int width, int height, int64_t pts);
//   void Release(void* context);
// pixelFormat is an AVPixelFormat value; the picture's planes may be changed in place.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuillonVhookPicture {
  uint8_t* data[4];
  int linesize[4];
} QuillonVhookPicture;

typedef int (*QuillonVhookConfigure)(void** context, int argc, char* argv[]);
typedef void (*QuillonVhookProcess)(void* context, QuillonVhookPicture* picture, int pixelFormat, int width,
                                    int height, int64_t pts);
typedef void (*QuillonVhookRelease)(void* context);

#ifdef __cplusplus
}
#endif
