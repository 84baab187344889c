// The platform movie players: the dispatch for movies the Theora decoder
// refuses, the media-framework player over a source reader that decodes to
// planar YUV with its own frame clock, the filter-graph branch, and the
// temporary copy of an archived movie file.
#include "rezov/movie/platform_movie.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/media_foundation.h"
#include "rezov/base/base_math.h"
#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/file/full_path.h"
#include "rezov/file/stream_table.h"
#include "rezov/file/write_file.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/media/filter_com.h"
#include "rezov/media/filter_graph.h"
#include "rezov/media/media_framework.h"
#include "rezov/media/movie_sound.h"
#include "rezov/movie/media_source_reader.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/movie/movie_render.h"
#include "rezov/movie/ogg_graph_filters.h"
#include "rezov/movie/theora_decoder.h"

// The media-framework player's state of one movie.
struct PlatformMovie {
    MfSourceReader *sourceReader;
    MfMediaType *nativeType;
    MfMediaType *outputType;
    MfSample *heldSample; // the sample of the picture in the planes
    uint32_t mfWidth, mfHeight;
    uint32_t fpsNumerator, fpsDenominator;
    uint32_t aspectNumerator, aspectDenominator;
    int64_t lastSampleTime;
    int32_t lastDecodedFrame;
    int32_t mfFrameCount;
    uint8_t *rgbBuffer;
    int32_t targetFrame;
    int64_t mfLastClockUs, mfMovieTimeUs;
    int32_t mfAudioLonger;
    DxHandleValue mfAudioHandle;
    int32_t mfAudioBaseFrequency;
    int64_t mfAudioLengthMs;
    double mfRate;
    uint8_t *yBuffer, *uvBuffer;
    uint32_t yWidth, yHeight, yPitch;
    uint32_t uvWidth, uvHeight, uvPitch;
    int32_t rgbReady, yuvGraphsReady;
};

namespace {

// Used when a frame rate has a zero numerator, and by the graph branch when the duration is zero.
// It is in 100 ns units: 166,666 is about 16.7 ms per frame.
constexpr int64_t kDefaultMovieFrameTime = 166666;
// The temporary copy is read and written in blocks of this many bytes (1 MiB), so a large movie
// never needs a buffer of its own size.
constexpr size_t kTempCopyBlock = 1048576;

// The table of platform entry points that SetMediaFoundationPlatform fills. While it is zeroed,
// the entry-point check in OpenMediaFoundationMovie makes every open fall through to the graph
// branch.
MediaFoundationPlatform mfPlatform{};

// Forms the full 128-bit product before dividing, so x * multiplier may exceed 64 bits. For
// example, a duration in 100 ns units times a frame-rate numerator of 30000 would overflow a plain
// uint64_t for long movies.
uint64_t MulDiv128(uint64_t x, uint64_t multiplier, uint64_t divisor) {
    uint32_t product[4];
    MulU64To128(x, multiplier, product);
    uint64_t quotient = 0;
    DivU128ByU64(product, divisor, &quotient);
    return quotient;
}

// Rounds up to the next multiple, for example RoundUp(33, 16) = 48 and RoundUp(32, 16) = 32. The
// sum value + multiple - 1 wraps for values within multiple of UINT32_MAX.
uint32_t RoundUp(uint32_t value, uint32_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Does nothing on a null pointer and nulls the pointer after Release, so the free paths can run
// more than once on the same movie.
template <typename T> void ReleaseAndClear(T **object) {
    if (*object != nullptr) {
        (*object)->Release();
        *object = nullptr;
    }
}

std::filesystem::path FilePath(const char16_t *path) {
    return std::filesystem::path(std::u16string(path));
}

// Only a movie whose tempFileMade flag is set has a file removed. Removal errors are ignored, and
// the flag is cleared so that later calls are no-ops.
void DeleteTempCopy(MovieHandle *movie) {
    if (movie->tempFileMade) {
        std::error_code ignored;
        std::filesystem::remove(FilePath(movie->path), ignored);
        movie->tempFileMade = 0;
    }
}

bool Hardware() {
    return DeviceCaps.hardwareInUse != 0;
}

// The frame rate as a 64-bit factor of the given scale.
uint64_t RateFactor(const PlatformMovie *mf, uint64_t scale) {
    // Scaling keeps the fraction of non-integer rates. For example, 30000/1001 at scale 4096 gives
    // 122,880,000 / 1001 = 122,757 instead of a truncated 29.
    return static_cast<uint64_t>(mf->fpsNumerator) * scale / mf->fpsDenominator;
}

int64_t FrameStartUs(const PlatformMovie *mf, int frame) {
    // For example, frame 45 at 30/1 fps starts at 45 * 1 * 1,000,000 / 30 = 1,500,000 us. The
    // 64-bit product keeps large frame numbers from overflowing before the divide.
    return static_cast<int64_t>(frame) * mf->fpsDenominator * 1000000 / mf->fpsNumerator;
}

// Copies the picture of the locked buffer into the movie's Y and U,V planes.
int CopyPlanes(PlatformMovie *mf, const uint8_t *data, uint32_t length) {
    uint32_t yPitch = 0, yRows = 0, uvPitch = 0, uvRows = 0;
    // The buffer's length picks the decoder's padding, because the buffer carries no pitch here. A
    // length that fits none of the layouts fails the copy.
    if (FindIyuvPlaneLayout(mf->mfWidth, mf->mfHeight, length, &yPitch, &yRows, &uvPitch, &uvRows) == 0) {
        return -1;
    }
    const uint32_t width = mf->mfWidth, height = mf->mfHeight;
    // When the decoder's Y pitch equals ours, the whole plane is one block and a single copy
    // suffices. Otherwise each row copies only width bytes, and our padding bytes are left as they
    // are.
    if (yPitch == mf->yPitch) {
        std::memcpy(mf->yBuffer, data, static_cast<size_t>(mf->yPitch) * height);
    } else {
        for (uint32_t y = 0; y < height; y++) {
            std::memcpy(mf->yBuffer + static_cast<size_t>(y) * mf->yPitch, data + static_cast<size_t>(y) * yPitch,
                        width);
        }
    }
    // The U plane follows the padded Y plane (yPitch * yRows bytes), and the V plane follows the
    // padded U plane (uvPitch * uvRows bytes).
    const uint8_t *u = data + static_cast<size_t>(yPitch) * yRows;
    const uint8_t *v = u + static_cast<size_t>(uvPitch) * uvRows;
    // Interleaves U and V into one plane of U,V byte pairs. A row needs 2 * uvWidth bytes, which
    // is at most width and so fits in uvPitch = RoundUp(width, 16).
    for (uint32_t y = 0; y < mf->uvHeight; y++) {
        const uint8_t *uRow = u + static_cast<size_t>(y) * uvPitch;
        const uint8_t *vRow = v + static_cast<size_t>(y) * uvPitch;
        uint8_t *out = mf->uvBuffer + static_cast<size_t>(y) * mf->uvPitch;
        for (uint32_t x = 0; x < mf->uvWidth; x++) {
            out[x * 2] = uRow[x];
            out[x * 2 + 1] = vRow[x];
        }
    }
    return 0;
}

// Reads samples up to the target frame and keeps the last one.
int ReadToTarget(PlatformMovie *mf) {
    // Frames are only ever read forward. A target behind lastDecodedFrame needs a reader seek and
    // a reset to -1 first, which ResetToFrame provides.
    while (mf->lastDecodedFrame < mf->targetFrame) {
        // Only the last sample read is kept. On a failed read or the end of the stream, heldSample
        // is therefore null, and DecodeMediaFoundationFrame refuses the frame.
        ReleaseAndClear(&mf->heldSample);
        uint32_t flags = 0;
        int64_t timestamp = 0;
        MfSample *sample = nullptr;
        if (mf->sourceReader->ReadSample(kMfFirstVideoStream, 0, &flags, &timestamp, &sample) < 0) {
            return -1;
        }
        // Stream ticks carry no picture, so the loop reads again without counting a frame.
        if (flags & kMfFlagStreamTick) {
            ReleaseAndClear(&sample);
            continue;
        }
        if ((flags & kMfFlagEndOfStream) || sample == nullptr) {
            ReleaseAndClear(&sample);
            return -1;
        }
        mf->heldSample = sample;
        const int64_t frameTime = MovieFrameTimeHns(mf->fpsNumerator, mf->fpsDenominator);
        const uint64_t factor = RateFactor(mf, 4096);
        // A quarter frame is added before the time is turned into a frame number, so a timestamp
        // just under a frame's start still maps to that frame. At 30/1 fps, 333,000 + 83,333 =
        // 416,333 hns gives 416,333 * 122,880 / 40,960,000,000 = 1, where 333,000 alone would give
        // 0.
        const int64_t at = std::max<int64_t>(0, timestamp + frameTime / 4);
        mf->lastSampleTime = timestamp;
        // The divisor is 4096 * 10^7. It undoes the 4096 scale of the factor and converts 100 ns
        // units to seconds, so the result is time * fps.
        mf->lastDecodedFrame = static_cast<int32_t>(MulDiv128(static_cast<uint64_t>(at), factor, 40960000000ULL));
    }
    return 0;
}

// Makes the target frame's picture: converted XRGB and, in hardware, the Y
// and U,V graphs.
int DecodeTarget(MovieHandle *movie, int async) {
    // The XRGB picture is always requested. The Y and U,V graphs are requested only when hardware
    // is in use.
    return DecodeMediaFoundationFrame(movie, 1, Hardware() ? 1 : 0, async);
}

void ResetToFrame(MovieHandle *movie, int frame) {
    PlatformMovie *mf = movie->platform;
    // Movie time restarts at the target frame's start, so the clock in UpdatePlatformMovieFrame
    // continues from the new position.
    mf->targetFrame = frame;
    mf->mfMovieTimeUs = FrameStartUs(mf, frame);
    mf->lastSampleTime = -1;
    // Setting lastDecodedFrame to -1 and clearing both ready flags makes the next DecodeTarget
    // read from the reader's new position, even when the frame number is unchanged.
    mf->lastDecodedFrame = -1;
    mf->rgbReady = mf->yuvGraphsReady = 0;
    // A playing sound is stopped before its position moves and restarted afterwards, so the audio
    // resumes at the video's new time. A paused sound is only repositioned.
    if (movie->playing) {
        MovieSoundStop(mf->mfAudioHandle);
    }
    MovieSoundSetPositionMs(mf->mfAudioHandle, mf->mfMovieTimeUs / 1000);
    if (movie->playing) {
        MovieSoundPlay(mf->mfAudioHandle, 1, 0);
    }
}

void FreePlatformMovie(MovieHandle *movie) {
    PlatformMovie *mf = movie->platform;
    if (mf == nullptr) {
        return;
    }
    ReleaseAndClear(&mf->heldSample);
    ReleaseAndClear(&mf->sourceReader);
    ReleaseAndClear(&mf->nativeType);
    ReleaseAndClear(&mf->outputType);
    DXFREE(mf->rgbBuffer);
    DXFREE(mf->yBuffer);
    DXFREE(mf->uvBuffer);
    DXFREE(mf);
    movie->platform = nullptr;
    // frameImage pointed into rgbBuffer, which has just been freed, so its pixels pointer is
    // cleared as well.
    movie->frameImage.pixels = nullptr;
}

// Copies the movie file out of its archive into a new temporary file whose
// name replaces the movie's path. A short read or write fails the copy and
// deletes the partial file.
int MovieTempFileCopy(MovieHandle *movie, const char16_t *fileName, const char16_t *extension) {
    const StreamHandle stream = StreamOpen(fileName, 0);
    if (stream == 0) {
        return -1;
    }
    StreamSeek(stream, 0, kSeekEnd);
    int64_t remaining = StreamTell(stream);
    StreamSeek(stream, 0, kSeekStart);
    void *buffer = DXALLOC(kTempCopyBlock);
    char16_t path[kTempPathBytes / sizeof(char16_t)] = {};
    // The temporary file is only created once the copy buffer exists. A failed allocation and a
    // failed creation take the same exit.
    const WriteFileHandle file = buffer != nullptr ? CreateTempFile(path, extension) : kNoWriteFile;
    if (file == kNoWriteFile) {
        DXFREE(buffer);
        StreamClose(stream);
        return -1;
    }
    // The movie's path becomes the temporary file's name and tempFileMade is set before any byte
    // is copied. A failed copy can therefore remove the partial file through DeleteTempCopy.
    std::memcpy(movie->path, path, sizeof(movie->path));
    movie->path[kMoviePathUnits - 1] = 0;
    movie->tempFileMade = 1;
    // A negative stream length from StreamTell fails the copy without entering the loop. A zero
    // length makes an empty file and succeeds.
    bool complete = remaining >= 0;
    while (complete && remaining > 0) {
        // Each block is the smaller of what remains and 1 MiB. For example, a 2.5 MiB file copies
        // as 1 MiB, 1 MiB, then 0.5 MiB.
        const size_t block = static_cast<size_t>(std::min<int64_t>(remaining, kTempCopyBlock));
        const int64_t read = StreamRead(buffer, 1, block, stream);
        // The loop stops at the first short read or failed write, and complete stays false.
        complete = read == static_cast<int64_t>(block) && WriteToFile(file, buffer, block) == 0;
        remaining -= static_cast<int64_t>(block);
    }
    CloseWriteFile(file);
    StreamClose(stream);
    DXFREE(buffer);
    if (!complete) {
        DeleteTempCopy(movie);
        return -1;
    }
    return 0;
}

// Reads the native type's size, rate and aspect and the source's duration.
bool ReadNativeFormat(PlatformMovie *mf, int64_t *durationHns) {
    // The reader's current type at this point is the file's native type. Size, rate and aspect are
    // each stored as a 64-bit attribute holding two 32-bit values.
    if (mf->sourceReader->GetCurrentMediaType(kMfFirstVideoStream, &mf->nativeType) < 0 || mf->nativeType == nullptr) {
        return false;
    }
    return GetUint64AttributePair(mf->nativeType, MfAttribute::FrameSize, &mf->mfWidth, &mf->mfHeight) >= 0 &&
           GetUint64AttributePair(mf->nativeType, MfAttribute::FrameRate, &mf->fpsNumerator, &mf->fpsDenominator) >=
               0 &&
           GetUint64AttributePair(mf->nativeType, MfAttribute::PixelAspectRatio, &mf->aspectNumerator,
                                  &mf->aspectDenominator) >= 0 &&
           mf->sourceReader->GetPresentationAttribute(kMfMediaSource, MfAttribute::Duration, durationHns) >= 0;
}

bool SetIyuvOutput(PlatformMovie *mf) {
    if (mfPlatform.createMediaType(&mf->outputType) < 0 || mf->outputType == nullptr) {
        return false;
    }
    MfMediaType *type = mf->outputType;
    // Each pair is packed back with the first value in the high 32 bits, as GetUint64AttributePair
    // unpacks it. For example, a 640 x 360 frame size is 640 << 32 | 360.
    const uint64_t rate = static_cast<uint64_t>(mf->fpsNumerator) << 32 | mf->fpsDenominator;
    const uint64_t size = static_cast<uint64_t>(mf->mfWidth) << 32 | mf->mfHeight;
    const uint64_t aspect = static_cast<uint64_t>(mf->aspectNumerator) << 32 | mf->aspectDenominator;
    // Asks the reader to decode to planar IYUV at the native size, rate and aspect. Setting the
    // type on the reader is the last step, so it only happens if every attribute was set.
    return type->SetUINT32(MfAttribute::MajorType, MfFourCC('v', 'i', 'd', 's')) >= 0 &&
           type->SetUINT32(MfAttribute::Subtype, MfFourCC('I', 'Y', 'U', 'V')) >= 0 &&
           type->SetUINT32(MfAttribute::DefaultStride, mf->mfWidth) >= 0 &&
           type->SetUINT64(MfAttribute::FrameRate, rate) >= 0 && type->SetUINT64(MfAttribute::FrameSize, size) >= 0 &&
           type->SetUINT32(MfAttribute::AllSamplesIndependent, 1) >= 0 &&
           type->SetUINT64(MfAttribute::PixelAspectRatio, aspect) >= 0 &&
           mf->sourceReader->SetCurrentMediaType(kMfFirstVideoStream, type) >= 0;
}

// The frame buffers of the open: XRGB image and the two planes.
bool AllocateFrameBuffers(MovieHandle *movie) {
    PlatformMovie *mf = movie->platform;
    const uint32_t width = mf->mfWidth, height = mf->mfHeight;
    // The XRGB pitch is 4 bytes per pixel rounded up to 16 bytes. For example, width 101 gives
    // 404, rounded to 416.
    const int32_t pitch = static_cast<int32_t>((4 * width + 15) / 16 * 16);
    mf->rgbBuffer = static_cast<uint8_t *>(DXCALLOC(static_cast<size_t>(pitch) * height));
    mf->yWidth = width;
    mf->yHeight = height;
    mf->yPitch = RoundUp(width, 16);
    mf->uvWidth = width / 2;
    mf->uvHeight = height / 2;
    // The U,V plane has the same pitch as the Y plane because it holds interleaved U,V pairs. The
    // pair rows are 2 * (width / 2) bytes wide.
    mf->uvPitch = RoundUp(width, 16);
    mf->yBuffer = static_cast<uint8_t *>(DXALLOC(static_cast<size_t>(height) * mf->yPitch));
    // At least one row is allocated, so a one-pixel-high movie (uvHeight 0) still gets a non-empty
    // buffer.
    mf->uvBuffer = static_cast<uint8_t *>(DXALLOC(static_cast<size_t>(mf->uvPitch) * std::max(mf->uvHeight, 1u)));
    // On failure, the buffers that were allocated stay in the movie's state, and the caller's
    // FreePlatformMovie releases them.
    if (mf->rgbBuffer == nullptr || mf->yBuffer == nullptr || mf->uvBuffer == nullptr) {
        return false;
    }
    movie->frameImage = BaseImage{};
    SetColorFormatXRGB8(&movie->frameImage.format);
    movie->frameImage.width = static_cast<int32_t>(width);
    movie->frameImage.height = static_cast<int32_t>(height);
    movie->frameImage.pitch = pitch;
    movie->frameImage.pixels = mf->rgbBuffer;
    // The frame image borrows rgbBuffer rather than owning it. FreePlatformMovie frees the buffer
    // and clears the pointer.
    movie->framePixelsBorrowed = 1;
    movie->currentFrameImage = &movie->frameImage;
    return true;
}

} // namespace

void SetMediaFoundationPlatform(const MediaFoundationPlatform *platform) {
    // A null table clears every entry point. Resetting the started flag makes the next open call
    // startup through the new table.
    mfPlatform = platform != nullptr ? *platform : MediaFoundationPlatform{};
    MediaFoundationStarted = 0;
}

MfResult GetUint64AttributePair(MfMediaType *attributes, MfAttribute key, uint32_t *high, uint32_t *low) {
    uint64_t value = 0;
    const MfResult result = attributes->GetUINT64(key, &value);
    // The outputs are written only on success, so a failed read leaves the caller's values as they
    // were.
    if (result >= 0) {
        *high = static_cast<uint32_t>(value >> 32);
        *low = static_cast<uint32_t>(value);
    }
    return result;
}

int64_t MovieFrameTimeHns(uint32_t numerator, uint32_t denominator) {
    // For example, 30000/1001 fps gives 1001 * 10,000,000 / 30000 = 333,666 hns per frame.
    return numerator == 0 ? kDefaultMovieFrameTime
                          : static_cast<int64_t>(static_cast<uint64_t>(denominator) * 10000000 / numerator);
}

int FindIyuvPlaneLayout(uint32_t width, uint32_t height, uint32_t length, uint32_t *yPitch, uint32_t *yRows,
                        uint32_t *uvPitch, uint32_t *uvRows) {
    const uint32_t w2 = width / 2, h2 = height / 2;
    // The candidate layouts run from the most padding to the least. The first whose Y and two
    // chroma planes fit in the buffer's length wins. For example, a 640 x 360 frame of 345,600
    // bytes fails layouts 1 (368,640 bytes) and 2 (353,280 bytes) and matches layout 3 exactly, so
    // 3 is returned.
    const uint32_t layouts[5][4] = {
        {RoundUp(width, 16), RoundUp(height, 32), RoundUp(w2, 8), RoundUp(h2, 16)},
        {RoundUp(width, 16), RoundUp(height, 16), RoundUp(w2, 8), RoundUp(h2, 8)},
        {RoundUp(width, 8), RoundUp(height, 8), RoundUp(w2, 4), RoundUp(h2, 4)},
        {RoundUp(width, 4), RoundUp(height, 4), RoundUp(w2, 2), RoundUp(h2, 2)},
        {RoundUp(width, 2), RoundUp(height, 2), w2, h2},
    };
    for (int i = 0; i < 5; i++) {
        const uint64_t needed =
            static_cast<uint64_t>(layouts[i][0]) * layouts[i][1] + 2ULL * layouts[i][2] * layouts[i][3];
        if (needed <= length) {
            *yPitch = layouts[i][0];
            *yRows = layouts[i][1];
            *uvPitch = layouts[i][2];
            *uvRows = layouts[i][3];
            // The result is 1 to 5 for a match, so that 0 can mean that no layout fits.
            return i + 1;
        }
    }
    return 0;
}

int AdvanceMediaFoundationFrames(MovieHandle *movie, int count) {
    PlatformMovie *mf = movie->platform;
    if (count <= 0) {
        return 0;
    }
    // The target always moves by count. A decode is only needed when the last sample read is
    // behind the new target, because one sample can map to a frame past the previous target.
    mf->targetFrame += count;
    if (mf->lastDecodedFrame >= mf->targetFrame) {
        return 0;
    }
    mf->rgbReady = mf->yuvGraphsReady = 0;
    DecodeTarget(movie, 0);
    return 0;
}

int OpenPlatformMovie(MovieHandle *movie, const char16_t *fileName, int *outWidth, int *outHeight, int async) {
    movie->tempFileMade = 0;
    // The media-framework player is tried first. The filter graph opens the file only when that
    // player refuses it.
    if (OpenMediaFoundationMovie(movie, fileName, outWidth, outHeight, async) == 0) {
        return 0;
    }
    return OpenDirectShowMovie(movie, fileName, outWidth, outHeight, async);
}

int OpenMediaFoundationMovie(MovieHandle *movie, const char16_t *fileName, int *outWidth, int *outHeight, int async) {
    movie->frameImage.pixels = nullptr;
    movie->callbackRan = 0;
    if (mfPlatform.startup == nullptr || mfPlatform.createSourceReaderFromUrl == nullptr ||
        mfPlatform.createMediaType == nullptr) {
        return -1;
    }
    // Startup runs on the first open. The flag is set before the call and lets
    // ShutdownMediaFoundation know there is something to shut down.
    if (MediaFoundationStarted == 0) {
        MediaFoundationStarted = 1;
        if (mfPlatform.startup(kMfStartupVersion, 0) < 0) {
            WriteLogUtf16(u"MFStartup Error\n");
            return -1;
        }
    }
    size_t units = 0;
    // Copies the name with '/' turned into '\\', truncated to kMoviePathUnits - 1 units so the
    // terminator always fits.
    while (fileName[units] != 0 && units < kMoviePathUnits - 1) {
        movie->path[units] = fileName[units] == u'/' ? u'\\' : fileName[units];
        units++;
    }
    movie->path[units] = 0;

    auto *mf = static_cast<PlatformMovie *>(DXCALLOC(sizeof(PlatformMovie)));
    if (mf == nullptr) {
        return -1;
    }
    movie->platform = mf;
    mf->mfAudioHandle = -1;
    mf->lastSampleTime = -1;
    mf->lastDecodedFrame = -1;
    if (mfPlatform.createSourceReaderFromUrl(movie->path, &mf->sourceReader) < 0 || mf->sourceReader == nullptr) {
        // A file the platform cannot read by name (inside an archive): read a copy.
        mf->sourceReader = nullptr;
        // A copy already made by an earlier attempt is not made again, so this open fails instead.
        if (movie->tempFileMade || MovieTempFileCopy(movie, fileName, nullptr) < 0) {
            FreePlatformMovie(movie);
            return -1;
        }
        if (mfPlatform.createSourceReaderFromUrl(movie->path, &mf->sourceReader) < 0 || mf->sourceReader == nullptr) {
            mf->sourceReader = nullptr;
            FreePlatformMovie(movie);
            DeleteTempCopy(movie);
            return -1;
        }
    }
    int64_t duration = 0;
    bool ok = ReadNativeFormat(mf, &duration);
    // Zero frame-rate terms or a source without frames cannot be timed.
    ok =
        ok && mf->fpsNumerator != 0 && mf->fpsDenominator != 0 && mf->mfWidth != 0 && mf->mfHeight != 0 && duration > 0;
    if (ok) {
        movie->durationHns = duration;
        // The frame count is the duration times the frame rate. For example, 100,000,000 hns at
        // 30/1 is 100,000,000 * 30 / (1 * 10,000,000) = 300 frames.
        mf->mfFrameCount = static_cast<int32_t>(MulDiv128(static_cast<uint64_t>(duration), mf->fpsNumerator,
                                                          static_cast<uint64_t>(mf->fpsDenominator) * 10000000));
        ok = mf->mfFrameCount > 0 && SetIyuvOutput(mf);
    }
    if (ok) {
        movie->frameTimeHns = MovieFrameTimeHns(mf->fpsNumerator, mf->fpsDenominator);
        mf->mfRate = 1.0;
        ok = AllocateFrameBuffers(movie);
    }
    if (!ok) {
        FreePlatformMovie(movie);
        DeleteTempCopy(movie);
        return -1;
    }
    if (outWidth != nullptr) {
        *outWidth = static_cast<int>(mf->mfWidth);
    }
    if (outHeight != nullptr) {
        *outHeight = static_cast<int>(mf->mfHeight);
    }
    MovieSoundLoad load{kMovieSoundStreamed, kMovieSoundOnlyPlatform, 1};
    // Sound is loaded from the same path as the video, which may be the temporary copy. A negative
    // handle is stored as -1, meaning the movie plays without audio.
    mf->mfAudioHandle = MovieSoundLoadFile(movie->path, load, async);
    if (mf->mfAudioHandle < 0) {
        mf->mfAudioHandle = -1;
    } else {
        mf->mfAudioLengthMs = MovieSoundGetLengthMs(mf->mfAudioHandle);
        mf->mfAudioBaseFrequency = MovieSoundGetFrequency(mf->mfAudioHandle);
    }
    mf->mfAudioLonger = 0;
    mf->rgbReady = mf->yuvGraphsReady = 0;
    // The first frame is decoded during the open, so the frame image holds a picture before
    // playback starts.
    DecodeTarget(movie, async);
    return 0;
}

int DecodeMediaFoundationFrame(MovieHandle *movie, int wantRgb, int wantYuvGraphs, int async) {
    (void)async;
    PlatformMovie *mf = movie->platform;
    // Returns at once when every requested output is already ready for the current target. A call
    // that wants nothing new therefore neither reads nor decodes.
    if (!((wantYuvGraphs && !mf->yuvGraphsReady) || (wantRgb && !mf->rgbReady))) {
        return 0;
    }
    if (ReadToTarget(mf) < 0 || mf->heldSample == nullptr) {
        return -1;
    }
    MfMediaBuffer *buffer = nullptr;
    if (mf->heldSample->GetBufferByIndex(0, &buffer) < 0 || buffer == nullptr) {
        return -1;
    }
    uint8_t *data = nullptr;
    uint32_t maxLength = 0, length = 0;
    if (buffer->Lock(&data, &maxLength, &length) < 0 || data == nullptr) {
        buffer->Release();
        return -1;
    }
    const int copied = CopyPlanes(mf, data, length);
    // The buffer is unlocked and released as soon as the planes are copied. The conversions below
    // read only the movie's own plane buffers.
    buffer->Unlock();
    buffer->Release();
    if (copied < 0) {
        return -1;
    }
    // The graphs are only filled at shader model level 200 or above. Below that, yuvGraphsReady
    // stays 0.
    if (wantYuvGraphs && GetShaderModelLevel() >= 200) {
        TransferYuvPlanesToGraphs(mf->yBuffer, static_cast<int>(mf->yWidth), static_cast<int>(mf->yHeight),
                                  static_cast<int>(mf->yPitch), mf->uvBuffer, static_cast<int>(mf->uvWidth),
                                  static_cast<int>(mf->uvHeight), static_cast<int>(mf->uvPitch), &movie->lumaGraph,
                                  &movie->chromaGraph);
        mf->yuvGraphsReady = 1;
    }
    if (wantRgb && !mf->rgbReady) {
        ConvertYuv420ToXrgb(mf->yBuffer, static_cast<int>(mf->yWidth), static_cast<int>(mf->yHeight),
                            static_cast<int>(mf->yPitch), mf->uvBuffer, static_cast<int>(mf->uvWidth),
                            static_cast<int>(mf->uvHeight), static_cast<int>(mf->uvPitch), &movie->frameImage);
        mf->rgbReady = 1;
    }
    return 0;
}

namespace {

// Shows the renderer's frame through frameImage, in the colour format of the
// renderer's source. The pixels are the player's copy of the frame buffer,
// which the streaming thread never writes. Runs with the renderer's lock held.
void TakeRendererFrame(MovieHandle *movie) {
    D_CMovieRender *render = movie->movieRenderer;
    BaseImage &image = movie->frameImage;
    image.width = render->FrameWidth();
    image.height = render->FrameHeight();
    image.pitch = render->FramePitch();
    image.pixels = render->TakePlayerFrame();
    movie->framePixelsBorrowed = 1;
    switch (render->Kind()) {
    case SubtypeKind::Rgb24:
        SetColorFormatRGB8(&image.format);
        break;
    case SubtypeKind::Rgb32:
        if (movie->settings.keepFrameAlpha) {
            SetColorFormatARGB8(&image.format);
        } else {
            SetColorFormatXRGB8(&image.format);
        }
        break;
    case SubtypeKind::Rgb565:
        SetColorFormatR5G6B5(&image.format);
        break;
    case SubtypeKind::Rgb555:
        SetColorFormatX1R5G5B5(&image.format);
        break;
    case SubtypeKind::Rgb8:
        SetColorFormatPalette8(&image.format, 0);
        for (int i = 0; i < 256; i++) {
            // Each palette entry keeps its colour bits and has its top byte forced to 0xFF, so
            // every palette colour is opaque.
            image.format.palette[i] = (render->Palette()[i] & 0x00FFFFFFu) | 0xFF000000u;
        }
        break;
    default:
        SetColorFormatXRGB8(&image.format);
        break;
    }
    movie->currentFrameImage = &image;
}

void ReleaseGraphInterfaces(MovieHandle *movie) {
    ReleaseAndClear(&movie->graphBuilder);
    ReleaseAndClear(&movie->mediaControl);
    ReleaseAndClear(&movie->mediaSeeking);
    ReleaseAndClear(&movie->basicAudio);
}

// The open's steps after the graph exists; the message to log on failure
// goes into message.
bool BuildGraphMovie(MovieHandle *movie, const char16_t *fileName, std::u16string *message) {
    // The renderer is added first, so that RenderFile can connect the decoded video to it. The
    // audio, control and seeking interfaces come from the graph itself.
    HRESULT made = S_OK;
    movie->movieRenderer = CreateMovieRender(&made);
    if (movie->movieRenderer == nullptr || Failed(made) ||
        Failed(movie->graphBuilder->AddFilter(static_cast<D_IBaseFilter *>(movie->movieRenderer), u"MovieRenderer"))) {
        *message = u"Could not add renderer filter to graph!\n";
        return false;
    }
    if (Failed(movie->graphBuilder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void **>(&movie->basicAudio)))) {
        *message = u"QueryInterface Error : IID_IBasicAudio\n";
        return false;
    }
    if (Failed(
            movie->graphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&movie->mediaControl)))) {
        *message = u"QueryInterface Error : IID_IMediaControl\n";
        return false;
    }
    if (Failed(
            movie->graphBuilder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&movie->mediaSeeking)))) {
        *message = u"QueryInterface Error : IID_IMediaSeeking\n";
        return false;
    }
    size_t length = 0;
    while (fileName[length] != 0 && length + 1 < static_cast<size_t>(kMoviePathUnits)) {
        movie->path[length] = fileName[length] == u'/' ? u'\\' : fileName[length];
        length++;
    }
    movie->path[length] = 0;
    *message = std::u16string(u"Movie File Open Error : ") + fileName + u"\n";
    const StreamHandle stream = StreamOpen(fileName, 0);
    if (stream == 0) {
        return false;
    }
    // A file inside an archive is copied out first, keeping its extension, and the graph renders
    // the copy's path. Any other file is rendered from the converted path.
    if (StreamIsArchiveFile(stream)) {
        char16_t name[kSplitBaseNameBytes / sizeof(char16_t)] = {};
        char16_t extension[kSplitExtensionBytes / sizeof(char16_t)] = {};
        SplitPathName(fileName, name, sizeof(name), nullptr, 0);
        SplitFileExtension(name, nullptr, extension);
        StreamClose(stream);
        if (movie->tempFileMade || MovieTempFileCopy(movie, fileName, extension[0] != 0 ? extension : nullptr) < 0) {
            return false;
        }
        if (Failed(movie->graphBuilder->RenderFile(movie->path, nullptr))) {
            DeleteTempCopy(movie);
            return false;
        }
    } else {
        StreamClose(stream);
        if (Failed(movie->graphBuilder->RenderFile(movie->path, nullptr))) {
            return false;
        }
    }
    // The stop position is read first in media time, then in frames, and the format is then set
    // back to media time. Later seeks in 100 ns units depend on that last step.
    int64_t stop = 0, frames = 0, duration = 0;
    movie->mediaSeeking->GetStopPosition(&stop);
    movie->mediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME);
    movie->mediaSeeking->GetStopPosition(&frames);
    movie->mediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    movie->mediaSeeking->GetDuration(&duration);
    // A source without frames plays nothing: refuse it here.
    if (frames <= 0 || frames > INT32_MAX) {
        DeleteTempCopy(movie);
        return false;
    }
    movie->durationHns = stop;
    movie->platformFrameCount = static_cast<int32_t>(frames);
    // For example, a stop of 100,000,000 hns over 300 frames gives 333,333 hns per frame.
    movie->frameTimeHns = duration == 0 ? kDefaultMovieFrameTime : stop / frames;
    // The renderer's lock is held while its frame buffer is checked and taken, so the streaming
    // thread cannot draw during the take.
    ScopedCritSecLock guard(movie->movieRenderer->RendererLock());
    if (movie->movieRenderer->FrameBuffer() == nullptr) {
        DeleteTempCopy(movie);
        return false;
    }
    TakeRendererFrame(movie);
    return true;
}

bool GraphMovie(const MovieHandle *movie) {
    // A movie belongs to the graph branch only when it has no media-framework state and does have
    // a graph builder.
    return movie->platform == nullptr && movie->graphBuilder != nullptr;
}

// Takes the renderer's new frame under the renderer's lock, which the
// streaming thread holds while it draws: frameImage gets a whole frame, the Y
// and UV graphs whole planes. True when the frame callback is to be called.
bool TakeNewGraphMovieFrame(MovieHandle *movie) {
    D_CMovieRender *render = movie->movieRenderer;
    ScopedCritSecLock guard(render->RendererLock());
    if (!render->NewFrame()) {
        return false;
    }
    // The new-frame flag is consumed here, so each drawn frame is taken once.
    movie->newFrame = 1;
    render->ClearNewFrame();
    // The frame image follows every frame the renderer drew into its frame
    // buffer (with planes, only the first), callback or not.
    TakeRendererFrame(movie);
    if (movie->frameCallback == nullptr) {
        return false;
    }
    if (render->PlaneBuffer() == nullptr) {
        // Without a plane buffer, the callback runs only when there is a frame buffer to show.
        return render->FrameBuffer() != nullptr;
    }
    TransferYuvPlanesToGraphs(render->PlaneBuffer(), render->YWidth(), render->YHeight(), render->YPitch(),
                              render->UvPlane(), render->UvWidth(), render->UvHeight(), render->UvPitch(),
                              &movie->lumaGraph, &movie->chromaGraph);
    return true;
}

// Picks up the renderer's new frame and checks for the end of the movie.
void UpdateGraphMovieFrame(MovieHandle *movie) {
    // The callback runs after the renderer's lock is released: it reads only
    // what the player took.
    if (movie->movieRenderer != nullptr && TakeNewGraphMovieFrame(movie)) {
        movie->frameCallback(movie, movie->callbackUserValue);
    }
    if (movie->mediaSeeking != nullptr && movie->mediaControl != nullptr) {
        int64_t current = 0;
        movie->mediaSeeking->GetCurrentPosition(&current);
        // At or past the end of the movie, play type bit 2 loops back to position 0 and runs
        // again. Otherwise the graph pauses and the movie is marked stopped.
        if (current >= movie->durationHns) {
            if (movie->playType & 2) {
                int64_t start = 0;
                movie->mediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                  AM_SEEKING_NoPositioning);
                movie->mediaControl->Run();
            } else {
                movie->mediaControl->Pause();
                movie->playing = 0;
                movie->stopped = 1;
            }
        }
    }
}

} // namespace

int OpenDirectShowMovie(MovieHandle *movie, const char16_t *fileName, int *outWidth, int *outHeight, int) {
    movie->frameImage.pixels = nullptr;
    movie->callbackRan = 0;
    std::u16string message;
    void *graphBuilder = nullptr;
    // The Ogg filters are registered before the graph is created, so RenderFile can build a Theora
    // and Vorbis chain for Ogg files.
    InstallOggGraphFilters();
    if (Failed(CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, &graphBuilder)) ||
        graphBuilder == nullptr) {
        message = u"CoCreateInstance Error : CLSID_FilterGraph\n";
    } else {
        movie->graphBuilder = static_cast<D_IFilterGraph2 *>(graphBuilder);
        if (fileName != nullptr && BuildGraphMovie(movie, fileName, &message)) {
            if (outWidth != nullptr) {
                *outWidth = movie->frameImage.width;
            }
            if (outHeight != nullptr) {
                *outHeight = movie->frameImage.height;
            }
            return 0;
        }
    }
    // On any failure, the interfaces obtained so far are released and the frame image is cleared
    // before the collected message is logged.
    ReleaseGraphInterfaces(movie);
    movie->frameImage.pixels = nullptr;
    movie->currentFrameImage = nullptr;
    WriteLogUtf16(message.c_str());
    return -1;
}

int ClosePlatformMovie(MovieHandle *movie) {
    // Release the players first, then delete the file they read.
    PlatformMovie *mf = movie->platform;
    // The sound is deleted only for a positive handle.
    if (mf != nullptr && mf->mfAudioHandle > 0) {
        MovieSoundDelete(mf->mfAudioHandle);
        mf->mfAudioHandle = -1;
    }
    FreePlatformMovie(movie);
    ReleaseGraphInterfaces(movie);
    if (movie->movieRenderer != nullptr) {
        delete movie->movieRenderer;
        movie->movieRenderer = nullptr;
        movie->frameImage.pixels = nullptr;
        movie->currentFrameImage = nullptr;
    }
    DeleteTempCopy(movie);
    return 0;
}

int PlayPlatformMovie(MovieHandle *movie, int playType) {
    PlatformMovie *mf = movie->platform;
    if (GraphMovie(movie)) {
        if (movie->mediaControl != nullptr) {
            movie->mediaControl->Run();
        }
        return 0;
    }
    if (mf == nullptr) {
        return -1;
    }
    DecodeTarget(movie, 0);
    // The sound plays with the caller's play type only when mfAudioLonger is set. Otherwise play
    // type 1 is used.
    MovieSoundPlay(mf->mfAudioHandle, mf->mfAudioLonger ? playType : 1, 0);
    // The clock restarts now, from the target frame's start. Time spent paused or stopped is not
    // counted as movie time.
    mf->mfLastClockUs = GetMicrosecondCount();
    mf->mfMovieTimeUs = FrameStartUs(mf, mf->targetFrame);
    return 0;
}

int PausePlatformMovie(MovieHandle *movie) {
    PlatformMovie *mf = movie->platform;
    if (GraphMovie(movie)) {
        if (movie->mediaControl == nullptr) {
            return -1;
        }
        movie->mediaControl->Pause();
        return 0;
    }
    if (mf == nullptr) {
        return -1;
    }
    MovieSoundStop(mf->mfAudioHandle);
    // The movie's frame is brought up to date when it pauses.
    UpdateMovieFrame(movie->header.handle);
    return 0;
}

int SeekPlatformMovieMs(MovieHandle *movie, int milliseconds) {
    PlatformMovie *mf = movie->platform;
    if (GraphMovie(movie)) {
        if (movie->mediaSeeking == nullptr) {
            return -1;
        }
        // Milliseconds become 100 ns units. For example, 1500 ms is 15,000,000.
        int64_t current = static_cast<int64_t>(milliseconds) * 10000;
        movie->mediaSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        return 0;
    }
    if (mf == nullptr || milliseconds < 0) {
        return -1;
    }
    // The frame is ms * 1000 us times fps * 65536, divided by 65536 * 10^6. For example, 1500 ms
    // at 30/1 fps gives 1,500,000 * 1,966,080 / 65,536,000,000 = 45.
    const int64_t frame = static_cast<int64_t>(
        MulDiv128(static_cast<uint64_t>(milliseconds) * 1000, RateFactor(mf, 65536), 65536000000ULL));
    // A time at or past the last frame is refused before the reader is moved.
    if (frame >= mf->mfFrameCount) {
        return -1;
    }
    if (mf->sourceReader->SetCurrentPosition(static_cast<int64_t>(milliseconds) * 10000) < 0) {
        return -1;
    }
    ResetToFrame(movie, static_cast<int>(frame));
    DecodeTarget(movie, 0);
    return 0;
}

int SeekPlatformMovieFrame(MovieHandle *movie, int frame) {
    PlatformMovie *mf = movie->platform;
    if (GraphMovie(movie)) {
        if (movie->mediaSeeking == nullptr) {
            return -1;
        }
        // In the graph branch, a frame becomes a media time through the average frame time
        // measured at open.
        int64_t current = movie->frameTimeHns * frame;
        movie->mediaSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        return 0;
    }
    if (mf == nullptr || frame < 0 || frame >= mf->mfFrameCount) {
        return -1;
    }
    // For example, frame 45 at 30/1 fps is 45 * 1 * 10,000,000 / 30 = 15,000,000 hns. This path
    // does not decode. The caller decodes, or the next update does.
    const int64_t position = static_cast<int64_t>(frame) * mf->fpsDenominator * 10000000 / mf->fpsNumerator;
    if (mf->sourceReader->SetCurrentPosition(position) < 0) {
        return -1;
    }
    ResetToFrame(movie, frame);
    return 0;
}

int SetPlatformMovieRate(MovieHandle *movie, double rate) {
    PlatformMovie *mf = movie->platform;
    if (GraphMovie(movie)) {
        if (movie->mediaSeeking == nullptr) {
            return -1;
        }
        movie->mediaSeeking->SetRate(rate);
        return 0;
    }
    if (mf == nullptr) {
        return -1;
    }
    // The rate scales the frame clock in UpdatePlatformMovieFrame. The sound follows through its
    // playback frequency: for example, a base of 44,100 at rate 1.5 becomes 66,150.
    mf->mfRate = rate;
    if (mf->mfAudioHandle != -1) {
        MovieSoundSetFrequency(static_cast<int>(mf->mfAudioBaseFrequency * rate), mf->mfAudioHandle);
    }
    return 0;
}

int GetPlatformMovieState(MovieHandle *movie) {
    if (GraphMovie(movie)) {
        if (movie->mediaSeeking == nullptr || movie->mediaControl == nullptr) {
            return -1;
        }
        FilterState state = State_Stopped;
        // Waits up to 1000 for the graph's state. A movie that does not loop, has reached its end
        // and whose graph reports stopped is marked stopped.
        if (Succeeded(movie->mediaControl->GetState(1000, &state))) {
            int64_t current = 0;
            movie->mediaSeeking->GetCurrentPosition(&current);
            if ((movie->playType & 2) == 0 && current >= movie->durationHns && state == State_Stopped) {
                movie->playing = 0;
                movie->stopped = 1;
            }
        }
        return movie->playing;
    }
    return movie->platform != nullptr ? movie->playing : -1;
}

int SetPlatformMovieVolume(MovieHandle *movie, int volume) {
    PlatformMovie *mf = movie->platform;
    if (GraphMovie(movie)) {
        if (movie->basicAudio == nullptr) {
            return -1;
        }
        // The 0..10000 volume maps to -10000..0 on the graph's audio, with 0 as full volume. For
        // example, 7000 becomes -3000.
        movie->basicAudio->put_Volume(std::clamp(volume, 0, 10000) - 10000);
        return 0;
    }
    if (mf == nullptr) {
        return -1;
    }
    MovieSoundSetVolumeLevel(std::clamp(volume, 0, 10000), mf->mfAudioHandle);
    return 0;
}

int GetPlatformMoviePositionMs(MovieHandle *movie) {
    PlatformMovie *mf = movie->platform;
    if (GraphMovie(movie)) {
        int64_t current = 0;
        if (movie->mediaSeeking == nullptr || Failed(movie->mediaSeeking->GetCurrentPosition(&current))) {
            return -1;
        }
        return static_cast<int>(static_cast<double>(current) / 10000.0);
    }
    if (mf == nullptr) {
        return -1;
    }
    // The frame is brought up to date first, so the position reflects the clock. It is reported as
    // the target frame's start: frame 45 at 30/1 fps is 1500 ms.
    UpdateMovieFrame(movie->header.handle);
    return static_cast<int>(static_cast<int64_t>(mf->targetFrame) * mf->fpsDenominator * 1000 / mf->fpsNumerator);
}

int GetPlatformFrameTimeUs(MovieHandle *movie) {
    // frameTimeHns / 10 turns 100 ns units into microseconds. For example, 333,333 becomes 33,333
    // us.
    return movie->platform != nullptr || GraphMovie(movie) ? static_cast<int>(movie->frameTimeHns / 10) : -1;
}

int GetPlatformFrameCount(MovieHandle *movie) {
    if (GraphMovie(movie)) {
        return movie->platformFrameCount;
    }
    return movie->platform != nullptr ? movie->platform->mfFrameCount : -1;
}

int UpdatePlatformMovieFrame(MovieHandle *movie) {
    PlatformMovie *mf = movie->platform;
    if (GraphMovie(movie)) {
        UpdateGraphMovieFrame(movie);
        return 0;
    }
    if (mf == nullptr) {
        return 0;
    }
    if (!movie->stopped) {
        const int64_t now = GetMicrosecondCount();
        // Real time since the last update is scaled by the rate and added to the movie time. The
        // frame is then derived from that time, as in SeekPlatformMovieMs.
        mf->mfMovieTimeUs += ScaleMovieTime(now - mf->mfLastClockUs, mf->mfRate);
        mf->mfLastClockUs = now;
        int64_t frame = static_cast<int64_t>(static_cast<uint32_t>(MulDiv128(
            static_cast<uint64_t>(std::max<int64_t>(mf->mfMovieTimeUs, 0)), RateFactor(mf, 65536), 65536000000ULL)));
        const bool loop = (movie->playType & 2) != 0;
        if (frame >= mf->mfFrameCount) {
            // Past the end, a looping movie wraps by the frame count, and any other movie holds
            // its last frame.
            frame = loop ? frame % mf->mfFrameCount : mf->mfFrameCount - 1;
        }
        if (frame != mf->targetFrame) {
            movie->newFrame = 1;
            // Going backwards needs a reader seek, because frames are only read forward. Going
            // forwards reads on through AdvanceMediaFoundationFrames.
            if (frame < mf->targetFrame) {
                SeekPlatformMovieFrame(movie, static_cast<int>(frame));
                DecodeTarget(movie, 0);
            } else {
                int64_t steps = frame - mf->targetFrame;
                if (steps == 2) {
                    // Two frames due at once: step one unless the change is late.
                    const int64_t q =
                        (movie->lastFrameChangeUs + movie->frameTimeHns / 100 - now) / (movie->frameTimeHns / 10);
                    if (q < 2) {
                        steps = 1;
                    }
                }
                AdvanceMediaFoundationFrames(movie, static_cast<int>(steps));
            }
            movie->lastFrameChangeUs = now;
        } else if (frame >= mf->mfFrameCount - 1 && !loop &&
                   (mf->mfAudioHandle == -1 || MovieSoundIsPlaying(mf->mfAudioHandle) != 1)) {
            movie->playing = 0;
            movie->stopped = 1;
        }
    }
    // A stopped movie still gets its picture made, including the graphs in hardware, so the frame
    // image is valid after a seek while stopped.
    if (movie->stopped && (!mf->rgbReady || (Hardware() && !mf->yuvGraphsReady))) {
        DecodeTarget(movie, 0);
    }
    // The callback runs on every update of this player, whether or not the frame changed.
    if (movie->frameCallback != nullptr) {
        movie->frameCallback(movie, movie->callbackUserValue);
        movie->callbackRan = 1;
    }
    return 0;
}

int ShutdownMediaFoundation() {
    // Shutdown happens at most once per startup, because the flag is cleared first.
    if (MediaFoundationStarted != 0) {
        MediaFoundationStarted = 0;
        if (mfPlatform.shutdown != nullptr) {
            mfPlatform.shutdown();
        } else {
            MFShutdown(); // started by the sound path
        }
    }
    return 0;
}
