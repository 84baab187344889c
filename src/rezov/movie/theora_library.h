// libtheora's decoding calls (its 1.0 interface, which the movie area decodes
// with), reached through the decoder library opened when the first Ogg movie
// is opened instead of at program start: it pulls in a drawing library and
// the X client libraries, and most games show no movie.
#pragma once

#include <theora/theora.h>

#include "platform/shared_library.h"

#define VESK_THEORA_FUNCTIONS(X)                                                                                       \
    X(theora_info_init)                                                                                                \
    X(theora_info_clear)                                                                                               \
    X(theora_comment_init)                                                                                             \
    X(theora_comment_clear)                                                                                            \
    X(theora_decode_header)                                                                                            \
    X(theora_decode_init)                                                                                              \
    X(theora_decode_packetin)                                                                                          \
    X(theora_decode_YUVout)                                                                                            \
    X(theora_granule_frame)                                                                                            \
    X(theora_packet_iskeyframe)                                                                                        \
    X(theora_control)                                                                                                  \
    X(theora_clear)

struct TheoraLibrary {
    bool loaded = false;
    VESK_THEORA_FUNCTIONS(VESK_LIBRARY_POINTER)
};

// The library, opened at the first call (it stays open for the run). When it
// cannot be opened, `loaded` is false and the log says why once: Theora
// movies then do not open through this area's decoders.
const TheoraLibrary &Theora();
