/*
 * Tests the asynchronous reader and the streams behind it: an in-memory stream, a file stream, and
 * two wrappers around the memory stream that demand an alignment or hold reads at a gate. Each
 * reader test wraps a stream in a reader and drives the reader's output pin through its
 * IAsyncReader interface. The samples come from a committed pool, and their start and stop times
 * carry byte positions scaled by kByteTimeUnits. Queued requests are collected with WaitForNext.
 * The tests check the order results return in, how reads past the end are cut, which requests are
 * refused up front, and how flushing and destruction end the worker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include "rezov/media/allocator.h"
#include "rezov/media/media_type.h"
#include "rezov/media/mem_reader.h"
#include "rezov/media/sample_grabber.h"
#include "support/temp_folder.h"
#include "support/test_filters.h"
#include "support/wave_pass_through_filter.h"

using namespace test_filters;

namespace {

// Since 7 is odd, i * 7 + 3 taken modulo 256 gives a different byte at each offset within any
// 256-byte run, so a read from the wrong position shows up as a mismatch.
std::vector<uint8_t> Bytes(int count) {
    std::vector<uint8_t> bytes(count);
    for (int i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// A memory stream that asks for a chosen alignment.
class AlignedStream final : public D_CAsyncStream {
public:
    // Forwards all calls except RequiredAlignment to a D_CMemStream over data. The alignment it
    // reports is what the reader then enforces on positions, lengths and buffers.
    AlignedStream(const std::vector<uint8_t> &data, int32_t alignment)
        : inner(data.data(), static_cast<int64_t>(data.size())), alignment(alignment) {}
    HRESULT SetReadPosition(int64_t position) override { return inner.SetReadPosition(position); }
    HRESULT ReadBytes(uint8_t *buffer, int32_t count, int32_t aligned, int32_t *actual) override {
        return inner.ReadBytes(buffer, count, aligned, actual);
    }
    int64_t QueryLength(int64_t *available) override { return inner.QueryLength(available); }
    int32_t RequiredAlignment() override { return alignment; }
    void LockStream() override { inner.LockStream(); }
    void UnlockStream() override { inner.UnlockStream(); }

private:
    D_CMemStream inner;
    int32_t alignment;
};

// A memory stream whose reads wait at a gate until the test opens it.
class GatedStream final : public D_CAsyncStream {
public:
    explicit GatedStream(const std::vector<uint8_t> &data) : inner(data.data(), static_cast<int64_t>(data.size())) {}
    HRESULT SetReadPosition(int64_t position) override { return inner.SetReadPosition(position); }
    // Each read first bumps entered and wakes WaitEntered, then blocks until Open. The wait
    // releases the mutex, so Open can get in; once the gate is open, reads pass straight through.
    HRESULT ReadBytes(uint8_t *buffer, int32_t count, int32_t aligned, int32_t *actual) override {
        std::unique_lock<std::mutex> guard(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
        return inner.ReadBytes(buffer, count, aligned, actual);
    }
    int64_t QueryLength(int64_t *available) override { return inner.QueryLength(available); }
    int32_t RequiredAlignment() override { return 1; }
    void LockStream() override { inner.LockStream(); }
    void UnlockStream() override { inner.UnlockStream(); }

    // Blocks until at least count reads have reached the gate, so the test knows the worker is
    // inside ReadBytes.
    void WaitEntered(int count) {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [&] { return entered >= count; });
    }
    // open is never reset, so every later read also passes without waiting.
    void Open() {
        std::lock_guard<std::mutex> guard(mutex);
        open = true;
        changed.notify_all();
    }

private:
    D_CMemStream inner;
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;
};

// Carries only a major type and subtype, which are what the reader tests offer and match against.
OwnedMediaType Mp3StreamType() {
    return OwnedMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio);
}

// A committed memory allocator with samples of the given size.
struct SamplePool {
    D_IMemAllocator *allocator = nullptr;
    // Asks for count buffers of size bytes with alignment 1 and no prefix, and commits at once so
    // Get can draw samples right away.
    explicit SamplePool(int32_t size, int32_t count = 4) {
        EXPECT_EQ(CreateMemAllocator(&allocator), S_OK);
        AllocatorProperties wanted{count, size, 1, 0};
        AllocatorProperties actual{};
        EXPECT_EQ(allocator->SetProperties(&wanted, &actual), S_OK);
        EXPECT_EQ(allocator->Commit(), S_OK);
    }
    // Stamps the sample with byte positions scaled by kByteTimeUnits; the reader tests treat start
    // as the first byte to read and stop as one past the last. GetBuffer with flags 0 blocks while
    // every buffer is out.
    D_IMediaSample *Get(int64_t firstByte, int64_t endByte) {
        D_IMediaSample *sample = nullptr;
        EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        ReferenceTime start = firstByte * kByteTimeUnits;
        ReferenceTime stop = endByte * kByteTimeUnits;
        sample->SetTime(&start, &stop);
        return sample;
    }
    ~SamplePool() {
        allocator->Decommit();
        allocator->Release();
    }
};

D_IAsyncReader *ReaderOf(D_CAsyncReader &reader) {
    return reader.OutputPin()->AsAsyncReader();
}

} // namespace

// Positions from 0 up to and including the length are accepted; anything outside that range
// returns S_FALSE.
TEST(MemStream, PositionsAndReadsStayInsideTheBlock) {
    const std::vector<uint8_t> data = Bytes(200);
    D_CMemStream stream(data.data(), 200);
    struct Case {
        int64_t position;
        HRESULT result;
    };
    // Each case starts from position 5, so a refusal can be seen leaving 5 in place.
    for (const Case &c : {Case{0, S_OK}, Case{200, S_OK}, Case{201, S_FALSE}, Case{-1, S_FALSE}}) {
        ASSERT_EQ(stream.SetReadPosition(5), S_OK);
        EXPECT_EQ(stream.SetReadPosition(c.position), c.result) << c.position;
        // A refused position leaves the old one.
        EXPECT_EQ(stream.Position(), c.result == S_OK ? c.position : 5) << c.position;
    }
    uint8_t buffer[100];
    int32_t actual = -1;
    ASSERT_EQ(stream.SetReadPosition(200), S_OK);
    // Reading at the end succeeds with zero bytes rather than failing.
    EXPECT_EQ(stream.ReadBytes(buffer, 10, 1, &actual), S_OK);
    EXPECT_EQ(actual, 0);

    ASSERT_EQ(stream.SetReadPosition(170), S_OK);
    // Asking for 100 bytes at 170 of 200 copies the remaining 30, returns S_OK for the short read
    // and moves the position to the end.
    EXPECT_EQ(stream.ReadBytes(buffer, 100, 1, &actual), S_OK);
    EXPECT_EQ(actual, 30);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 30), std::vector<uint8_t>(data.begin() + 170, data.end()));
    EXPECT_EQ(stream.Position(), 200);
}

TEST(MemStream, LengthWithoutLimitIsAvailableAtOnce) {
    const std::vector<uint8_t> data = Bytes(64);
    D_CMemStream *stream = CreateMemStream(data.data(), 64);
    ASSERT_NE(stream, nullptr);
    int64_t available = -1;
    // Without a rate the whole length is available at once, and a null available pointer is
    // accepted with only the length returned.
    EXPECT_EQ(stream->QueryLength(&available), 64);
    EXPECT_EQ(available, 64);
    EXPECT_EQ(stream->QueryLength(nullptr), 64);
    // A rate of 1 byte per ms has released at most a few bytes yet.
    stream->SetRate(1);
    stream->QueryLength(&available);
    EXPECT_LT(available, 64);
    // A stream from CreateMemStream is freed with DeleteMemStream.
    DeleteMemStream(stream);
}

TEST(AsyncReader, RefusesDownstreamPinThatNeverAsksForTheReader) {
    const std::vector<uint8_t> data = Bytes(32);
    D_CMemStream stream(data.data(), 32);
    OwnedMediaType type = Mp3StreamType();
    D_CMemReader reader(&stream, type.get());
    // A complete type, so that the pin's own answer is returned, not the
    // summary of a type search.
    OwnedMediaType full(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, TestGuid(0x40));
    // Runs the connection twice on one reader: once with a decoder input that skips asking for the
    // reader interface, and once with one that asks. Only the asking peer connects. The refused
    // connection returns E_FAIL and leaves both pins unconnected.
    for (bool asks : {false, true}) {
        WavePassThroughFilter decoder;
        decoder.input.skipReaderQuery = !asks;
        const HRESULT result = reader.OutputPin()->Connect(decoder.input.AsPin(), full.get());
        EXPECT_EQ(result, asks ? S_OK : E_FAIL);
        EXPECT_EQ(reader.OutputPin()->IsConnected(), asks);
        EXPECT_EQ(decoder.input.IsConnected(), asks);
        // The successful connection is undone on both pins, so the next round starts from
        // unconnected pins.
        if (asks) {
            reader.OutputPin()->Disconnect();
            decoder.input.Disconnect();
        }
        // Queried is expected to read false after each round, whether the connection was refused
        // or undone.
        EXPECT_FALSE(reader.OutputPin()->Queried());
    }
}

TEST(AsyncReader, OffersExactlyItsMediaType) {
    const std::vector<uint8_t> data = Bytes(8);
    D_CMemStream stream(data.data(), 8);
    OwnedMediaType type = Mp3StreamType();
    D_CMemReader *reader = CreateMemReader(&stream, type.get(), nullptr);
    D_CAsyncOutputPin *pin = reader->OutputPin();
    struct Case {
        GUID major;
        GUID subtype;
        HRESULT result;
    };
    // QueryAccept must match both major type and subtype; a difference in either gives S_FALSE.
    for (const Case &c :
         {Case{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, S_OK}, Case{MEDIATYPE_Stream, MEDIASUBTYPE_PCM, S_FALSE},
          Case{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, S_FALSE}}) {
        OwnedMediaType offered(c.major, c.subtype);
        EXPECT_EQ(pin->QueryAccept(offered.get()), c.result);
    }
    MediaTypeRecord proposed;
    InitMediaType(&proposed);
    // The pin proposes exactly one type, at index 0. Index 1 reports no more items, and a negative
    // index is invalid.
    EXPECT_EQ(pin->ProposeMediaType(0, &proposed), S_OK);
    EXPECT_TRUE(MediaTypesEqual(&proposed, type.get()));
    EXPECT_EQ(pin->ProposeMediaType(1, &proposed), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->ProposeMediaType(-1, &proposed), E_INVALIDARG);
    // proposed was filled with a copy, so its contents are freed here.
    DestroyMediaType(&proposed);
    // Never registered with a mapper.
    EXPECT_EQ(reader->Register(), S_OK);
    EXPECT_EQ(reader->Unregister(), S_OK);
    // The heap reader from CreateMemReader is freed with DeleteFilterObject.
    DeleteFilterObject(reader);
}

TEST(AsyncReader, RequestPastTheEndIsCutAndItsStopTimeRewritten) {
    const std::vector<uint8_t> data = Bytes(100);
    D_CMemStream stream(data.data(), 100);
    D_CMemReader reader(&stream, nullptr);
    D_IAsyncReader *async = ReaderOf(reader);
    SamplePool pool(256);

    // Asks for bytes 90 to 150 of a 100-byte stream. Only 10 bytes are read, and the stop time is
    // rewritten from 150 to 100 byte units so it describes the data actually delivered.
    D_IMediaSample *sample = pool.Get(90, 150);
    ASSERT_EQ(async->Request(sample, 77), S_OK);
    D_IMediaSample *finished = nullptr;
    uintptr_t user = 0;
    // The short read reached the end of the stream: success.
    EXPECT_EQ(async->WaitForNext(INFINITE, &finished, &user), S_OK);
    EXPECT_EQ(finished, sample);
    // The user value given to Request comes back unchanged with the finished sample.
    EXPECT_EQ(user, 77u);
    EXPECT_EQ(sample->GetActualDataLength(), 10);
    ReferenceTime start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    EXPECT_EQ(start, 90 * kByteTimeUnits);
    EXPECT_EQ(stop, 100 * kByteTimeUnits);
    uint8_t *buffer = nullptr;
    sample->GetPointer(&buffer);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10), std::vector<uint8_t>(data.begin() + 90, data.end()));
    sample->Release();

    // The same cut on a synchronous read.
    sample = pool.Get(95, 200);
    // Bytes 95 to 200 are cut to 5 through the synchronous path as well.
    EXPECT_EQ(async->SyncReadAligned(sample), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 5);
    sample->Release();
}

TEST(AsyncReader, RequestsFromPeersAreCheckedBeforeAnythingIsQueued) {
    const std::vector<uint8_t> data = Bytes(64);
    AlignedStream stream(data, 4);
    D_CAsyncReader reader(&stream);
    ReadRequestQueue *queue = reader.Queue();
    alignas(16) uint8_t buffer[64];
    struct Case {
        int64_t position;
        int32_t length;
        uint8_t *buffer;
        HRESULT result;
    };
    // With a stream demanding alignment 4, four requests are refused by both the queued and the
    // synchronous aligned read: a start of 2, a length of 6, a buffer one byte off, and a negative
    // length.
    for (const Case &c : {Case{2, 8, buffer, VFW_E_BADALIGN}, Case{4, 6, buffer, VFW_E_BADALIGN},
                          Case{4, 8, buffer + 1, VFW_E_BADALIGN}, Case{0, -4, buffer, E_INVALIDARG}}) {
        EXPECT_EQ(queue->Request(c.position, c.length, c.buffer, nullptr, 1), c.result)
            << c.position << " " << c.length;
        int32_t actual = 0;
        EXPECT_EQ(queue->SyncReadAligned(c.position, c.length, c.buffer, &actual, nullptr), c.result);
    }
    // Nothing was queued: nothing comes back, and no worker was started.
    D_IMediaSample *sample = reinterpret_cast<D_IMediaSample *>(1);
    uintptr_t user = 0;
    EXPECT_EQ(ReaderOf(reader)->WaitForNext(0, &sample, &user), VFW_E_TIMEOUT);
    EXPECT_EQ(sample, nullptr);
    // The test expects no worker to exist after only refused requests.
    EXPECT_FALSE(queue->HasWorker());

    // An unaligned synchronous read still reads, without the aligned path.
    EXPECT_EQ(ReaderOf(reader)->SyncRead(3, 5, buffer + 1), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(buffer + 1, buffer + 6), std::vector<uint8_t>(data.begin() + 3, data.begin() + 8));
    // Past the end: refused by the stream, nothing written.
    EXPECT_EQ(ReaderOf(reader)->SyncRead(80, 4, buffer), S_FALSE);
    // The refused read let go of the stream: the worker can read it next.
    ASSERT_EQ(queue->Request(8, 4, buffer, nullptr, 2), S_OK);
    int32_t actual = 0;
    uintptr_t doneUser = 0;
    D_IMediaSample *none = nullptr;
    // The 5000 ms limit bounds the wait. If the refused read had kept the stream, the worker could
    // not finish this request and the call would return VFW_E_TIMEOUT instead of hanging.
    EXPECT_EQ(queue->WaitForNext(5000, &none, &doneUser, &actual), S_OK);
    EXPECT_EQ(doneUser, 2u);
    EXPECT_EQ(actual, 4);

    // Sample times running backwards are refused too.
    SamplePool pool(64);
    // A start of 8 bytes and a stop of 4 run backwards, which Request refuses with E_INVALIDARG.
    D_IMediaSample *backwards = pool.Get(8, 4);
    EXPECT_EQ(ReaderOf(reader)->Request(backwards, 0), E_INVALIDARG);
    backwards->Release();
}

TEST(AsyncReader, RequestAllocatorFillsInTheStreamAlignment) {
    const std::vector<uint8_t> data = Bytes(64);
    AlignedStream stream(data, 4);
    D_CAsyncReader reader(&stream);
    D_IMemAllocator *preferred = nullptr;
    ASSERT_EQ(CreateMemAllocator(&preferred), S_OK);
    AllocatorProperties properties{2, 100, 0, 0};
    D_IMemAllocator *actual = nullptr;
    // An alignment of 0 in the wanted properties is replaced with the stream's 4, both in the
    // caller's record and in the allocator's agreed properties. The preferred allocator itself
    // comes back with its own reference, hence the two Releases.
    EXPECT_EQ(ReaderOf(reader)->RequestAllocator(preferred, &properties, &actual), S_OK);
    EXPECT_EQ(properties.align, 4);
    EXPECT_EQ(actual, preferred);
    AllocatorProperties agreed{};
    actual->GetProperties(&agreed);
    EXPECT_EQ(agreed.align, 4);
    actual->Release();
    preferred->Release();
    // A null preferred allocator is refused with E_POINTER.
    EXPECT_EQ(ReaderOf(reader)->RequestAllocator(nullptr, &properties, &actual), E_POINTER);
}

// Four requests go in, and the gated stream holds the first inside ReadBytes. BeginFlush, on
// another thread, must hand back the three still queued and wait for the running one, so it can
// only finish after the gate opens.
TEST(AsyncReader, FlushHandsBackQueuedRequestsAndWaitsForTheRunningOne) {
    const std::vector<uint8_t> data = Bytes(64);
    GatedStream stream(data);
    D_CAsyncReader reader(&stream);
    D_IAsyncReader *async = ReaderOf(reader);
    SamplePool pool(16, 6);
    D_IMediaSample *samples[4];
    for (int i = 0; i < 4; ++i) {
        samples[i] = pool.Get(i * 16, i * 16 + 16);
        ASSERT_EQ(async->Request(samples[i], i), S_OK);
    }
    stream.WaitEntered(1); // the first is being read
    std::thread flusher([&] { EXPECT_EQ(async->BeginFlush(), S_OK); });
    // Spins until the flush has begun, so the late request below is sure to meet the flushing
    // state.
    while (!reader.Queue()->IsFlushing()) {
        std::this_thread::yield();
    }
    // New requests are refused while the flush runs.
    D_IMediaSample *late = pool.Get(0, 16);
    EXPECT_EQ(async->Request(late, 9), VFW_E_WRONG_STATE);
    stream.Open();
    flusher.join();

    struct Expected {
        uintptr_t user;
        HRESULT result;
    };
    // Queued requests come back first, each with VFW_E_TIMEOUT and its own sample. The one that
    // was running comes last, with S_OK and its full 16 bytes.
    for (const Expected &e :
         {Expected{1, VFW_E_TIMEOUT}, Expected{2, VFW_E_TIMEOUT}, Expected{3, VFW_E_TIMEOUT}, Expected{0, S_OK}}) {
        D_IMediaSample *sample = nullptr;
        uintptr_t user = 99;
        EXPECT_EQ(async->WaitForNext(INFINITE, &sample, &user), e.result) << e.user;
        EXPECT_EQ(user, e.user);
        EXPECT_EQ(sample, samples[e.user]);
    }
    EXPECT_EQ(samples[0]->GetActualDataLength(), 16);
    D_IMediaSample *sample = nullptr;
    uintptr_t user = 0;
    // Until EndFlush, an empty queue answers WaitForNext with VFW_E_WRONG_STATE at once instead of
    // blocking, even with an infinite timeout.
    EXPECT_EQ(async->WaitForNext(INFINITE, &sample, &user), VFW_E_WRONG_STATE);
    EXPECT_EQ(async->EndFlush(), S_OK);
    // After EndFlush nothing is left over from before the flush.
    EXPECT_EQ(async->WaitForNext(0, &sample, &user), VFW_E_TIMEOUT);
    // Requests are taken again after the flush.
    EXPECT_EQ(async->Request(late, 5), S_OK);
    EXPECT_EQ(async->WaitForNext(INFINITE, &sample, &user), S_OK);
    EXPECT_EQ(user, 5u);
    for (D_IMediaSample *s : samples) {
        s->Release();
    }
    late->Release();
}

TEST(AsyncReader, ManyRequestsCompleteInOrderOnTheWorker) {
    const std::vector<uint8_t> data = Bytes(4096);
    D_CMemStream stream(data.data(), 4096);
    D_CMemReader reader(&stream, nullptr);
    D_IAsyncReader *async = ReaderOf(reader);
    SamplePool pool(64, 64);
    std::vector<D_IMediaSample *> samples;
    // All 64 requests of 64 bytes are queued before any result is collected. They must come back
    // in request order and join to the whole 4096-byte stream.
    for (int i = 0; i < 64; ++i) {
        samples.push_back(pool.Get(i * 64, i * 64 + 64));
        ASSERT_EQ(async->Request(samples.back(), i), S_OK);
    }
    std::vector<uint8_t> joined;
    for (int i = 0; i < 64; ++i) {
        D_IMediaSample *sample = nullptr;
        uintptr_t user = 0;
        ASSERT_EQ(async->WaitForNext(INFINITE, &sample, &user), S_OK);
        ASSERT_EQ(user, static_cast<uintptr_t>(i));
        uint8_t *buffer = nullptr;
        sample->GetPointer(&buffer);
        joined.insert(joined.end(), buffer, buffer + sample->GetActualDataLength());
    }
    EXPECT_EQ(joined, data);
    for (D_IMediaSample *s : samples) {
        s->Release();
    }
    // Destroying the reader with requests still queued stops the worker cleanly.
    D_IMediaSample *extra = pool.Get(0, 64);
    EXPECT_EQ(async->Request(extra, 1), S_OK);
    extra->Release();
}

TEST(FileStream, ReadsAFileThroughTheStreamTable) {
    TempFolder folder;
    // Each byte is i * 13 truncated to char; 13 is odd, so positions within any 256-byte run are
    // told apart just as with Bytes.
    std::string content(3000, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 13);
    }
    const std::string path = folder.Write("movie.bin", content);
    // Widens by copying each char into a char16_t, since Open takes the path as a UTF-16 string.
    const std::u16string widePath(path.begin(), path.end());
    D_CFileStream *stream = D_CFileStream::Open(widePath.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->QueryLength(nullptr), 3000);
    {
        // The reader is built on stream and is destroyed at the end of this block, before the
        // stream is deleted below.
        D_CAsyncReader reader(stream);
        uint8_t buffer[100];
        // The last 50 bytes read whole. A read running 10 bytes past the end, or starting past it,
        // returns S_FALSE.
        EXPECT_EQ(ReaderOf(reader)->SyncRead(2950, 50, buffer), S_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 50), content.substr(2950));
        EXPECT_EQ(ReaderOf(reader)->SyncRead(2990, 20, buffer), S_FALSE);
        EXPECT_EQ(ReaderOf(reader)->SyncRead(3001, 1, buffer), S_FALSE);
    }
    delete stream;
    // A missing file gives a null stream.
    EXPECT_EQ(D_CFileStream::Open((widePath + u".missing").c_str()), nullptr);
}

TEST(AsyncReader, DestroyingRightAfterAReadStopsTheWorker) {
    // The worker may be between its last request and its next wait when the
    // reader goes; every round must end without hanging.
    const std::vector<uint8_t> data = Bytes(256);
    D_CMemStream stream(data.data(), 256);
    SamplePool pool(64, 2);
    // Each of the 300 rounds builds a reader, completes one request, and lets the reader go out of
    // scope right after WaitForNext returns. One stream and one pool are reused throughout.
    for (int round = 0; round < 300; ++round) {
        D_CAsyncReader reader(&stream);
        D_IMediaSample *sample = pool.Get(0, 64);
        ASSERT_EQ(ReaderOf(reader)->Request(sample, 0), S_OK);
        D_IMediaSample *finished = nullptr;
        uintptr_t user = 0;
        ASSERT_EQ(ReaderOf(reader)->WaitForNext(INFINITE, &finished, &user), S_OK);
        // The sample is released each round, so the two-buffer pool never runs dry.
        sample->Release();
    }
}
