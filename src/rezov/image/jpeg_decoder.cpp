// JPEG files through libjpeg, read from the loader's stream by a source
// manager of our own; grey, RGB and (inverted) CMYK results.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "rezov/base/log.h"
#include "rezov/image/decoder_support.h"
#include "rezov/image/image_decoders.h"
#include "rezov/image/jpeg_support.h"

using namespace decoder_support;

// Message hook: libjpeg formats its current message into text, which goes to the log with a JPEG
// prefix.
void JpegMessageToLog(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::string line = std::string("JPEG: ") + text + "\n";
    WriteLogUtf8(line.c_str());
}

// libjpeg expects error_exit never to return, so after logging, this jumps back to the setjmp of
// the running decode or encode. The cast requires cinfo->err to point at the manager at the start
// of a JpegErrorExit, the way both the decoder and the writer set it.
void JpegExitByJump(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegErrorExit *>(cinfo->err)->jump, 1);
}

void InstallJpegErrorExit(JpegErrorExit *exit) {
    // jpeg_std_error fills in the library's default handlers first; only the exit and output hooks
    // are replaced, so the messages libjpeg emits also reach the log.
    jpeg_std_error(&exit->manager);
    exit->manager.error_exit = JpegExitByJump;
    exit->manager.output_message = JpegMessageToLog;
}

namespace {

constexpr size_t kSourceBufferBytes = 4096;

struct JpegSource {
    jpeg_source_mgr base;
    LoaderStream *stream;
    int64_t remaining; // bytes from the position at set-up to the end
    // Bytes handed to libjpeg so far; a fill asks for at most remaining minus delivered, so the
    // source never reads past the measured end.
    int64_t delivered;
    JOCTET *buffer;
    // True until the first fill, which tells an empty file apart from one cut short.
    bool startOfFile;
};

void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegSource *>(cinfo->src)->startOfFile = true;
}

// Fills up to 4096 bytes per call: with 10000 bytes remaining the calls deliver 4096, 4096 and
// 1808, and from then on the two-byte end code each time.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto *source = reinterpret_cast<JpegSource *>(cinfo->src);
    int64_t want = source->remaining - source->delivered;
    want = want > static_cast<int64_t>(kSourceBufferBytes) ? static_cast<int64_t>(kSourceBufferBytes) : want;
    int64_t got = want > 0 ? LoaderRead(source->stream, source->buffer, static_cast<size_t>(want)) : 0;
    if (got <= 0) {
        // Having nothing at all to read is fatal and leaves through the error exit.
        if (source->startOfFile) {
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        }
        // A file that ends early reads on as the end-of-image code.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    } else {
        source->delivered += got;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = static_cast<size_t>(got);
    source->startOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) {
        return;
    }
    jpeg_source_mgr *base = cinfo->src;
    // Skips past the buffer by refilling it; once the stream is exhausted, each refill is the
    // two-byte end code, which the skip consumes like data.
    while (static_cast<size_t>(count) > base->bytes_in_buffer) {
        count -= static_cast<long>(base->bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    base->next_input_byte += count;
    base->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void UseStreamSource(j_decompress_ptr cinfo, LoaderStream *stream) {
    // Source and buffer come from the permanent pool, so they live until jpeg_destroy_decompress
    // and need no separate free.
    auto *source = static_cast<JpegSource *>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
    source->buffer = static_cast<JOCTET *>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBufferBytes));
    source->base.init_source = InitSource;
    source->base.fill_input_buffer = FillInputBuffer;
    source->base.skip_input_data = SkipInputData;
    source->base.resync_to_restart = jpeg_resync_to_restart;
    source->base.term_source = TermSource;
    source->base.next_input_byte = nullptr;
    source->base.bytes_in_buffer = 0;
    source->stream = stream;
    // The length is measured from the current position by seeking to the end and back, so the data
    // may start partway into the stream.
    int64_t start = LoaderTell(stream);
    LoaderSeek(stream, 0, 2);
    source->remaining = LoaderTell(stream) - start;
    LoaderSeek(stream, start, 0);
    source->delivered = 0;
    source->startOfFile = true;
    cinfo->src = &source->base;
}

// What a decode owns, outside the function that calls setjmp.
struct JpegDecodeJob {
    JpegErrorExit error;
    jpeg_decompress_struct cinfo;
    bool created = false;
    PixelBlock pixels;
};

int RunJpegDecode(JpegDecodeJob *job, LoaderStream *stream, BaseImage *image, int infoOnly) {
    jpeg_decompress_struct *cinfo = &job->cinfo;
    // A non-zero return is the error exit's jump; everything the caller must clean up is kept in
    // the job rather than in locals.
    if (setjmp(job->error.jump) != 0) {
        return -1;
    }
    jpeg_create_decompress(cinfo);
    job->created = true;
    UseStreamSource(cinfo, stream);
    // APP1 markers of up to 0xFFFF bytes are kept in memory while the header is read.
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
        return -1;
    }
    // The layout is set from the header's component count so an infoOnly call can report it; any
    // count other than 1 becomes RGB.
    int components = cinfo->num_components == 1 ? 1 : 3;
    if (components == 1) {
        SetColorFormatGray8(&image->format);
    } else {
        SetColorFormatRGB8(&image->format);
    }
    if (infoOnly) {
        // infoOnly records the size with pitch 0 and no pixels before any decompression starts.
        FinishImage(image, static_cast<int>(cinfo->image_width), static_cast<int>(cinfo->image_height), 0, nullptr);
        return 0;
    }
    jpeg_start_decompress(cinfo);
    const int delivered = cinfo->output_components;
    // After start, the delivered count may be 4 for CMYK, which folds into 3 RGB bytes. Anything
    // else but 1 or 3, sides beyond int range, or a size that cannot be computed or allocated
    // fails.
    components = delivered == 4 ? 3 : delivered;
    const uint64_t width = cinfo->output_width, height = cinfo->output_height;
    uint64_t bytes = 0;
    if ((components != 1 && components != 3) || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        !BlockSize(components, width, height, &bytes) || !job->pixels.Allocate(bytes)) {
        return -1;
    }
    if (components == 1) {
        // Set again from the delivered count, which may differ from the header's.
        SetColorFormatGray8(&image->format);
    } else {
        SetColorFormatRGB8(&image->format);
    }
    // A single scanline buffer in the image pool, wide enough for the delivered components, is
    // read and converted row by row into the packed block.
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(width * delivered), 1);
    const uint64_t pitch = width * components;
    while (cinfo->output_scanline < height) {
        uint8_t *out = job->pixels.Get() + cinfo->output_scanline * pitch;
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) {
            return -1;
        }
        const JSAMPLE *in = row[0];
        if (delivered == 1) {
            std::memcpy(out, in, static_cast<size_t>(width));
        } else if (delivered == 3) {
            for (uint64_t x = 0; x < width; x++) {
                // Three-component rows are written with their bytes reversed: libjpeg's third
                // sample goes to byte 0 and its first to byte 2.
                out[x * 3] = in[x * 3 + 2];
                out[x * 3 + 1] = in[x * 3 + 1];
                out[x * 3 + 2] = in[x * 3];
            }
        } else {
            // Inverted ink as Adobe files store it: colour = K x ink / 255.
            for (uint64_t x = 0; x < width; x++) {
                const JSAMPLE *cmyk = in + x * 4;
                out[x * 3] = static_cast<uint8_t>(cmyk[3] * cmyk[2] / 255);
                out[x * 3 + 1] = static_cast<uint8_t>(cmyk[3] * cmyk[1] / 255);
                out[x * 3 + 2] = static_cast<uint8_t>(cmyk[3] * cmyk[0] / 255);
            }
        }
    }
    jpeg_finish_decompress(cinfo);
    FinishImage(image, static_cast<int>(width), static_cast<int>(height), static_cast<int64_t>(pitch), &job->pixels);
    return 0;
}

} // namespace

int LoadJpegImage(LoaderStream *stream, BaseImage *image, int infoOnly) {
    uint8_t first = 0;
    int64_t got = LoaderRead(stream, &first, 1);
    LoaderSeek(stream, 0, 0);
    // JPEG data begins with a 0xFF marker byte; the stream is rewound to 0 either way, so later
    // readers start from the beginning.
    if (got != 1 || first != 0xFF) {
        return -1;
    }
    JpegDecodeJob job;
    std::memset(&job.cinfo, 0, sizeof(job.cinfo));
    InstallJpegErrorExit(&job.error);
    job.cinfo.err = &job.error.manager;
    int result = RunJpegDecode(&job, stream, image, infoOnly);
    // created shows whether create ran before any jump, so destroy runs only on a struct that was
    // set up.
    if (job.created) {
        jpeg_destroy_decompress(&job.cinfo);
    }
    if (result != 0) {
        // On failure the record is cleared, so the caller never keeps a half-filled image.
        std::memset(image, 0, sizeof(*image));
    }
    return result;
}
