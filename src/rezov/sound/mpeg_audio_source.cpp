/*
 * Decodes MPEG audio with libmpg123, reading through caller-supplied read and seek callbacks.
 * OpenMpegAudioSource opens the stream twice: the first handle accepts any format and only learns
 * the first frame's rate and channel count, then the second is limited to those values as signed
 * 16-bit output. The second handle is then scanned for the total sample count and rewound. The
 * source keeps that handle as an opaque pointer, and Read, Tell and Seek all go through it, so
 * they must be called only between a successful open and CloseMpegAudioSource.
 */
#include "rezov/sound/mpeg_audio_source.h"

#include <mpg123.h>

#include <cstdio>

namespace {

mpg123_handle *Handle(MpegAudioSource *source) {
    return reinterpret_cast<mpg123_handle *>(source->handle);
}

// A handle reading through io, with the given output format fixed (rate 0:
// any). Null on failure.
mpg123_handle *OpenHandle(const MpegAudioIo &io, long rate, int channels) {
    // Every failure after mpg123_new deletes the handle, so a null return leaves nothing open.
    mpg123_handle *h = mpg123_new(nullptr, nullptr);
    if (h == nullptr) {
        return nullptr;
    }
    // MPG123_QUIET silences the library's own error output, and the reader is replaced with the io
    // callbacks using no cleanup callback.
    bool ok = mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
              mpg123_replace_reader_handle(h, io.read, io.seek, nullptr) == MPG123_OK;
    if (ok && rate != 0) {
        // Clearing every format before enabling one pins the output to that rate and layout, so
        // the library converts other rates to it.
        ok = mpg123_format_none(h) == MPG123_OK &&
             mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    }
    // Rewinds io before opening, because the probe handle has already read from it and each open
    // must start at position 0.
    if (ok && io.seek(io.io, 0, SEEK_SET) != 0) {
        ok = false;
    }
    if (!ok || mpg123_open_handle(h, io.io) != MPG123_OK) {
        mpg123_delete(h);
        return nullptr;
    }
    return h;
}

} // namespace

int OpenMpegAudioSource(MpegAudioSource *source, const MpegAudioIo &io) {
    *source = MpegAudioSource{};
    source->totalSamples = -1;
    // A first open learns the first frame's rate and channels; the second
    // fixes them as the output format.
    mpg123_handle *probe = OpenHandle(io, 0, 0);
    if (probe == nullptr) {
        return -1;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    const int probed = mpg123_getformat(probe, &rate, &channels, &encoding);
    mpg123_delete(probe);
    // Only mono or stereo streams with a positive rate are accepted.
    if (probed != MPG123_OK || rate <= 0 || (channels != 1 && channels != 2)) {
        return -1;
    }
    mpg123_handle *h = OpenHandle(io, rate, channels);
    if (h == nullptr) {
        return -1;
    }
    long outRate = 0;
    int outChannels = 0;
    // Confirms that the second handle really produces the requested format before keeping it.
    if (mpg123_getformat(h, &outRate, &outChannels, &encoding) != MPG123_OK || outRate != rate ||
        outChannels != channels || encoding != MPG123_ENC_SIGNED_16) {
        mpg123_delete(h);
        return -1;
    }
    source->handle = reinterpret_cast<mpg123_handle_struct *>(h);
    source->rate = rate;
    source->channels = channels;
    // mpg123_scan reads the whole stream to count samples; when scanning fails, totalSamples stays
    // -1 and the open still succeeds.
    if (mpg123_scan(h) == MPG123_OK) {
        const off_t length = mpg123_length(h);
        source->totalSamples = length >= 0 ? static_cast<int64_t>(length) : -1;
    }
    // The scan leaves the decoder at the end, so the source is rewound; a failed rewind closes it.
    if (mpg123_seek(h, 0, SEEK_SET) < 0) {
        CloseMpegAudioSource(source);
        return -1;
    }
    return 0;
}

void CloseMpegAudioSource(MpegAudioSource *source) {
    if (source->handle != nullptr) {
        mpg123_delete(Handle(source));
        source->handle = nullptr;
    }
}

// Keeps calling mpg123_read until bytes are filled. A format change or a request for more input
// just continues, and the end of the stream stops the loop.
int64_t ReadMpegAudioSource(MpegAudioSource *source, uint8_t *destination, int64_t bytes) {
    int64_t total = 0;
    while (total < bytes) {
        size_t done = 0;
        const int result = mpg123_read(Handle(source), destination + total, static_cast<size_t>(bytes - total), &done);
        total += static_cast<int64_t>(done);
        if (result == MPG123_DONE) {
            break;
        }
        if (result == MPG123_NEW_FORMAT || result == MPG123_NEED_MORE) {
            continue;
        }
        if (result != MPG123_OK) {
            // Bytes already decoded are still returned before an error is reported; -1 only when
            // nothing was produced.
            return total > 0 ? total : -1;
        }
        // Stops on a successful read that produced nothing, so the loop cannot spin.
        if (done == 0) {
            break;
        }
    }
    return total;
}

int64_t TellMpegAudioSource(MpegAudioSource *source) {
    // mpg123_tell counts output samples, not bytes.
    return static_cast<int64_t>(mpg123_tell(Handle(source)));
}

int SeekMpegAudioSource(MpegAudioSource *source, int64_t sample) {
    // mpg123_seek returns the new sample offset or a negative error code, mapped here to 0 or -1.
    return mpg123_seek(Handle(source), static_cast<off_t>(sample), SEEK_SET) >= 0 ? 0 : -1;
}
