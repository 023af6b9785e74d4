/* A video hook module for the tests: remembers what Configure was given. */
#include <string.h>

#include "engine/vhook_module.h"

/* Stays -1 until Configure first runs. */
int hook_last_argc = -1;
char hook_last_arg2[256];
int hook_released = 0;

int Configure(void** context, int argc, char* argv[]) {
  hook_last_argc = argc;
  /* Cleared so that a call with fewer than three arguments leaves it empty. */
  hook_last_arg2[0] = 0;
  /* Copying at most 255 bytes keeps the zero-initialised final byte as the terminator. */
  if (argc > 2) strncpy(hook_last_arg2, argv[2], sizeof hook_last_arg2 - 1);
  *context = &hook_last_argc;
  /* Returns 1, a failure, only when the first argument is fail. */
  return argc > 1 && strcmp(argv[1], "fail") == 0 ? 1 : 0;
}

void Process(void* context, QuillonVhookPicture* picture, int pixelFormat, int width, int height, int64_t pts) {
  (void)context, (void)picture, (void)pixelFormat, (void)width, (void)height, (void)pts;
}

void Release(void* context) {
  (void)context;
  /* Counted so that a test can see how many hooks were released. */
  ++hook_released;
}
