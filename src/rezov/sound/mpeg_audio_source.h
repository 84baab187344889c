// MPEG audio decoded by libmpg123 through reader callbacks of the caller's:
// the decoding behind the filter-graph and media-framework decoder kinds.
// The output is 16-bit integer PCM fixed at the first frame's rate and
// channel count; later frames at another rate are resampled to it.
#pragma once

#include <cstdint>
#include <sys/types.h>

struct mpg123_handle_struct;

struct MpegAudioIo {
    // Bytes read, 0 at the end, -1 on failure.
    ssize_t (*read)(void *io, void *buffer, size_t bytes);
    // The new position, or -1.
    off_t (*seek)(void *io, off_t offset, int whence);
    void *io;
};

struct MpegAudioSource {
    mpg123_handle_struct *handle;
    long rate;
    int channels;
    int64_t totalSamples; // -1 unknown
};

// 0 when an MPEG audio stream was found and its format fixed; -1 otherwise
// (nothing left open). The stream is read from the io's position 0.
int OpenMpegAudioSource(MpegAudioSource *source, const MpegAudioIo &io);
void CloseMpegAudioSource(MpegAudioSource *source);
// Decodes up to bytes: the count (0 only at the end), or -1 on a decoding or
// read failure.
int64_t ReadMpegAudioSource(MpegAudioSource *source, uint8_t *destination, int64_t bytes);
// The output sample the next read starts at.
int64_t TellMpegAudioSource(MpegAudioSource *source);
// Sample-exact; 0 or -1.
int SeekMpegAudioSource(MpegAudioSource *source, int64_t sample);
