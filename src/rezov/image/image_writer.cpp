/*
 * Both savers follow one path. A PendingFile opens a temporary file beside the resolved target,
 * and a job struct holds the library handles, row pointers and pixel block. A Run function makes
 * the library calls under setjmp, and the save function then frees the library state and commits
 * the file only when the run returned 0. Library errors and failed file writes both jump back into
 * the Run function, which returns -1, and the PendingFile destructor then deletes the partial
 * file. BuildRows turns any pixel layout into packed 8-bit rows through GetBaseImagePixel.
 */
#include "rezov/image/image_writer.h"

#include <png.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <jerror.h>
#include <jpeglib.h>

#include "rezov/file/path_resolve.h"
#include "rezov/file/write_file.h"
#include "rezov/image/decoder_support.h"
#include "rezov/image/jpeg_support.h"

using namespace decoder_support;

namespace {

// A file being written under a temporary name in the target's folder.
class PendingFile {
public:
    // The target is matched against existing names without regard to case. An empty result or a
    // folder path leaves the file unopened, which the savers report as -1. The temporary name adds
    // the process id and a process-wide counter, so writers in other processes or threads get
    // distinct names in the same folder.
    explicit PendingFile(const char16_t *path) {
        static std::atomic<unsigned> counter{0};
        target_ = ResolvePathIgnoringCase(path);
        if (target_.empty() || target_.back() == '/') {
            return;
        }
        temporary_ = target_ + ".part-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        file_ = CreateWriteFile(Utf8ToUtf16(temporary_).c_str());
    }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;
    // A file still open here was never committed, so it is closed and the partial temporary
    // deleted.
    ~PendingFile() {
        if (file_ != kNoWriteFile) {
            CloseWriteFile(file_);
            std::error_code ignored;
            std::filesystem::remove(temporary_, ignored);
        }
    }

    bool IsOpen() const { return file_ != kNoWriteFile; }
    bool Write(const void *data, size_t bytes) { return WriteToFile(file_, data, bytes) == 0; }
    // Closes the file and puts it in place of the target.
    bool Commit() {
        // A non-zero return from CloseWriteFile counts as a good close. The handle is cleared at
        // once, so the destructor neither closes it again nor removes a file already renamed.
        bool closed = CloseWriteFile(file_) != 0;
        file_ = kNoWriteFile;
        std::error_code error;
        if (closed) {
            // rename replaces an existing target; if the close or the rename failed, the temporary
            // is deleted and false returned.
            std::filesystem::rename(temporary_, target_, error);
        }
        if (!closed || error) {
            std::filesystem::remove(temporary_, error);
            return false;
        }
        return true;
    }

private:
    std::string target_;
    std::string temporary_;
    WriteFileHandle file_ = kNoWriteFile;
};

// The image as rows of 8-bit R, G, B (and A) read pixel by pixel.
bool BuildRows(BaseImage *image, int channels, PixelBlock *block, png_bytep *rows) {
    // Rows are packed with no padding, so a 10-wide RGBA image gives 40 bytes per row; rows must
    // have room for height pointers, each set to point into the block.
    const uint64_t rowBytes = static_cast<uint64_t>(image->width) * channels;
    uint64_t bytes = 0;
    // Fails when the total size cannot be computed or allocated.
    if (!BlockSize(rowBytes, static_cast<uint64_t>(image->height), 1, &bytes) || !block->Allocate(bytes)) {
        return false;
    }
    for (int y = 0; y < image->height; y++) {
        uint8_t *out = block->Get() + y * rowBytes;
        rows[y] = out;
        for (int x = 0; x < image->width; x++, out += channels) {
            int red = 0, green = 0, blue = 0, alpha = 0;
            // Each pixel is read through GetBaseImagePixel, so any layout works, and each value is
            // stored as one byte.
            GetBaseImagePixel(image, x, y, &red, &green, &blue, &alpha);
            out[0] = static_cast<uint8_t>(red);
            out[1] = static_cast<uint8_t>(green);
            out[2] = static_cast<uint8_t>(blue);
            if (channels == 4) {
                out[3] = static_cast<uint8_t>(alpha);
            }
        }
    }
    return true;
}

bool Writable(const BaseImage *image) {
    return image != nullptr && image->pixels != nullptr && image->width > 0 && image->height > 0;
}

// What a PNG write owns, outside the function that calls setjmp.
struct PngWriteJob {
    // After a longjmp, locals changed since setjmp have no reliable values, so the handles live
    // here and the caller frees them whichever way RunPngWrite returned.
    PendingFile *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep *rows = nullptr;
    PixelBlock pixels;
};

// libpng needs its error handler not to return; this jumps to the setjmp in RunPngWrite, which
// then returns -1.
void PngWriteError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void PngWriteWarning(png_structp, png_const_charp) {}

void PngWriteData(png_structp png, png_bytep data, size_t length) {
    auto *job = static_cast<PngWriteJob *>(png_get_io_ptr(png));
    // A failed file write becomes a libpng error, taking the same jump.
    if (!job->file->Write(data, length)) {
        png_error(png, "Write Error");
    }
}

// Nothing to flush: the data goes straight to the file, and Commit closes it.
void PngFlush(png_structp) {}

int RunPngWrite(PngWriteJob *job, BaseImage *image, int level) {
    if (setjmp(png_jmpbuf(job->png)) != 0) {
        return -1;
    }
    png_set_write_fn(job->png, job, PngWriteData, PngFlush);
    // All filters are enabled so libpng may pick one per row.
    png_set_filter(job->png, 0, PNG_ALL_FILTERS);
    png_set_compression_level(job->png, level);
    const bool alpha = image->format.alphaBits != 0;
    png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height),
                 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The header goes out before the rows are built, so a failure in BuildRows leaves a partial
    // temporary, which the PendingFile destructor deletes.
    png_write_info(job->png, job->info);
    if (!BuildRows(image, alpha ? 4 : 3, &job->pixels, job->rows)) {
        return -1;
    }
    png_write_image(job->png, job->rows);
    png_write_end(job->png, job->info);
    return 0;
}

constexpr size_t kJpegBufferBytes = 4096;

struct JpegDestination {
    // base comes first so the cinfo->dest pointer libjpeg holds can be cast back to the whole
    // struct.
    jpeg_destination_mgr base;
    PendingFile *file;
    JOCTET *buffer;
};

void InitDestination(j_compress_ptr cinfo) {
    auto *destination = reinterpret_cast<JpegDestination *>(cinfo->dest);
    // The buffer comes from the image pool, which libjpeg frees when the compression finishes or
    // is aborted.
    destination->buffer = static_cast<JOCTET *>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kJpegBufferBytes));
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = kJpegBufferBytes;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto *destination = reinterpret_cast<JpegDestination *>(cinfo->dest);
    // libjpeg calls this only with the buffer full, so all 4096 bytes are written whatever
    // free_in_buffer says; a failed write leaves through the error exit.
    if (!destination->file->Write(destination->buffer, kJpegBufferBytes)) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = kJpegBufferBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto *destination = reinterpret_cast<JpegDestination *>(cinfo->dest);
    // Called by jpeg_finish_compress to write the last, partly filled buffer.
    size_t used = kJpegBufferBytes - destination->base.free_in_buffer;
    if (used != 0 && !destination->file->Write(destination->buffer, used)) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

struct JpegWriteJob {
    JpegErrorExit error;
    jpeg_compress_struct cinfo;
    bool created = false;
    png_bytep *rows = nullptr;
    PixelBlock pixels;
};

int RunJpegWrite(JpegWriteJob *job, PendingFile *file, BaseImage *image, int quality) {
    jpeg_compress_struct *cinfo = &job->cinfo;
    if (setjmp(job->error.jump) != 0) {
        return -1;
    }
    // created records that create ran before any jump, so the caller destroys only a struct that
    // was set up.
    jpeg_create_compress(cinfo);
    job->created = true;
    // Allocated from the permanent pool, so the destination lives until jpeg_destroy_compress and
    // needs no separate free.
    auto *destination = static_cast<JpegDestination *>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegDestination)));
    destination->base.init_destination = InitDestination;
    destination->base.empty_output_buffer = EmptyOutputBuffer;
    destination->base.term_destination = TermDestination;
    destination->file = file;
    cinfo->dest = &destination->base;
    cinfo->image_width = static_cast<JDIMENSION>(image->width);
    cinfo->image_height = static_cast<JDIMENSION>(image->height);
    // The component count and colour space must be set before jpeg_set_defaults, which picks its
    // settings from them.
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    // Rows are built only after start; if that fails the compression is aborted before returning.
    if (!BuildRows(image, 3, &job->pixels, job->rows)) {
        jpeg_abort_compress(cinfo);
        return -1;
    }
    // Writing resumes from next_scanline until every row is out; a call that writes no row ends
    // the save with -1.
    while (cinfo->next_scanline < cinfo->image_height) {
        JDIMENSION done =
            jpeg_write_scanlines(cinfo, job->rows + cinfo->next_scanline, cinfo->image_height - cinfo->next_scanline);
        if (done == 0) {
            return -1;
        }
    }
    jpeg_finish_compress(cinfo);
    return 0;
}

png_bytep *AllocateRowPointers(int height) {
    // Zeroed so every row pointer starts out null.
    return static_cast<png_bytep *>(
        MemAllocZeroed(sizeof(png_bytep) * static_cast<size_t>(height), __FILE__, __LINE__));
}

} // namespace

int SaveBaseImageToPng(const char16_t *path, BaseImage *image, int level) {
    if (path == nullptr || !Writable(image)) {
        return -1;
    }
    PendingFile file(path);
    if (!file.IsOpen()) {
        return -1;
    }
    PngWriteJob job;
    job.file = &file;
    job.rows = AllocateRowPointers(image->height);
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWriteWarning);
    job.info = job.png != nullptr ? png_create_info_struct(job.png) : nullptr;
    int result = job.rows != nullptr && job.info != nullptr ? RunPngWrite(&job, image, level) : -1;
    // libpng accepts null for structs that were never made, so this frees whatever was created.
    png_destroy_write_struct(job.png != nullptr ? &job.png : nullptr, job.info != nullptr ? &job.info : nullptr);
    MemFree(job.rows);
    // The file is committed only after a complete write; otherwise the PendingFile destructor
    // deletes the temporary.
    return result == 0 && file.Commit() ? 0 : -1;
}

int SaveBaseImageToJpeg(const char16_t *path, BaseImage *image, int quality) {
    if (path == nullptr || !Writable(image)) {
        return -1;
    }
    PendingFile file(path);
    if (!file.IsOpen()) {
        return -1;
    }
    JpegWriteJob job;
    // cinfo is zeroed and err set before jpeg_create_compress, which needs the error manager
    // already in place.
    std::memset(&job.cinfo, 0, sizeof(job.cinfo));
    InstallJpegErrorExit(&job.error);
    job.cinfo.err = &job.error.manager;
    job.rows = AllocateRowPointers(image->height);
    int result = job.rows != nullptr ? RunJpegWrite(&job, &file, image, quality) : -1;
    if (job.created) {
        jpeg_destroy_compress(&job.cinfo);
    }
    MemFree(job.rows);
    return result == 0 && file.Commit() ? 0 : -1;
}
