// The Theora decoder: headers, the whole-file scan into page, key-frame and
// time tables, and positioning by time frame.
#include "rezov/movie/theora_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/movie/movie_render.h"
#include "rezov/movie/theora_library.h"

namespace {

// Bytes asked of the source per read; ogg_sync_buffer is asked for room for this many, and the
// read may return fewer.
constexpr int kReadPiece = 4096;

// Grows a table by kTheoraTableStep entries when index has reached its
// capacity. false when memory runs out (the table is kept).
template <typename T, typename Count> bool GrowTable(T **table, Count *capacity, int64_t index) {
    // Grows by one step only, so callers must index at most one entry past the current end. Each
    // caller here writes at its own count, which rises by one per write.
    if (index < *capacity) {
        return true;
    }
    const int64_t wanted = static_cast<int64_t>(*capacity) + kTheoraTableStep;
    // Capacities are kept within int32 because pageCapacity and timeCapacity are int32_t. For
    // example, a capacity of 1000 at index 1000 becomes 2000.
    if (wanted > INT32_MAX) {
        return false;
    }
    void *grown = DXREALLOC(*table, static_cast<size_t>(wanted) * sizeof(T));
    if (grown == nullptr) {
        return false;
    }
    *table = static_cast<T *>(grown);
    *capacity = static_cast<Count>(wanted);
    return true;
}

void Unlock(TheoraDecoder *decoder) {
    UnlockCriticalSection(&decoder->lock);
}

void Lock(TheoraDecoder *decoder) {
    CRITICALSECTION_LOCK(&decoder->lock);
}

// Takes one page out of the sync state, reading data as needed: false at the end.
bool NextPage(TheoraDecoder *decoder) {
    // A result of 0 (more data needed) and a negative result (bytes skipped to find sync) both
    // lead to another read. Only a read of 0 bytes ends the search.
    while (ogg_sync_pageout(&decoder->oggSync, &decoder->oggPage) <= 0) {
        if (ReadTheoraData(decoder) == 0) {
            return false;
        }
    }
    return true;
}

// The time frame a granule position ends: the frame it completes, plus one.
int64_t GranuleTimeFrame(TheoraDecoder *decoder, ogg_int64_t granule) {
    // Example: a granule whose completed frame is 4 yields time frame 5.
    return Theora().theora_granule_frame(&decoder->theoraState, granule) + 1;
}

// Reads the whole source once and fills the page, key and time tables. 0, or
// the log line of the table that could not grow.
const char *ScanTheoraSource(TheoraDecoder *decoder) {
    // byteOffset is the running total of page bytes taken from the sync state. The sync state was
    // reset and the source rewound before the scan, so offsets count from the start of the file.
    // pageStart holds the offset of the newest page.
    int64_t byteOffset = 0;
    int64_t pageStart = 0;
    bool newPage = false;
    int64_t t = 0;
    for (;;) {
        // A packet-out of 0 or less, including a hole (-1), feeds the next page into the stream.
        // Running out of source data is the normal end of the scan and returns null, meaning
        // success.
        while (ogg_stream_packetout(&decoder->oggStream, &decoder->oggPacket) <= 0) {
            if (ogg_sync_pageout(&decoder->oggSync, &decoder->oggPage) > 0) {
                pageStart = byteOffset;
                byteOffset += decoder->oggPage.header_len + decoder->oggPage.body_len;
                newPage = true;
                ogg_stream_pagein(&decoder->oggStream, &decoder->oggPage);
            } else if (ReadTheoraData(decoder) == 0) {
                return nullptr;
            }
        }
        // A negative result is not a frame packet. The scan's stream rereads the three header
        // packets from the file start, and they land here without counting as data frames.
        const int key = Theora().theora_packet_iskeyframe(&decoder->oggPacket);
        if (key < 0) {
            continue;
        }
        // A packet without a granule keeps the running t, which rises by one per frame packet
        // further down.
        if (decoder->oggPacket.granulepos >= 0) {
            t = GranuleTimeFrame(decoder, decoder->oggPacket.granulepos);
        }
        // d is this packet's index among frame packets, its data frame.
        const int64_t d = decoder->dataFrameCount;
        // A time far ahead of the packets read, a negative one or a file too
        // long for the tables' 32-bit entries is taken as damage.
        if (t - d > kTheoraMaxTimeLead || t < 0 || d >= INT32_MAX - kTheoraTableStep || pageStart > INT32_MAX) {
            return "Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n";
        }
        if (newPage) {
            if (!GrowTable(&decoder->pageTable, &decoder->pageCapacity, decoder->pageCount)) {
                return "Theora ページ情報格納用メモリの確保に失敗しました\n";
            }
            // A page gets an entry only once a frame packet is completed after the page was read
            // in. Pages holding only headers or partial packets therefore get no entry of their
            // own.
            decoder->pageTable[decoder->pageCount++] = {static_cast<int32_t>(pageStart), static_cast<int32_t>(d), 0, 0};
            newPage = false;
        }
        if (!GrowTable(&decoder->keyTable, &decoder->keyCapacity, d)) {
            return "Theora キーフレーム情報格納用メモリの確保に失敗しました\n";
        }
        // The key table holds one byte per data frame: 1 for a key frame, 0 otherwise.
        decoder->keyTable[d] = key == 1 ? 1 : 0;
        // Every time frame up to t that has no entry yet maps to this data frame. Example: with
        // timeFrameCount 3 and t 6, entries 3 to 6 all get d. When t is behind timeFrameCount,
        // nothing is added.
        while (t >= decoder->timeFrameCount) {
            if (!GrowTable(&decoder->timeTable, &decoder->timeCapacity, decoder->timeFrameCount)) {
                return "Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n";
            }
            decoder->timeTable[decoder->timeFrameCount++] = static_cast<int32_t>(d);
        }
        decoder->dataFrameCount += 1;
        t += 1;
        if (decoder->pageCount > 0) {
            // The packet is counted against the newest page, even when that page holds only part
            // of it.
            decoder->pageTable[decoder->pageCount - 1].frameCount += 1;
        }
    }
}

// Closes the decoder after a failed step of the open, logging the step's line.
TheoraDecoder *FailOpen(TheoraDecoder *decoder, const char *line, bool locked) {
    // A null line closes without logging, for steps that log nothing of their own.
    if (line != nullptr) {
        WriteLogUtf8(line);
    }
    // The lock is dropped before closing because CloseTheoraDecoder takes the lock itself when the
    // thread was started.
    if (locked) {
        Unlock(decoder);
    }
    CloseTheoraDecoder(decoder);
    return nullptr;
}

bool TheoraSidesInBounds(const theora_info &info) {
    // A side of zero is rejected as well as one above the renderer's bound.
    const auto inBounds = [](uint32_t side) { return side > 0 && side <= static_cast<uint32_t>(kMaxMovieFrameSide); };
    return inBounds(info.frame_width) && inBounds(info.frame_height) && inBounds(info.width) && inBounds(info.height);
}

// The header's rate, held within the bounds the movie clock can time.
double TheoraFps(const theora_info &info) {
    // Open rejects zero terms, so the division is defined. Example: 30000/1001 gives about 29.97,
    // which is kept; 1/2000 gives 0.0005, which is raised to 0.001.
    const double fps = static_cast<double>(info.fps_numerator) / static_cast<double>(info.fps_denominator);
    return std::clamp(fps, kMinTheoraFps, kMaxTheoraFps);
}

} // namespace

// Returns the number of bytes added to the sync state. It returns 0 when no buffer is available,
// at the end of the source, or on a read error.
int ReadTheoraData(TheoraDecoder *decoder) {
    char *buffer = ogg_sync_buffer(&decoder->oggSync, kReadPiece);
    if (buffer == nullptr) {
        return 0;
    }
    int64_t count = decoder->source.read(buffer, 1, kReadPiece, decoder->sourceData);
    // A negative read result counts as zero bytes, so ogg_sync_wrote is never given a negative
    // length.
    if (count < 0) {
        count = 0;
    }
    ogg_sync_wrote(&decoder->oggSync, static_cast<long>(count));
    return static_cast<int>(count);
}

int ReadTheoraHeaders(TheoraDecoder *decoder) {
    // Find the beginning-of-stream page whose first packet is a Theora header.
    bool found = false;
    // Each beginning-of-stream page is tried on a temporary stream of its own serial. The first
    // one whose first packet decodes as a Theora header is kept.
    while (!found) {
        if (!NextPage(decoder)) {
            break;
        }
        // The first non-BOS page ends the search. It goes into the kept stream, which ignores it
        // unless the page is of that stream's serial.
        if (!ogg_page_bos(&decoder->oggPage)) {
            ogg_stream_pagein(&decoder->oggStream, &decoder->oggPage);
            break;
        }
        ogg_stream_state probe;
        ogg_stream_init(&probe, ogg_page_serialno(&decoder->oggPage));
        ogg_stream_pagein(&probe, &decoder->oggPage);
        ogg_packet packet;
        if (ogg_stream_packetout(&probe, &packet) > 0 &&
            Theora().theora_decode_header(&decoder->info, &decoder->comment, &packet) >= 0) {
            decoder->serialNumber = ogg_page_serialno(&decoder->oggPage);
            decoder->headerCount = 1;
            ogg_stream_clear(&decoder->oggStream);
            // The probe's state is moved by copy into the decoder, so the probe is not cleared on
            // this path.
            decoder->oggStream = probe;
            found = true;
        } else {
            ogg_stream_clear(&probe);
        }
    }
    // Theora has three header packets, and the BOS page gave the first.
    while (decoder->headerCount < 3) {
        const int result = ogg_stream_packetout(&decoder->oggStream, &decoder->oggPacket);
        if (result < 0) {
            return -1;
        }
        if (result > 0) {
            // headerCount 0 here means no Theora stream was found, so any packet is an error.
            if (decoder->headerCount == 0 ||
                Theora().theora_decode_header(&decoder->info, &decoder->comment, &decoder->oggPacket) < 0) {
                return -1;
            }
            decoder->headerCount += 1;
            continue;
        }
        if (ogg_sync_pageout(&decoder->oggSync, &decoder->oggPage) > 0) {
            ogg_stream_pagein(&decoder->oggStream, &decoder->oggPage);
        } else if (ReadTheoraData(decoder) == 0) {
            return -1;
        }
    }
    return 1;
}

TheoraDecoder *OpenTheoraDecoder(const StreamAccessFunctions *functions, uintptr_t stream, int cpuConversionOnly,
                                 int async) {
    char magic[4] = {};
    // The source must start with the Ogg capture pattern and the Theora library must be loaded. No
    // memory is taken before both hold.
    if (functions->read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0 || !Theora().loaded) {
        return nullptr;
    }
    functions->seek(stream, 0, kSeekStart);

    void *block = DXCALLOC(sizeof(TheoraDecoder));
    if (block == nullptr) {
        WriteLogUtf8("Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
        return nullptr;
    }
    // The block is value-initialised, so every pointer, flag and count starts at zero or null.
    auto *decoder = new (block) TheoraDecoder{};
    InitCriticalSection(&decoder->lock);
    decoder->headerCount = 0;
    // -1 cannot equal any timeTable entry, so the seek to time frame 0 at the end of opening
    // always runs.
    decoder->currentDataFrame = decoder->currentTimeFrame = -1;
    decoder->cpuConversionOnly = cpuConversionOnly;
    // -1 marks a graph not yet made; close deletes only handles other than -1.
    decoder->lumaGraph = decoder->chromaGraph = -1;
    ogg_sync_init(&decoder->oggSync);
    Theora().theora_info_init(&decoder->info);
    Theora().theora_comment_init(&decoder->comment);
    decoder->source = *functions;
    decoder->sourceData = stream;

    // These failures happen before the lock is taken, so FailOpen is told not to unlock.
    if (ReadTheoraHeaders(decoder) < 0) {
        return FailOpen(decoder, nullptr, false);
    }
    // Frame-rate terms of zero cannot time a movie; picture sides are bounded as
    // the graph renderer bounds them, so a damaged header cannot claim gigabytes.
    if (decoder->info.fps_numerator == 0 || decoder->info.fps_denominator == 0 || !TheoraSidesInBounds(decoder->info)) {
        return FailOpen(decoder, nullptr, false);
    }

    Lock(decoder);
    if (Theora().theora_decode_init(&decoder->theoraState, &decoder->info) != 0) {
        return FailOpen(decoder, nullptr, true);
    }
    decoder->theoraStateReady = 1;
    // Example: 25 fps gives 0.04 seconds per frame.
    decoder->secondsPerFrame = 1.0 / TheoraFps(decoder->info);
    // Header reading consumed data. The sync state is reset, the stream is reset (it keeps its
    // Theora serial) and the source is rewound, so the scan reads the whole file from offset 0.
    ogg_sync_reset(&decoder->oggSync);
    ogg_stream_reset(&decoder->oggStream);
    decoder->source.seek(decoder->sourceData, 0, kSeekStart);

    decoder->pageTable = static_cast<TheoraPageEntry *>(DXALLOC(kTheoraTableStep * sizeof(TheoraPageEntry)));
    if (decoder->pageTable == nullptr) {
        return FailOpen(decoder, "Theora ページ情報格納用メモリの確保に失敗しました\n", true);
    }
    decoder->pageCapacity = kTheoraTableStep;
    decoder->keyTable = static_cast<uint8_t *>(DXALLOC(kTheoraTableStep));
    if (decoder->keyTable == nullptr) {
        return FailOpen(decoder, "Theora キーフレーム情報格納用メモリの確保に失敗しました\n", true);
    }
    decoder->keyCapacity = kTheoraTableStep;
    decoder->timeTable = static_cast<int32_t *>(DXALLOC(kTheoraTableStep * sizeof(int32_t)));
    if (decoder->timeTable == nullptr) {
        return FailOpen(decoder, "Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n",
                        true);
    }
    decoder->timeCapacity = kTheoraTableStep;

    if (const char *failure = ScanTheoraSource(decoder)) {
        return FailOpen(decoder, failure, true);
    }
    // A source without video packets has nothing to show.
    if (decoder->dataFrameCount == 0 || decoder->timeFrameCount == 0 || decoder->pageCount == 0) {
        return FailOpen(decoder, nullptr, true);
    }
    // The first entry is set to start at the file's start rather than at the page where the first
    // frame packet finished. Decoding from entry 0 therefore rereads the headers.
    decoder->pageTable[0].byteOffset = 0;

    Unlock(decoder);
    ReleaseTheoraDeviceSurface(decoder, async);
    Lock(decoder);

    if (CreateBaseImageXRGB8(static_cast<int>(decoder->info.frame_width), static_cast<int>(decoder->info.frame_height),
                             &decoder->rgbImage) < 0) {
        return FailOpen(decoder, "Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n", true);
    }
    // The stock is zero-filled, so close can free the planes of every entry even when none were
    // made.
    decoder->stockSize = kTheoraStockSize;
    decoder->stock = static_cast<TheoraStockEntry *>(DXCALLOC(sizeof(TheoraStockEntry) * kTheoraStockSize));
    if (decoder->stock == nullptr) {
        return FailOpen(decoder, "Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n", true);
    }
    if (StartTheoraDecodeThread(decoder) < 0) {
        return FailOpen(decoder, nullptr, true);
    }
    // The lock is released because SeekTheoraTimeFrame takes it itself, and WaitTheoraDecoder must
    // find it held once, not re-entered.
    Unlock(decoder);

    SeekTheoraTimeFrame(decoder, 0);
    Lock(decoder);
    // Decoding is enabled only after the seek to frame 0 has set the thread's target.
    decoder->decodingEnabled = 1;
    Unlock(decoder);
    WakeTheoraDecodeThread(decoder);
    // All three outputs are asked for the first frame.
    UpdateTheoraFrameImage(decoder, 1, 1, 1, async);
    return decoder;
}

int CloseTheoraDecoder(TheoraDecoder *decoder) {
    if (decoder == nullptr) {
        return -1;
    }
    // The thread is stopped before the stock and tables it reads are freed. The wait wakes the
    // thread before every sleep until it reports kTheoraThreadEnded.
    if (decoder->threadStarted) {
        Lock(decoder);
        decoder->quitRequest = 1;
        WaitTheoraDecoder(
            decoder, &decoder->ownerWake, [decoder] { return decoder->threadState == kTheoraThreadEnded; },
            [decoder] { WakeTheoraDecodeThread(decoder); });
        Unlock(decoder);
        CloseThreadRecord(&decoder->thread);
    }
    if (decoder->stock != nullptr) {
        for (int i = 0; i < decoder->stockSize; i++) {
            DXFREE(decoder->stock[i].yPlane);
            DXFREE(decoder->stock[i].uvPlane);
        }
        DXFREE(decoder->stock);
    }
    ReleaseTheoraDeviceSurface(decoder, 0);
    DXFREE(decoder->pageTable);
    DXFREE(decoder->timeTable);
    DXFREE(decoder->keyTable);
    ReleaseBaseImage(&decoder->rgbImage);
    if (decoder->lumaGraph != -1) {
        DeleteGraph(decoder->lumaGraph);
    }
    if (decoder->chromaGraph != -1) {
        DeleteGraph(decoder->chromaGraph);
    }
    ogg_stream_clear(&decoder->oggStream);
    if (decoder->theoraStateReady) {
        Theora().theora_clear(&decoder->theoraState);
    }
    Theora().theora_comment_clear(&decoder->comment);
    Theora().theora_info_clear(&decoder->info);
    ogg_sync_clear(&decoder->oggSync);
    DeleteCriticalSectionRecord(&decoder->lock);
    // The destructor call matches the placement new in OpenTheoraDecoder, before the block itself
    // is freed.
    decoder->~TheoraDecoder();
    DXFREE(decoder);
    return 0;
}

int SeekTheoraTimeFrame(TheoraDecoder *decoder, int timeFrame) {
    Lock(decoder);
    // The frame is clamped to the table. Example: with 100 time frames, 250 becomes 99 and -5
    // becomes 0. Open guarantees at least one entry.
    if (timeFrame >= decoder->timeFrameCount) {
        timeFrame = decoder->timeFrameCount - 1;
    }
    if (timeFrame < 0) {
        timeFrame = 0;
    }
    const int32_t dataFrame = decoder->timeTable[timeFrame];
    // Time frames that map to the data frame already current need no decoding, so the thread is
    // left alone.
    if (dataFrame == decoder->currentDataFrame) {
        Unlock(decoder);
        return 0;
    }
    // The outputs are marked stale so the next update remakes them.
    decoder->rgbReady = decoder->surfaceReady = decoder->yuvGraphsReady = 0;
    // The thread is held still before the target changes, so it cannot act on a half-written seek.
    // After the wait the lock is held again, and the target is set before the hold is lifted.
    decoder->holdRequest = 1;
    WaitTheoraDecoder(
        decoder, &decoder->ownerWake, [decoder] { return decoder->threadState == kTheoraThreadHolding; },
        [decoder] { WakeTheoraDecodeThread(decoder); });
    decoder->currentDataFrame = dataFrame;
    decoder->currentTimeFrame = timeFrame;
    decoder->seekTarget = dataFrame;
    decoder->seekPending = 1;
    decoder->holdRequest = 0;
    Unlock(decoder);
    WakeTheoraDecodeThread(decoder);
    return 0;
}

int SeekTheoraTimeUs(TheoraDecoder *decoder, int64_t microseconds) {
    const double fps = TheoraFps(decoder->info);
    // frame = microseconds × fps / 1,000,000, truncated toward zero. Example: 2,500,000 µs at 24
    // fps gives frame 60.
    const double frame = static_cast<double>(microseconds) / (1000000.0 / fps);
    // The value is clamped before the cast, because converting an out-of-range double to int is
    // undefined. SeekTheoraTimeFrame then clamps it to the table.
    int timeFrame = frame >= INT32_MAX ? INT32_MAX : frame <= INT32_MIN ? INT32_MIN : static_cast<int>(frame);
    return SeekTheoraTimeFrame(decoder, timeFrame);
}

int AdvanceTheoraFrames(TheoraDecoder *decoder, int count) {
    if (count <= 0) {
        return 0;
    }
    Lock(decoder);
    // The sum is taken in 64 bits so a large count cannot overflow.
    int64_t frame = static_cast<int64_t>(decoder->currentTimeFrame) + count;
    // Example with 100 time frames: from 95, an advance of 10 gives 105, which wraps to 5. An
    // advance of 250 gives 345, then 245, and stops at 99.
    if (frame >= decoder->timeFrameCount) {
        frame -= decoder->timeFrameCount;
    }
    // An advance of more than the whole movie wraps once and stops at the end.
    if (frame >= decoder->timeFrameCount) {
        frame = decoder->timeFrameCount - 1;
    }
    decoder->currentTimeFrame = static_cast<int32_t>(frame);
    // Unlike a seek, the current frame is set directly without holding the thread, which is then
    // woken to catch up.
    decoder->currentDataFrame = decoder->timeTable[frame];
    decoder->rgbReady = decoder->surfaceReady = decoder->yuvGraphsReady = 0;
    Unlock(decoder);
    WakeTheoraDecodeThread(decoder);
    return 0;
}

int ChooseTheoraSkipThreshold(const uint8_t *keys, int64_t limit, int position, int count) {
    int threshold = -1;
    int previous = -1;
    // Positions below 0 or at or past limit are not read. Example: key frames at 3, 7 and 12
    // inside the window give 7.
    for (int64_t i = position; i < static_cast<int64_t>(position) + count && i < limit; i++) {
        if (i >= 0 && keys[i] != 0) {
            threshold = previous;
            previous = static_cast<int>(i);
        }
    }
    return threshold;
}

int DecodeTheoraPackets(TheoraDecoder *decoder, int count) {
    // The threshold is found over the data frames this call will consume, starting at
    // decodePosition.
    const int threshold =
        ChooseTheoraSkipThreshold(decoder->keyTable, decoder->dataFrameCount, decoder->decodePosition, count);
    int key = 0;
    for (int i = 0; i < count; i++) {
        int result;
        while ((result = ogg_stream_packetout(&decoder->oggStream, &decoder->oggPacket)) <= 0) {
            if (result < 0) {
                // libogg reports a hole once, so calling packet-out again moves on.
                continue; // a hole in the data: take the next packet
            }
            if (ogg_sync_pageout(&decoder->oggSync, &decoder->oggPage) > 0) {
                ogg_stream_pagein(&decoder->oggStream, &decoder->oggPage);
            } else if (ReadTheoraData(decoder) == 0) {
                // No data is left: the end of the source, whatever the stream's
                // own end flag says, so that a damaged source cannot spin here.
                return -1;
            }
        }
        key = Theora().theora_packet_iskeyframe(&decoder->oggPacket);
        if (key < 0) {
            // Non-frame packets do not use up count and do not advance decodePosition.
            i--;
            continue;
        }
        // Packets before the threshold are not given to the decoder, so decoding restarts at the
        // key frame before the window's last one. Example: at decodePosition 10 with count 10 and
        // keys at 12 and 16, positions 10 and 11 are skipped.
        if (threshold == -1 || threshold <= decoder->decodePosition) {
            Theora().theora_decode_packetin(&decoder->theoraState, &decoder->oggPacket);
        }
        if (decoder->oggPacket.granulepos >= 0) {
            ogg_int64_t granule = decoder->oggPacket.granulepos;
            // The granule is passed on even for skipped packets, so the decoder's frame count
            // stays in step with the stream.
            Theora().theora_control(&decoder->theoraState, TH_DECCTL_SET_GRANPOS, &granule, sizeof(granule));
        }
        decoder->decodePosition += 1;
    }
    // Reports the last packet consumed. A count of 0 or less returns 0.
    return key == 1 ? 1 : 0;
}

int GetTheoraInfo(TheoraDecoder *decoder, TheoraInfo *info) {
    info->fps = TheoraFps(decoder->info);
    info->frameCount = decoder->timeFrameCount;
    // The frame size is reported, which is the size the XRGB image is made with, not the picture
    // size.
    info->width = static_cast<int32_t>(decoder->info.frame_width);
    info->height = static_cast<int32_t>(decoder->info.frame_height);
    return 0;
}

int GetTheoraTimeFrame(TheoraDecoder *decoder) {
    return decoder->currentTimeFrame;
}
