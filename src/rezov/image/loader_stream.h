// The stream an image loader reads, the loader signature, and the access to
// the whole of a stream's bytes that the built-in decoders work on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/file/memory_stream.h"
#include "rezov/file/stream_table.h"
#include "rezov/image/base_image.h"
#include "rezov/image/decoder_support.h"

// A read interface and the data word it works on (a MemoryStream for the
// memory set, a table stream for the file set).
struct LoaderStream {
    StreamAccessFunctions access;
    uintptr_t data;
};

// Fills image from the stream and returns 0, or returns -1 (not this format,
// or it could not be decoded) with nothing allocated. With infoOnly the
// layout, width, height and pitch are filled and no pixels are made.
using ImageLoaderFunc = int (*)(LoaderStream *stream, BaseImage *image, int infoOnly);

// Reads through the stream's functions.
inline int64_t LoaderRead(LoaderStream *stream, void *out, size_t bytes) {
    return stream->access.read(out, 1, bytes, stream->data);
}
inline int LoaderSeek(LoaderStream *stream, int64_t offset, int origin) {
    return stream->access.seek(stream->data, offset, origin);
}
inline int64_t LoaderTell(LoaderStream *stream) {
    return stream->access.tell(stream->data);
}

// The MemoryStream behind the stream, or null when it reads something else.
inline MemoryStream *LoaderMemoryStream(LoaderStream *stream) {
    return stream->access.read == GetMemStreamFunctions()->read ? reinterpret_cast<MemoryStream *>(stream->data)
                                                                : nullptr;
}

// The bytes of the whole stream: a MemoryStream's own block, or a copy read
// from another stream (held in copy). False when they cannot be had.
bool LoaderStreamBytes(LoaderStream *stream, decoder_support::PixelBlock *copy, const uint8_t **data, size_t *size);

// Runs a decoder over the bytes of the whole stream.
int DecodeWholeStream(LoaderStream *stream, BaseImage *image, int infoOnly,
                      int (*decode)(const uint8_t *data, size_t size, BaseImage *image, int infoOnly));
