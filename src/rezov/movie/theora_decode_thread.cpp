// The Theora decode thread, its stock of decoded frames, and the frame output
// as an XRGB image or as Y and UV graphs.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/movie/theora_decoder.h"
#include "rezov/movie/theora_library.h"

namespace {

void Lock(TheoraDecoder *decoder) {
    CRITICALSECTION_LOCK(&decoder->lock);
}

void Unlock(TheoraDecoder *decoder) {
    UnlockCriticalSection(&decoder->lock);
}

// Notes that the owner is to be told of a changed state, stock or end flag.
// The call itself is made once the lock is released (FlushOwnerCall), so
// that the woken owner finds the lock free; the decoder outlives it, as the
// owner frees it only after the thread has ended.
void TellOwner(TheoraDecoder *decoder) {
    decoder->ownerCallPending = 1;
}

// Without the lock held.
void FlushOwnerCall(TheoraDecoder *decoder) {
    if (decoder->ownerCallPending) {
        decoder->ownerCallPending = 0;
        CallTheoraWake(&decoder->ownerWake);
    }
}

void SetThreadState(TheoraDecoder *decoder, int32_t state) {
    if (decoder->threadState != state) {
        decoder->threadState = state;
        TellOwner(decoder);
    }
}

// Sleeps until done() holds, telling the owner first what it has to hear.
// The lock is held around the call.
template <typename Done> void WaitOnOwner(TheoraDecoder *decoder, Done done) {
    WaitTheoraDecoder(decoder, &decoder->threadWake, done, [decoder] { FlushOwnerCall(decoder); });
}

// Sleeps until the owner asks for something: a hold, a seek or the end, or
// whatever else more() names.
template <typename More> void WaitForOwnerRequest(TheoraDecoder *decoder, More more) {
    WaitOnOwner(decoder, [decoder, &more] {
        return decoder->quitRequest || decoder->holdRequest || decoder->seekPending || more();
    });
}

void TheoraDecodeThread(ThreadRecord *, void *data) {
    auto *decoder = static_cast<TheoraDecoder *>(data);
    while (TheoraDecodeStep(decoder) != 2) {
    }
}

// Puts the decoder back at the start of the source with nothing buffered.
void RewindSource(TheoraDecoder *decoder, int32_t byteOffset) {
    ogg_sync_reset(&decoder->oggSync);
    ogg_stream_reset(&decoder->oggStream);
    decoder->source.seek(decoder->sourceData, byteOffset, kSeekStart);
}

// Repositions the decoder so that its present picture is seekTarget.
int Reposition(TheoraDecoder *decoder) {
    SetThreadState(decoder, kTheoraThreadSeeking);
    const int32_t target = decoder->seekTarget;
    Unlock(decoder);

    int i = 0;
    while (i < decoder->pageCount &&
           static_cast<int64_t>(decoder->pageTable[i].firstDataFrame) + decoder->pageTable[i].frameCount <= target) {
        i++;
    }
    if (i == decoder->pageCount) {
        return -1;
    }
    int j = i > 0 ? i - 1 : 0;
    while (j > 0 && decoder->pageTable[j].restartMark == 0) {
        j--;
    }
    const int r = j > 0 ? j - 1 : 0;
    RewindSource(decoder, decoder->pageTable[r].byteOffset);
    int32_t start = decoder->pageTable[r].firstDataFrame;
    if (r != 0) {
        while (ogg_sync_pageout(&decoder->oggSync, &decoder->oggPage) <= 0) {
            if (ReadTheoraData(decoder) == 0) {
                break;
            }
        }
        if (ogg_page_continued(&decoder->oggPage)) {
            start += 1;
        }
        ogg_stream_pagein(&decoder->oggStream, &decoder->oggPage);
    }
    decoder->decodePosition = start;
    DecodeTheoraPackets(decoder, target - start + 1);

    Lock(decoder);
    for (int e = 0; e < decoder->stockSize; e++) {
        decoder->stock[e].used = 0;
    }
    decoder->decodePosition = decoder->seekTarget;
    decoder->seekPending = 0;
    decoder->endOfData = 0;
    TellOwner(decoder);
    Unlock(decoder);
    return 0;
}

// Frees entries that the current frame has left behind and that no wrap
// will reach.
void KeepStockUpToDate(TheoraDecoder *decoder) {
    const int64_t c = decoder->currentDataFrame;
    const int64_t s = decoder->stockSize;
    const int64_t d = decoder->dataFrameCount;
    const int64_t p = decoder->decodePosition;
    for (int i = 0; i < decoder->stockSize; i++) {
        TheoraStockEntry &e = decoder->stock[i];
        if (!e.used) {
            continue;
        }
        if (e.dataFrame < c) {
            if (!(c + s >= d && e.dataFrame <= c + s - d)) {
                e.used = 0;
            }
        } else if (e.dataFrame > p && e.dataFrame > c + s) {
            e.used = 0;
        }
    }
}

// A buffer of the wanted size, reusing the entry's own when its sizes match.
bool FitPlane(uint8_t **plane, int32_t *width, int32_t *height, int32_t *pitch, int newWidth, int newHeight,
              int newPitch) {
    if (*plane != nullptr && *width == newWidth && *height == newHeight && *pitch == newPitch) {
        return true;
    }
    DXFREE(*plane);
    *plane = nullptr;
    *width = newWidth;
    *height = newHeight;
    *pitch = newPitch;
    *plane = static_cast<uint8_t *>(DXALLOC(static_cast<size_t>(newPitch) * static_cast<size_t>(newHeight)));
    return *plane != nullptr;
}

// Writes count U,V pairs interleaved, U first.
void InterleaveChromaRow(const uint8_t *u, const uint8_t *v, uint8_t *out, int count) {
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x * 2), _mm_unpacklo_epi8(us, vs));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x * 2 + 16), _mm_unpackhi_epi8(us, vs));
    }
    for (; x < count; x++) {
        out[x * 2] = u[x];
        out[x * 2 + 1] = v[x];
    }
}

// Copies the decoder's present picture, cropped to the stream's picture
// rectangle, into the entry. false when the decoder has no picture or the
// entry's buffers cannot be had (the entry then stays unused).
bool StorePicture(TheoraDecoder *decoder, TheoraStockEntry *entry) {
    yuv_buffer yuv{};
    if (Theora().theora_decode_YUVout(&decoder->theoraState, &yuv) != 0 || yuv.y == nullptr || yuv.u == nullptr ||
        yuv.v == nullptr || yuv.y_width <= 0 || yuv.uv_width <= 0) {
        return false;
    }
    const theora_info &info = decoder->info;
    // Chroma subsampling from the plane sizes: 1 halves that direction.
    const int xShift = yuv.uv_width < yuv.y_width ? 1 : 0;
    const int yShift = yuv.uv_height < yuv.y_height ? 1 : 0;
    int cropX = static_cast<int>(info.offset_x), cropY = static_cast<int>(info.offset_y);
    int width = static_cast<int>(info.frame_width), height = static_cast<int>(info.frame_height);
    if (cropX + width > yuv.y_width || cropY + height > yuv.y_height) {
        cropX = cropY = 0;
        width = std::min(width, yuv.y_width);
        height = std::min(height, yuv.y_height);
    }
    const int chromaX = cropX >> xShift, chromaY = cropY >> yShift;
    const int chromaWidth = std::min(((cropX + width + xShift) >> xShift) - chromaX, yuv.uv_width - chromaX);
    const int chromaHeight = std::min(((cropY + height + yShift) >> yShift) - chromaY, yuv.uv_height - chromaY);

    if (!FitPlane(&entry->yPlane, &entry->yWidth, &entry->yHeight, &entry->yPitch, width, height, width) ||
        !FitPlane(&entry->uvPlane, &entry->uvWidth, &entry->uvHeight, &entry->uvPitch, chromaWidth, chromaHeight,
                  chromaWidth * 2)) {
        return false;
    }
    // Row by row, so that a negative stride (a bottom-up buffer) reads the
    // right rows.
    for (int y = 0; y < height; y++) {
        const uint8_t *row = yuv.y + static_cast<ptrdiff_t>(cropY + y) * yuv.y_stride + cropX;
        std::memcpy(entry->yPlane + static_cast<ptrdiff_t>(y) * entry->yPitch, row, static_cast<size_t>(width));
    }
    for (int y = 0; y < chromaHeight; y++) {
        const ptrdiff_t offset = static_cast<ptrdiff_t>(chromaY + y) * yuv.uv_stride + chromaX;
        InterleaveChromaRow(yuv.u + offset, yuv.v + offset, entry->uvPlane + static_cast<ptrdiff_t>(y) * entry->uvPitch,
                            chromaWidth);
    }
    return true;
}

// Decodes the frames the stock is missing, one entry per step. true when
// the stock is full and holds the current frame (the thread is idle).
bool FillStock(TheoraDecoder *decoder) {
    KeepStockUpToDate(decoder);
    const int32_t c = decoder->currentDataFrame;
    const int32_t p = decoder->decodePosition;
    bool full = true, holdsC = false, holdsP = false;
    TheoraStockEntry *free = nullptr;
    for (int i = 0; i < decoder->stockSize; i++) {
        TheoraStockEntry &e = decoder->stock[i];
        if (!e.used) {
            full = false;
            if (free == nullptr) {
                free = &e;
            }
            continue;
        }
        holdsC |= e.dataFrame == c;
        holdsP |= e.dataFrame == p;
    }
    if (full) {
        if (!holdsC) {
            for (int i = 0; i < decoder->stockSize; i++) {
                decoder->stock[i].used = 0;
            }
            return false;
        }
        SetThreadState(decoder, kTheoraThreadIdle);
        return true;
    }
    SetThreadState(decoder, kTheoraThreadDecoding);
    int n;
    if (!holdsP && c <= p) {
        n = 0;
    } else if (!holdsC && c > p) {
        n = c - p;
    } else {
        n = 1;
    }
    const int64_t frames = decoder->dataFrameCount;
    if (n > 0 && p + static_cast<int64_t>(n) < frames) {
        Unlock(decoder);
        const int result = DecodeTheoraPackets(decoder, n);
        Lock(decoder);
        if (result == -1) {
            decoder->endOfData = 1;
            TellOwner(decoder);
            return false;
        }
    } else if (n > 0) {
        // Wrap to the start: decode packets 0..m so that the present picture
        // is data frame m, labelled m.
        Unlock(decoder);
        const int m = static_cast<int>(p + n - frames);
        RewindSource(decoder, decoder->pageTable[0].byteOffset);
        decoder->decodePosition = 0;
        const int result = DecodeTheoraPackets(decoder, m + 1);
        Lock(decoder);
        if (result == -1) {
            decoder->endOfData = 1;
            TellOwner(decoder);
            return false;
        }
        decoder->decodePosition = m;
    }
    Unlock(decoder);
    const bool stored = StorePicture(decoder, free);
    if (!stored) {
        SleepMs(1); // no picture or no buffers: the step is tried again shortly
    }
    Lock(decoder);
    if (stored) {
        free->used = 1;
        free->dataFrame = decoder->decodePosition;
        TellOwner(decoder);
    }
    return false;
}

TheoraStockEntry *FindStockEntry(TheoraDecoder *decoder, int32_t dataFrame) {
    for (int i = 0; i < decoder->stockSize; i++) {
        if (decoder->stock[i].used && decoder->stock[i].dataFrame == dataFrame) {
            return &decoder->stock[i];
        }
    }
    return nullptr;
}

} // namespace

int StartTheoraDecodeThread(TheoraDecoder *decoder) {
    decoder->holdRequest = 1;
    decoder->threadState = kTheoraThreadIdle;
    if (StartThread(&decoder->thread, TheoraDecodeThread, decoder) == -1) {
        WriteLogUtf8("Theora ムービーデコード用スレッドの作成に失敗しました\n");
        return -1;
    }
    decoder->threadStarted = 1;
    while (!ResumeThreadRecord(&decoder->thread)) {
        SleepMs(0);
    }
    return 0;
}

void WakeTheoraDecodeThread(TheoraDecoder *decoder) {
    CallTheoraWake(&decoder->threadWake);
}

uint64_t TheoraWakeGeneration(TheoraWakeEvent *event) {
    std::lock_guard guard(event->mutex);
    return event->generation;
}

void CallTheoraWake(TheoraWakeEvent *event) {
    {
        std::lock_guard guard(event->mutex);
        event->generation++;
    }
    event->called.notify_all();
}

void SleepPastTheoraWake(TheoraWakeEvent *event, uint64_t seen) {
    std::unique_lock guard(event->mutex);
    event->called.wait(guard, [event, seen] { return event->generation != seen; });
}

int TheoraDecodeStep(TheoraDecoder *decoder) {
    Lock(decoder);
    if (decoder->quitRequest) {
        // Told under the lock: once it is released the owner may free the decoder.
        decoder->threadState = kTheoraThreadEnded;
        CallTheoraWake(&decoder->ownerWake);
        Unlock(decoder);
        return 2;
    }
    if (decoder->holdRequest) {
        SetThreadState(decoder, kTheoraThreadHolding);
        WaitOnOwner(decoder, [decoder] { return !decoder->holdRequest || decoder->quitRequest; });
    } else if (decoder->seekPending) {
        const int result = Reposition(decoder);
        FlushOwnerCall(decoder);
        return result;
    } else if (!decoder->decodingEnabled) {
        WaitForOwnerRequest(decoder, [decoder] { return decoder->decodingEnabled != 0; });
    } else if (decoder->endOfData) {
        // Nothing more can be read until a seek repositions the decoder.
        WaitForOwnerRequest(decoder, [] { return false; });
    } else if (FillStock(decoder)) {
        // Full and holding the current frame: nothing to do until the owner
        // moves the frame.
        const int32_t shown = decoder->currentDataFrame;
        WaitForOwnerRequest(decoder, [decoder, shown] { return decoder->currentDataFrame != shown; });
    }
    Unlock(decoder);
    FlushOwnerCall(decoder);
    return 0;
}

int UpdateTheoraFrameImage(TheoraDecoder *decoder, int wantRgb, int wantYuvGraphs, int wantSurface, int async) {
    const bool surfaceWork = wantSurface && !decoder->surfaceReady && decoder->surfacePresent;
    const bool graphWork = wantYuvGraphs && !decoder->yuvGraphsReady && !decoder->cpuConversionOnly;
    const bool rgbWork = wantRgb && !decoder->rgbReady;
    if (!surfaceWork && !graphWork && !rgbWork) {
        return 0;
    }
    TheoraStockEntry *entry = nullptr;
    Lock(decoder);
    WaitTheoraDecoder(
        decoder, &decoder->ownerWake,
        [decoder, &entry] {
            if (decoder->threadState == kTheoraThreadEnded) {
                return true;
            }
            // A seek the thread has not taken up yet counts as seeking: until then
            // the stock still holds the frames of before the seek.
            if (decoder->threadState == kTheoraThreadSeeking || decoder->seekPending) {
                return false;
            }
            entry = FindStockEntry(decoder, decoder->currentDataFrame);
            return entry != nullptr || decoder->endOfData != 0;
        },
        [] {});
    Unlock(decoder);
    if (entry == nullptr) {
        return 0;
    }
    // The thread frees no entry at or after the current frame that it has decoded.
    if (surfaceWork) {
        CopyTheoraFrameToSurface(decoder, entry, async);
    }
    if (graphWork && GetShaderModelLevel() >= 200) {
        TransferYuvPlanesToGraphs(entry->yPlane, entry->yWidth, entry->yHeight, entry->yPitch, entry->uvPlane,
                                  entry->uvWidth, entry->uvHeight, entry->uvPitch, &decoder->lumaGraph,
                                  &decoder->chromaGraph);
        decoder->yuvGraphsReady = 1;
    }
    if (rgbWork) {
        ConvertYuv420ToXrgb(entry->yPlane, entry->yWidth, entry->yHeight, entry->yPitch, entry->uvPlane, entry->uvWidth,
                            entry->uvHeight, entry->uvPitch, &decoder->rgbImage);
        decoder->rgbReady = 1;
    }
    return 1;
}

BaseImage *GetTheoraFrameImage(TheoraDecoder *decoder) {
    if (!decoder->rgbReady) {
        UpdateTheoraFrameImage(decoder, 1, 0, 0, 0);
    }
    return &decoder->rgbImage;
}

DxHandleValue GetTheoraLumaGraph(TheoraDecoder *decoder) {
    return decoder->lumaGraph;
}

DxHandleValue GetTheoraChromaGraph(TheoraDecoder *decoder) {
    return decoder->chromaGraph;
}

namespace {

void MakePlaneGraph(DxHandleValue *graph, int channels, int width, int height) {
    if (*graph != -1) {
        return;
    }
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    SetGraphCreateParams(&params, 32, 0, 0);
    params.channelCount = channels;
    params.channelBits = 8;
    *graph = CreateGraphWithParams(params, width, height, 0, 0);
    if (*graph != -1) {
        SetHandleLostFlag(*graph, graph);
    }
}

void TransferPlane(DxHandleValue graph, int channels, const uint8_t *plane, int width, int height, int pitch) {
    BaseImage image{};
    SetColorFormatFromMasks(&image.format, 0, 0, 0, 0, 0, channels, 8, 0);
    image.width = width;
    image.height = height;
    image.pitch = pitch;
    image.pixels = const_cast<uint8_t *>(plane);
    const TransferRect rect = {0, 0, width, height};
    TransferImageToGraph(&rect, 0, 0, graph, &image, nullptr, 0, 0);
}

} // namespace

int TransferYuvPlanesToGraphs(const uint8_t *yPlane, int yWidth, int yHeight, int yPitch, const uint8_t *uvPlane,
                              int uvWidth, int uvHeight, int uvPitch, DxHandleValue *lumaGraph,
                              DxHandleValue *chromaGraph) {
    MakePlaneGraph(lumaGraph, 1, yWidth, yHeight);
    MakePlaneGraph(chromaGraph, 2, uvWidth, uvHeight);
    TransferPlane(*lumaGraph, 1, yPlane, yWidth, yHeight, yPitch);
    TransferPlane(*chromaGraph, 2, uvPlane, uvWidth, uvHeight, uvPitch);
    return 0;
}
