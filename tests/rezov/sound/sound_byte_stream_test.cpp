/*
 * Tests a read-only media byte stream built over an in-memory stream: its interface answers, its
 * length and capabilities, synchronous reads and seeks, and asynchronous reads. An asynchronous
 * read runs on the stream's own worker thread and finishes through a callback. The fixture makes a
 * 1000-byte source whose byte i holds i mod 256, so any read position can be checked by its value.
 * At most one read may be pending, and it stays pending until EndRead accepts its own result.
 * TearDown expects the last Release to reach zero and resets the worker-refusal and result-failure
 * hooks.
 */
#include "rezov/sound/sound_byte_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "rezov/file/memory_stream.h"

namespace {

// Records each completion: the thread it ran on and what EndRead gave.
class RecordingCallback final : public MfAsyncCallback {
public:
    // With endRead false the callback only records, leaving the read pending for the test to end.
    explicit RecordingCallback(D_SoundConvertMFByteStream *stream, bool endRead = true)
        : stream(stream), endRead(endRead) {}
    // Runs on the worker. Everything is recorded under the lock so the test thread reads it
    // consistently after WaitForCalls.
    void Invoke(MfAsyncResult *result) override {
        std::lock_guard<std::mutex> guard(lock);
        thread = std::this_thread::get_id();
        state = result->State();
        lastResult = result;
        if (endRead) {
            endResult = stream->EndRead(result, &bytesRead);
        }
        ++calls;
        done.notify_all();
    }
    bool WaitForCalls(int count) {
        std::unique_lock<std::mutex> guard(lock);
        // Gives up after five seconds and returns false, so a lost completion fails the ASSERT
        // instead of hanging the test.
        return done.wait_for(guard, std::chrono::seconds(5), [&] { return calls >= count; });
    }

    D_SoundConvertMFByteStream *stream;
    bool endRead;
    std::mutex lock;
    std::condition_variable done;
    int calls = 0;
    std::thread::id thread;
    void *state = nullptr;
    MfAsyncResult *lastResult = nullptr;
    // Starts as E_FAIL so a callback that never called EndRead is visible.
    HRESULT endResult = E_FAIL;
    uint32_t bytesRead = 0;
};

class SoundByteStreamTest : public testing::Test {
protected:
    void SetUp() override {
        bytes_.resize(1000);
        // iota on uint8_t wraps at 256, so byte 500 holds 244; the checks compare against
        // static_cast<uint8_t>(position).
        std::iota(bytes_.begin(), bytes_.end(), 0);
        memory_ = CreateMemoryStream(bytes_.data(), bytes_.size());
        // The stream reads through the memory-stream functions, with the length of 1000 given
        // explicitly.
        stream_ = CreateSoundConvertMFByteStream(GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(memory_),
                                                 static_cast<int64_t>(bytes_.size()));
        ASSERT_NE(stream_, nullptr);
    }
    void TearDown() override {
        if (stream_ != nullptr) {
            // Every test drops the references it added, so this must be the final one.
            EXPECT_EQ(stream_->Release(), 0u);
        }
        DeleteMemoryStream(memory_);
        SetByteStreamWorkerRefused(false);
        FailNextAsyncResults(0);
    }

    std::vector<uint8_t> bytes_;
    MemoryStream *memory_ = nullptr;
    D_SoundConvertMFByteStream *stream_ = nullptr;
};

TEST_F(SoundByteStreamTest, AnswersItsInterfacesCapabilitiesAndLength) {
    void *out = reinterpret_cast<void *>(1);
    // A null output pointer is rejected before anything is handed out.
    EXPECT_EQ(stream_->QueryInterface(IID_IMFByteStream, nullptr), E_INVALIDARG);
    ASSERT_EQ(stream_->QueryInterface(IID_IMFByteStream, &out), S_OK);
    EXPECT_EQ(out, static_cast<D_IMFByteStream *>(stream_));
    // The successful query added a reference, so releasing it brings the count from 2 back to 1.
    EXPECT_EQ(stream_->Release(), 1u);
    // The attribute store, not the stream itself, and empty.
    ASSERT_EQ(stream_->QueryInterface(IID_IMFAttributes, &out), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, static_cast<void *>(stream_));
    auto *attributes = static_cast<MfAttributeStore *>(out);
    EXPECT_EQ(attributes->Count(), 0u);
    attributes->Release();
    // Setting out to a non-null value first shows that the failing query clears it.
    out = reinterpret_cast<void *>(1);
    EXPECT_EQ(stream_->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    uint32_t capabilities = 0;
    ASSERT_EQ(stream_->GetCapabilities(&capabilities), S_OK);
    EXPECT_EQ(capabilities, 5u);
    uint64_t length = 0;
    ASSERT_EQ(stream_->GetLength(&length), S_OK);
    EXPECT_EQ(length, 1000u);
    uint32_t written = 0;
    // Every write-side call answers E_NOTIMPL.
    EXPECT_EQ(stream_->SetLength(5), E_NOTIMPL);
    EXPECT_EQ(stream_->Write(bytes_.data(), 1, &written), E_NOTIMPL);
    EXPECT_EQ(stream_->BeginWrite(bytes_.data(), 1, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(stream_->EndWrite(nullptr, &written), E_NOTIMPL);
    EXPECT_EQ(stream_->Flush(), E_NOTIMPL);
}

TEST_F(SoundByteStreamTest, ReadsSeeksAndReportsTheEndExactlyAtTheLength) {
    uint8_t buffer[16] = {};
    uint32_t got = 0;
    uint64_t position = 0;
    int32_t end = -1;
    // 990 from the start, then 9 from there, lands on 999, the last byte.
    ASSERT_EQ(stream_->Seek(kByteStreamSeekBegin, 990, 0, &position), S_OK);
    EXPECT_EQ(position, 990u);
    ASSERT_EQ(stream_->Seek(kByteStreamSeekCurrent, 9, 0, &position), S_OK);
    EXPECT_EQ(position, 999u);
    // One byte is still left at 999, so the end is not reported yet.
    ASSERT_EQ(stream_->IsEndOfStream(&end), S_OK);
    EXPECT_EQ(end, 0);
    // A 16-byte request gets only the single byte left; afterwards the end is reported exactly at
    // the length.
    ASSERT_EQ(stream_->Read(buffer, 16, &got), S_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(999));
    ASSERT_EQ(stream_->IsEndOfStream(&end), S_OK);
    EXPECT_EQ(end, 1);
    ASSERT_EQ(stream_->SetCurrentPosition(3), S_OK);
    ASSERT_EQ(stream_->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 3u);
    // The byte count pointer may be null. Bytes 3 to 6 are read, so buffer[3] holds 6 and the
    // position becomes 7.
    ASSERT_EQ(stream_->Read(buffer, 4, nullptr), S_OK);
    EXPECT_EQ(buffer[3], 6);
    // Only the two origins from the start and from here.
    EXPECT_EQ(stream_->Seek(2, 0, 0, &position), E_INVALIDARG);
    EXPECT_EQ(stream_->Seek(-1, 0, 0, &position), E_INVALIDARG);
    ASSERT_EQ(stream_->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 7u);
}

TEST_F(SoundByteStreamTest, AnAsynchronousReadCompletesOnTheWorkerThroughTheCallback) {
    // BeginRead needs the worker started first.
    ASSERT_EQ(stream_->StartReadWorker(), S_OK);
    RecordingCallback callback(stream_);
    uint8_t buffer[100] = {};
    int state = 0;
    ASSERT_EQ(stream_->SetCurrentPosition(500), S_OK);
    ASSERT_EQ(stream_->BeginRead(buffer, 100, &callback, &state), S_OK);
    ASSERT_TRUE(callback.WaitForCalls(1));
    // The completion ran on the worker, not the test thread, and handed back the caller's state
    // pointer.
    EXPECT_NE(callback.thread, std::this_thread::get_id());
    EXPECT_EQ(callback.state, &state);
    EXPECT_EQ(callback.endResult, S_OK);
    EXPECT_EQ(callback.bytesRead, 100u);
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(500));
    EXPECT_EQ(buffer[99], static_cast<uint8_t>(599));
    // The read is over: a second one runs too.
    ASSERT_EQ(stream_->BeginRead(buffer, 10, &callback, nullptr), S_OK);
    ASSERT_TRUE(callback.WaitForCalls(2));
    EXPECT_EQ(callback.bytesRead, 10u);
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(600));
}

TEST_F(SoundByteStreamTest, WhileAReadIsOutstandingReadsFailAndSeeksDoNotMove) {
    ASSERT_EQ(stream_->StartReadWorker(), S_OK);
    // The callback records but does not end the read.
    RecordingCallback callback(stream_, false); // the test ends the read itself
    uint8_t buffer[50] = {};
    ASSERT_EQ(stream_->SetCurrentPosition(100), S_OK);
    ASSERT_EQ(stream_->BeginRead(buffer, 50, &callback, nullptr), S_OK);
    ASSERT_TRUE(callback.WaitForCalls(1));
    uint8_t other[4] = {};
    uint32_t got = 0;
    uint64_t position = 12345;
    // With the read still pending, both kinds of read fail.
    EXPECT_EQ(stream_->Read(other, 4, &got), E_FAIL);
    EXPECT_EQ(stream_->BeginRead(other, 4, &callback, nullptr), E_FAIL);
    // The seek reports S_OK but neither writes the position nor moves the stream.
    EXPECT_EQ(stream_->Seek(kByteStreamSeekBegin, 0, 0, &position), S_OK);
    EXPECT_EQ(position, 12345u) << "nothing stored";
    // A result other than the pending one leaves the read in place.
    MfAsyncResult *stranger = nullptr;
    // A result made apart from the stream is refused by EndRead, and the pending read stays.
    ASSERT_EQ(MFCreateAsyncResult(nullptr, &callback, nullptr, &stranger), 0);
    EXPECT_EQ(stream_->EndRead(stranger, &got), E_FAIL);
    stranger->Release();
    EXPECT_EQ(stream_->Read(other, 4, &got), E_FAIL);
    // Only the stream's own result ends the read, and only once.
    ASSERT_EQ(stream_->EndRead(callback.lastResult, &got), S_OK);
    EXPECT_EQ(got, 50u);
    EXPECT_EQ(stream_->EndRead(callback.lastResult, &got), E_FAIL) << "already ended";
    // The stream stands after the read: the seek above did not move it.
    ASSERT_EQ(stream_->Read(other, 1, &got), S_OK);
    // 100 + 50 = 150, so the seek to 0 above had no effect.
    EXPECT_EQ(other[0], 150);
}

TEST_F(SoundByteStreamTest, BeginReadPassesOnAFailureToMakeItsResult) {
    ASSERT_EQ(stream_->StartReadWorker(), S_OK);
    RecordingCallback callback(stream_);
    uint8_t buffer[4];
    // Makes the next async result creation fail, so BeginRead can report it.
    FailNextAsyncResults(1);
    EXPECT_EQ(stream_->BeginRead(buffer, 4, &callback, nullptr), E_OUTOFMEMORY);
    uint32_t got = 0;
    // The failed BeginRead left no read pending, so a plain read works.
    EXPECT_EQ(stream_->Read(buffer, 4, &got), S_OK) << "no read was left pending";
}

TEST_F(SoundByteStreamTest, CloseStopsTheWorkerAndIsAtOnceDoneWithoutOne) {
    // With no worker running, Close succeeds at once.
    EXPECT_EQ(stream_->Close(), S_OK);
    EXPECT_FALSE(stream_->WorkerRunning());
    ASSERT_EQ(stream_->StartReadWorker(), S_OK);
    EXPECT_TRUE(stream_->WorkerRunning());
    // A second start while a worker runs is refused.
    EXPECT_EQ(stream_->StartReadWorker(), E_FAIL) << "one worker per stream";
    EXPECT_EQ(stream_->Close(), S_OK);
    EXPECT_FALSE(stream_->WorkerRunning());
    // The refusal hook stays set until TearDown clears it.
    SetByteStreamWorkerRefused(true);
    EXPECT_EQ(stream_->StartReadWorker(), E_FAIL);
}

TEST_F(SoundByteStreamTest, TheLastReleaseEndsAWaitingWorker) {
    ASSERT_EQ(stream_->StartReadWorker(), S_OK);
    // The AddRef and Release pair shows the count was 1 before the final release.
    stream_->AddRef();
    EXPECT_EQ(stream_->Release(), 1u);
    // The destructor closes: the worker notices within one of its waits and
    // the release returns only after it has exited.
    EXPECT_EQ(stream_->Release(), 0u);
    // Cleared so TearDown does not release a stream that is already gone.
    stream_ = nullptr;
}

} // namespace
