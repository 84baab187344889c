// The platform media framework as the movie player sees it: a source reader
// that decodes a file's video to planar YUV, its media types, samples and
// buffers (declared with the platform stand-in), and the player's helpers.
// Until an implementation is installed (SetMediaFoundationPlatform) the entry
// points are missing and the player declines every file; the layer installs
// the platform's own at start-up.
#pragma once

#include <cstdint>

#include "platform/media_foundation.h"

// Null removes the platform.
void SetMediaFoundationPlatform(const MediaFoundationPlatform *platform);

// GetUINT64 split into its high and low 32 bits.
MfResult GetUint64AttributePair(MfMediaType *attributes, MfAttribute key, uint32_t *high, uint32_t *low);

// The frame time of a rate in 100-ns units: 166,666 for a numerator of 0.
int64_t MovieFrameTimeHns(uint32_t numerator, uint32_t denominator);

// Which of the decoder plane layouts a buffer of the given length holds
// (1..5), or 0 when it is smaller than every one. Pitches and row counts of
// the layout are written when found.
int FindIyuvPlaneLayout(uint32_t width, uint32_t height, uint32_t length, uint32_t *yPitch, uint32_t *yRows,
                        uint32_t *uvPitch, uint32_t *uvRows);
