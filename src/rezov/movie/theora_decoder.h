// Movies (rezov/movie): "Movie" handles and their players. Ogg Theora movies
// are decoded here with libtheora and libogg on a decode thread per movie;
// the media filter framework is an area of its own (rezov/media). This area
// may call rezov/base, rezov/file, rezov/image, rezov/graphics and
// rezov/media; a movie's sound goes through the media area's sound table,
// which the sound layer fills.
//
// This header holds the Theora decoder: the whole-file scan into page, key
// frame and time tables, positioning by time, the decode thread with its
// stock of decoded frames, and the frame output as an XRGB image, as Y and
// UV graphs, or into a device surface.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <ogg/ogg.h>
#include <theora/theora.h>

#include "rezov/base/critical_section.h"
#include "rezov/base/handle.h"
#include "rezov/base/thread.h"
#include "rezov/file/stream_table.h"
#include "rezov/image/base_image.h"

// Decode thread states.
enum TheoraThreadState : int32_t {
    kTheoraThreadIdle = 0,     // the stock is full and holds the current frame
    kTheoraThreadDecoding = 1, // decoding ahead
    kTheoraThreadSeeking = 2,  // repositioning the decoder
    kTheoraThreadEnded = 3,    // left its loop after a quit request
    kTheoraThreadHolding = 4,  // standing still on the owner's request
};

struct TheoraPageEntry {
    int32_t byteOffset;     // file offset of the page
    int32_t firstDataFrame; // data frame of the first packet completed after the page was read
    int32_t restartMark;    // decoding may restart here (the scan never sets it)
    int32_t frameCount;     // packets counted while this was the newest page
};

// One decoded frame of the stock: the picture's Y plane and its U,V pairs
// interleaved (U first), both cropped to the picture.
struct TheoraStockEntry {
    int32_t used;
    int32_t dataFrame;
    uint8_t *yPlane;
    uint8_t *uvPlane;
    int32_t yWidth, yHeight, yPitch;
    int32_t uvWidth, uvHeight, uvPitch;
};

// Frame rates of a movie are held within these bounds (a frame lasts at most
// 1000 s and at least 1 ms), so lengths and positions in ms stay meaningful.
constexpr double kMinTheoraFps = 0.001;
constexpr double kMaxTheoraFps = 1000.0;

struct TheoraInfo {
    double fps;            // clamped to kMinTheoraFps..kMaxTheoraFps
    int32_t frameCount;    // time frames
    int32_t width, height; // the picture size
};

constexpr int kTheoraStockSize = 20;
// Tables grow by this many entries at a time.
constexpr int kTheoraTableStep = 1000;
// How far a granule time may run ahead of the packets read before the file
// is taken as damaged.
constexpr int64_t kTheoraMaxTimeLead = 1 << 20;

// A wake-up call counted in generations and slept on outside the decoder's
// lock: a waiter notes the generation before it checks its condition under
// the lock and sleeps only while the generation stays the same, so no call
// made after the check is missed. The caller usually calls after releasing
// the lock, so that the woken thread finds it free.
struct TheoraWakeEvent {
    std::mutex mutex;
    std::condition_variable called;
    uint64_t generation = 0;
};

struct TheoraDecoder {
    TracedCriticalSection lock;
    // Hand-offs between the owner and the decode thread: the thread sleeps on
    // threadWake until the owner asks for something (a new current frame, a
    // hold, a seek, the end), the owner on ownerWake until the thread changes
    // its state or stores a frame.
    TheoraWakeEvent threadWake;
    TheoraWakeEvent ownerWake;
    int32_t ownerCallPending; // decode thread only: ownerWake is to be called
    int32_t threadState;
    int32_t holdRequest;
    int32_t quitRequest;
    int32_t seekPending;
    int32_t decodingEnabled;
    int32_t seekTarget;
    int32_t endOfData;
    int32_t threadStarted;
    ThreadRecord thread;
    StreamAccessFunctions source;
    uintptr_t sourceData;
    ogg_sync_state oggSync;
    ogg_page oggPage;
    ogg_stream_state oggStream;
    ogg_packet oggPacket;
    theora_info info;
    theora_comment comment;
    theora_state theoraState;
    int32_t theoraStateReady;
    int32_t serialNumber;
    double secondsPerFrame;
    TheoraPageEntry *pageTable;
    int32_t pageCount, pageCapacity;
    int32_t *timeTable;
    int32_t timeCapacity;
    uint8_t *keyTable;
    int64_t keyCapacity;
    int64_t dataFrameCount;
    int32_t timeFrameCount;
    int32_t currentTimeFrame;
    int32_t currentDataFrame;
    int32_t decodePosition;
    int32_t headerCount;
    TheoraStockEntry *stock;
    int32_t stockSize;
    BaseImage rgbImage;
    int32_t rgbReady;
    int32_t surfacePresent, surfaceLost;
    uint32_t surfaceFormat;
    int32_t surfaceReady;
    int32_t cpuConversionOnly;
    DxHandleValue lumaGraph, chromaGraph;
    int32_t yuvGraphsReady;
    void *surface;
    int32_t surfaceWidth, surfaceHeight; // the size the surface was made with
};

// A decoder over the stream (which stays open and belongs to the caller), or
// null when the data is not an Ogg file with a playable Theora stream.
TheoraDecoder *OpenTheoraDecoder(const StreamAccessFunctions *functions, uintptr_t stream, int cpuConversionOnly,
                                 int async);
int CloseTheoraDecoder(TheoraDecoder *decoder);

int ReadTheoraData(TheoraDecoder *decoder);
int ReadTheoraHeaders(TheoraDecoder *decoder);
int SeekTheoraTimeFrame(TheoraDecoder *decoder, int timeFrame);
int SeekTheoraTimeUs(TheoraDecoder *decoder, int64_t microseconds);
int AdvanceTheoraFrames(TheoraDecoder *decoder, int count);
// The key position before the last key frame among keys[position .. position +
// count - 1] (entries past limit are not read), or -1 with fewer than two.
int ChooseTheoraSkipThreshold(const uint8_t *keys, int64_t limit, int position, int count);
// Decode thread only: -1 at the end of the source, else 1 when the last
// packet was a key frame and 0 when not.
int DecodeTheoraPackets(TheoraDecoder *decoder, int count);
int GetTheoraInfo(TheoraDecoder *decoder, TheoraInfo *info);
int GetTheoraTimeFrame(TheoraDecoder *decoder);

// The decode thread and the frame output.
int StartTheoraDecodeThread(TheoraDecoder *decoder);
// Wakes the decode thread to look at the hand-shake fields again. The
// decoder's operations call it after changing them; code that writes the
// fields itself calls it too.
void WakeTheoraDecodeThread(TheoraDecoder *decoder);

uint64_t TheoraWakeGeneration(TheoraWakeEvent *event);
void CallTheoraWake(TheoraWakeEvent *event);
// Sleeps until the event's generation differs from seen.
void SleepPastTheoraWake(TheoraWakeEvent *event, uint64_t seen);

// Waits until done() holds, checked under the decoder's lock, which the
// caller holds once (not re-entered) and holds again on return. Before each
// sleep the lock is released and beforeSleep() runs (to wake the other side).
template <typename Done, typename BeforeSleep>
void WaitTheoraDecoder(TheoraDecoder *decoder, TheoraWakeEvent *wake, Done done, BeforeSleep beforeSleep) {
    for (;;) {
        const uint64_t seen = TheoraWakeGeneration(wake);
        if (done()) {
            return;
        }
        UnlockCriticalSection(&decoder->lock);
        beforeSleep();
        SleepPastTheoraWake(wake, seen);
        CRITICALSECTION_LOCK(&decoder->lock);
    }
}

// One step of the decode thread: 0, 2 once ended, -1 when a repositioning is
// impossible (the step is repeated).
int TheoraDecodeStep(TheoraDecoder *decoder);
// Makes the asked outputs of the current frame: 1 when it produced output.
int UpdateTheoraFrameImage(TheoraDecoder *decoder, int wantRgb, int wantYuvGraphs, int wantSurface, int async);
BaseImage *GetTheoraFrameImage(TheoraDecoder *decoder);
DxHandleValue GetTheoraLumaGraph(TheoraDecoder *decoder);
DxHandleValue GetTheoraChromaGraph(TheoraDecoder *decoder);
// The device surface output (Direct3D 9 only): the graphics back end makes a
// video surface for the movie, the frame is written into it in its format,
// and the back end copies it into the movie's graph.
// The surface while it is usable on Direct3D 9; null on the other back ends,
// in software mode, and while it is missing or lost.
void *GetTheoraDeviceSurface(TheoraDecoder *decoder);
// Has the back end make a width x height surface for a 4:2:0 movie when none
// is present (a lost one is released first). 0 when a usable surface is
// present, -1 when the back end makes none.
int AttachTheoraDeviceSurface(TheoraDecoder *decoder, int width, int height);
int FlagTheoraSurfaceLost(TheoraDecoder *decoder);
// From a loader thread (async) the release runs on the main thread.
int ReleaseTheoraDeviceSurface(TheoraDecoder *decoder, int async);
// Writes the entry's planes into the surface in its format ("YV12", "YUY2"
// or "UYVY"): 1 when written (surfaceReady := 1), else 0 (a frame whose
// chroma is not half its size both ways, or larger than the surface, is not
// written). A lost surface is released instead and is never written.
int CopyTheoraFrameToSurface(TheoraDecoder *decoder, const TheoraStockEntry *entry, int async);

// Y plane and interleaved U,V plane to 32-bit XRGB (bytes blue, green, red,
// 255). Chroma of exactly half the size both ways takes the integer table
// path, any other chroma size the float path. Returns 0, -1 when the image
// is smaller than the Y plane or not 32-bit.
int ConvertYuv420ToXrgb(const uint8_t *yPlane, int yWidth, int yHeight, int yPitch, const uint8_t *uvPlane, int uvWidth,
                        int uvHeight, int uvPitch, BaseImage *image);
// The loops the conversion runs: the vector ones give the scalar one's
// pixels exactly. ConvertYuv420ToXrgb takes the widest the processor has (the
// software renderer's choice); tests run each one by name.
enum class YuvVectorLevel { Scalar, Sse2, Avx2 };
YuvVectorLevel ChosenYuvVectorLevel();
int ConvertYuvToXrgbAt(YuvVectorLevel level, const uint8_t *yPlane, int yWidth, int yHeight, int yPitch,
                       const uint8_t *uvPlane, int uvWidth, int uvHeight, int uvPitch, BaseImage *image);

// Writes the Y plane into a one-channel graph and the U,V plane into a
// two-channel graph, making each graph (of the plane's size) when its handle
// is -1; a graph deleted elsewhere sets its handle back to -1.
int TransferYuvPlanesToGraphs(const uint8_t *yPlane, int yWidth, int yHeight, int yPitch, const uint8_t *uvPlane,
                              int uvWidth, int uvHeight, int uvPitch, DxHandleValue *lumaGraph,
                              DxHandleValue *chromaGraph);
