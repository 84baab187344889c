/*
 * Builds in-memory WAVE file images around PCM data and reads whole files or streams into single
 * MemAlloc blocks, refusing any length of 4 GiB or more. The loaders and the image builder return
 * 0 with their outputs set, or -1 with them untouched.
 */
#include "rezov/sound/wave_image.h"

#include <cstring>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"

namespace {

// Lengths at or above this do not fit the 32-bit size counts.
constexpr int64_t kFourGiB = int64_t{1} << 32;

// Writes a little-endian 32-bit value.
void Put32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

} // namespace

int CreateTempWaveImage(void **image, int64_t *imageSize, const WAVEFORMATEX *format, const void *pcm,
                        int64_t pcmSize) {
    // The RIFF size field holds pcmSize + 38, so pcmSize is capped to keep that value within 32
    // bits.
    if (pcmSize < 0 || pcmSize > 0xFFFFFFFFll - 38) {
        return -1;
    }
    auto *block = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(pcmSize) + 46, __FILE__, __LINE__));
    if (block == nullptr) {
        WriteLogUtf16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
        return -1;
    }
    // Layout: RIFF and its size at 0, WAVE and "fmt " at 8, the fmt size 18 at 16, the 18 format
    // bytes at 20, "data" and its size at 38 and 42, and the PCM at 46. 1000 PCM bytes give a
    // 1046-byte image with a RIFF size of 1038.
    std::memcpy(block, "RIFF", 4);
    Put32(block + 4, static_cast<uint32_t>(pcmSize + 38));
    std::memcpy(block + 8, "WAVEfmt ", 8);
    Put32(block + 16, 18);
    std::memcpy(block + 20, format, 18);
    std::memcpy(block + 38, "data", 4);
    Put32(block + 42, static_cast<uint32_t>(pcmSize));
    if (pcmSize > 0) {
        std::memcpy(block + 46, pcm, static_cast<size_t>(pcmSize));
    }
    *image = block;
    *imageSize = pcmSize + 46;
    return 0;
}

int LoadFileToMemory(const char16_t *path, void **data, int64_t *size, int report) {
    const StreamHandle stream = StreamOpen(path, 0);
    if (stream == 0) {
        if (report != 0) {
            PrintLogWide(u"File Open Error : %s", path);
        }
        return -1;
    }
    // The length comes from seeking to the end; the stream is rewound before reading.
    StreamSeek(stream, 0, kSeekEnd);
    const int64_t length = StreamTell(stream);
    StreamSeek(stream, 0, kSeekStart);
    if (length < 0 || length >= kFourGiB) {
        // Sizes are 32-bit counts: such a file cannot be held.
        if (report != 0) {
            PrintLogWide(u"File Load : Memory Alloc Error : %s", path);
        }
        StreamClose(stream);
        return -1;
    }
    // At least one byte is allocated, so an empty file still yields a block, with size 0.
    void *block = MemAlloc(static_cast<size_t>(length > 0 ? length : 1), __FILE__, __LINE__);
    if (block == nullptr) {
        // Allocation failures are logged even when report is 0.
        PrintLogWide(u"File Load : Memory Alloc Error : %s", path);
        StreamClose(stream);
        return -1;
    }
    const int64_t got = length > 0 ? StreamRead(block, 1, static_cast<size_t>(length), stream) : 0;
    StreamClose(stream);
    if (got != length) {
        MemFree(block);
        if (report != 0) {
            PrintLogWide(u"File Open Error : %s", path);
        }
        return -1;
    }
    *data = block;
    *size = length;
    return 0;
}

// Works like LoadFileToMemory but through a caller's stream table. The stream is left open,
// positioned after what was read, and a short read fails without a log line.
int LoadStreamToMemory(const StreamAccessFunctions *functions, uintptr_t data, void **out, int64_t *size) {
    functions->seek(data, 0, kSeekEnd);
    const int64_t length = functions->tell(data);
    functions->seek(data, 0, kSeekStart);
    if (length < 0 || length >= kFourGiB) {
        PrintLogUtf16(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
        return -1;
    }
    void *block = MemAlloc(static_cast<size_t>(length > 0 ? length : 1), __FILE__, __LINE__);
    if (block == nullptr) {
        PrintLogUtf16(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
        return -1;
    }
    const int64_t got = length > 0 ? functions->read(block, 1, static_cast<size_t>(length), data) : 0;
    if (got != length) {
        MemFree(block);
        return -1;
    }
    *out = block;
    *size = length;
    return 0;
}

int EndSoundCapture() {
    // No capture is ever started.
    return -1;
}
