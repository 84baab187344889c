// TIFF files through libtiff, read from the loader's stream by client
// callbacks; every image comes out as 32-bit ARGB through libtiff's RGBA
// strip reader. libtiff is opened when the first file that looks like a TIFF
// comes in; when it cannot be, TIFF files are declined.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/shared_library.h"
#include "rezov/base/log.h"
#include "rezov/image/decoder_support.h"
#include "rezov/image/image_decoders.h"

using namespace decoder_support;

namespace {

// libtiff and the compression libraries it pulls in are opened on first use,
// not at program start: few games hold TIFF images.
#define VESK_TIFF_FUNCTIONS(X)                                                                                         \
    X(TIFFOpenOptionsAlloc)                                                                                            \
    X(TIFFOpenOptionsSetErrorHandlerExtR)                                                                              \
    X(TIFFOpenOptionsSetWarningHandlerExtR)                                                                            \
    X(TIFFOpenOptionsFree)                                                                                             \
    X(TIFFClientOpenExt)                                                                                               \
    X(TIFFGetField)                                                                                                    \
    X(TIFFGetFieldDefaulted)                                                                                           \
    X(TIFFReadRGBAStrip)                                                                                               \
    X(TIFFClose)

// One function pointer per name in VESK_TIFF_FUNCTIONS; loaded is true only when every one of them
// was bound.
struct TiffLibrary {
    bool loaded = false;
    VESK_TIFF_FUNCTIONS(VESK_LIBRARY_POINTER)
};

TiffLibrary LoadTiff() {
    TiffLibrary library;
    SharedLibraries tiff({"libtiff.so.6"});
// Each name expands to a Bind call followed by &&, so the chain stops at the first name that
// fails, and the trailing true closes the expression.
#define VESK_TIFF_BIND(name) tiff.Bind(library.name, #name) &&
    library.loaded = VESK_TIFF_FUNCTIONS(VESK_TIFF_BIND) true;
#undef VESK_TIFF_BIND
    if (!library.loaded) {
        WriteLogUtf8(("TIFF: libtiff could not be opened, TIFF images are not read: " + tiff.Error() + "\n").c_str());
    }
    return library;
}

// The library, opened on first use (it stays open for the run).
const TiffLibrary &Tiff() {
    // The function-local static is initialised once, even with concurrent callers, and a failed
    // load is kept too, so opening libtiff is never retried.
    static const TiffLibrary library = LoadTiff();
    return library;
}

// The handle libtiff passes back to every callback; size is the stream's end position, measured
// once before opening.
struct TiffClient {
    LoaderStream *stream;
    int64_t size;
};

tmsize_t ClientRead(thandle_t handle, void *out, tmsize_t length) {
    auto *client = static_cast<TiffClient *>(handle);
    int64_t position = LoaderTell(client->stream);
    // At or past the end, or when the position cannot be told, 0 bytes are reported.
    if (length <= 0 || position < 0 || position >= client->size) {
        return 0;
    }
    int64_t left = client->size - position;
    // A read is cut to the bytes left, so the stream is never asked for more than size allows.
    int64_t want = length < left ? length : left;
    int64_t got = LoaderRead(client->stream, out, static_cast<size_t>(want));
    // A failed stream read is reported as 0 bytes.
    return got < 0 ? 0 : static_cast<tmsize_t>(got);
}

tmsize_t ClientWrite(thandle_t, void *, tmsize_t length) {
    // Files are opened only for reading; a write reports every byte taken and touches nothing.
    return length;
}

toff_t ClientSeek(thandle_t handle, toff_t offset, int whence) {
    auto *client = static_cast<TiffClient *>(handle);
    // Maps stdio's SEEK_CUR and SEEK_END to origins 1 and 2, anything else to 0, the same origins
    // LoadTiffImage uses directly.
    int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
    LoaderSeek(client->stream, static_cast<int64_t>(offset), origin);
    // The position is told afresh, so a seek that fails reports where the stream actually stands.
    return static_cast<toff_t>(LoaderTell(client->stream));
}

int ClientClose(thandle_t) {
    return 0;
}

toff_t ClientSize(thandle_t handle) {
    return static_cast<toff_t>(static_cast<TiffClient *>(handle)->size);
}

// Returning 0 declines mapping, so libtiff reads through ClientRead; the "m" in the open mode also
// asks it not to map.
int ClientMap(thandle_t, void **, toff_t *) {
    return 0;
}

void ClientUnmap(thandle_t, void *, toff_t) {}

int ErrorToLog(TIFF *, void *, const char *module, const char *format, va_list arguments) {
    char text[512];
    // A message longer than 511 characters is cut there.
    std::vsnprintf(text, sizeof(text), format, arguments);
    std::string line = std::string("TIFF: ") + (module != nullptr ? module : "") + ": " + text + "\n";
    WriteLogUtf8(line.c_str());
    // Returning 1 tells libtiff the message was handled.
    return 1;
}

int IgnoreWarning(TIFF *, void *, const char *, const char *, va_list) {
    return 1;
}

} // namespace

int LoadTiffImage(LoaderStream *stream, BaseImage *image, int infoOnly) {
    TiffClient client{stream, 0};
    int64_t start = LoaderTell(stream);
    // The size is found by seeking to the end, then the stream is put back where the caller left
    // it.
    LoaderSeek(stream, 0, 2);
    client.size = LoaderTell(stream);
    LoaderSeek(stream, start, 0);
    char order[2] = {};
    // The byte-order mark is checked before Tiff() is called, so files that are not TIFF never
    // make libtiff load.
    if (LoaderRead(stream, order, 2) != 2 ||
        !((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M'))) {
        return -1;
    }
    // Steps back over the mark so libtiff reads the header from its start.
    LoaderSeek(stream, -2, 1);
    const TiffLibrary &library = Tiff();
    if (!library.loaded) {
        return -1;
    }

    TIFFOpenOptions *options = library.TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        return -1;
    }
    // The handlers are attached through the open options, which are needed only for the open call
    // and freed right after it.
    library.TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorToLog, nullptr);
    library.TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
    TIFF *tiff = library.TIFFClientOpenExt("Read", "rm", &client, ClientRead, ClientWrite, ClientSeek, ClientClose,
                                           ClientSize, ClientMap, ClientUnmap, options);
    library.TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        return -1;
    }
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    // A tag that is missing leaves 0, which the check below rejects.
    library.TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    library.TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    library.TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    uint64_t imageBytes = 0, stripBytes = 0;
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        !BlockSize(width, height, 4, &imageBytes)) {
        library.TIFFClose(tiff);
        return -1;
    }
    // A missing or oversized rows-per-strip value means one strip for the whole image.
    if (rowsPerStrip == 0 || rowsPerStrip > height) {
        rowsPerStrip = height;
    }
    // rowsPerStrip is at most height, so stripBytes is no larger than imageBytes, which BlockSize
    // has already accepted.
    BlockSize(rowsPerStrip, width, 4, &stripBytes);
    SetColorFormatARGB8(&image->format);
    const int64_t pitch = static_cast<int64_t>(width) * 4;
    if (infoOnly) {
        library.TIFFClose(tiff);
        FinishImage(image, static_cast<int>(width), static_cast<int>(height), pitch, nullptr);
        return 0;
    }
    // strip holds one strip of RGBA values from libtiff; pixels holds the whole output image.
    PixelBlock strip(stripBytes), pixels(imageBytes);
    if (!strip || !pixels) {
        library.TIFFClose(tiff);
        return -1;
    }
    for (uint32_t top = 0; top < height; top += rowsPerStrip) {
        // top is the first row of each strip, and each call fills the strip buffer for the strip
        // holding that row.
        if (library.TIFFReadRGBAStrip(tiff, top, reinterpret_cast<uint32_t *>(strip.Get())) == 0) {
            library.TIFFClose(tiff);
            return -1;
        }
        // The strip's rows come bottom-up; each value holds red in its low byte.
        uint32_t rows = height - top < rowsPerStrip ? height - top : rowsPerStrip;
        // The last strip may be shorter: with height 10 and 4 rows per strip, strips start at 0, 4
        // and 8, and the last has 2 rows.
        for (uint32_t i = 0; i < rows; i++) {
            const uint8_t *in = strip.Get() + static_cast<uint64_t>(i) * pitch;
            // Strip row i lands at row top + rows - 1 - i: with top 8 and rows 2, i = 0 goes to
            // row 9.
            uint8_t *out = pixels.Get() + static_cast<uint64_t>(top + rows - 1 - i) * pitch;
            for (uint32_t x = 0; x < width; x++) {
                uint32_t rgba = U32LE(in + x * 4);
                // The output bytes run blue, green, red, alpha.
                out[x * 4] = static_cast<uint8_t>(rgba >> 16);
                out[x * 4 + 1] = static_cast<uint8_t>(rgba >> 8);
                out[x * 4 + 2] = static_cast<uint8_t>(rgba);
                out[x * 4 + 3] = static_cast<uint8_t>(rgba >> 24);
            }
        }
    }
    library.TIFFClose(tiff);
    FinishImage(image, static_cast<int>(width), static_cast<int>(height), pitch, &pixels);
    return 0;
}
