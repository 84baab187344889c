// The platform media framework's start-up, shared by the sound decoders
// and the movie path that both use it.
#pragma once

#include <cstdint>

// Set at the first media-framework start-up of the sound or the movie path;
// cleared by the movie system's end.
extern int32_t MediaFoundationStarted;
