/*
 * Exercises the memory allocator and the media samples it hands out, driving each through the
 * calls a filter would make. A small counting subclass records each time the allocator reports a
 * finished decommit, so tests can tell an immediate decommit from one deferred until the last
 * outstanding sample comes back. The allocator tests follow the order of calls the allocator
 * needs: SetProperties, then Commit, then GetBuffer, with Decommit ending the cycle. They also
 * check what each call returns when made out of that order. The sample tests take one 64-byte
 * sample from a shared fixture and check its times, flags, length, attached media type and
 * property record.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <set>
#include <thread>

#include "rezov/media/allocator.h"
#include "rezov/media/media_type.h"
#include "support/test_filters.h"

using test_filters::OwnedMediaType;
using test_filters::TestGuid;

namespace {

// Counts OnDecommitted calls, which the decommit tests read back to see exactly when the base
// allocator finished a decommit rather than when Decommit was called.
class CountingAllocator final : public D_CMemAllocator {
public:
    explicit CountingAllocator(HRESULT *result) : D_CMemAllocator(result) {}
    void OnDecommitted() override { ++decommitted; }
    int decommitted = 0;
};

struct Allocator {
    HRESULT created = S_OK;
    // created is declared before allocator, so it is initialized first and the constructor's
    // status written through &created survives. Swapping the two fields would let the S_OK
    // initializer overwrite whatever the constructor reported.
    CountingAllocator allocator{&created};

    // Alignment and prefix default to 1 and 0. Only the status is returned: the adjusted
    // properties written to actual are dropped, so tests that need them call SetProperties
    // directly.
    HRESULT Set(int32_t buffers, int32_t size, int32_t align = 1, int32_t prefix = 0) {
        AllocatorProperties request{buffers, size, align, prefix};
        AllocatorProperties actual{};
        return allocator.SetProperties(&request, &actual);
    }
    // Returns the sample only when GetBuffer reports exactly S_OK, otherwise null, so callers test
    // a single pointer. With flags 0 the call can block until a sample is free.
    D_IMediaSample *Get(uint32_t flags = 0) {
        D_IMediaSample *sample = nullptr;
        return allocator.GetBuffer(&sample, nullptr, nullptr, flags) == S_OK ? sample : nullptr;
    }
};

// Reaches D_CMediaSample-only calls such as ReferenceCount and Flags on samples this allocator
// handed out.
D_CMediaSample *AsSample(D_IMediaSample *sample) {
    return static_cast<D_CMediaSample *>(sample);
}

} // namespace

// Each case runs on a fresh allocator. The first case's 104 matches 100 bytes plus the 8-byte
// prefix rounded up to 112, the next multiple of 16, with the prefix taken off again. An already
// aligned 64 with no prefix is kept as it is, and every refusal is expected to report a size of 0.
TEST(Allocator, SetPropertiesRoundsAndRefuses) {
    struct Case {
        const char *name;
        AllocatorProperties request;
        HRESULT result;
        int32_t storedSize;
    };
    const Case cases[] = {
        {"prefix and alignment", {2, 100, 16, 8}, S_OK, 104},
        {"already aligned", {2, 64, 16, 0}, S_OK, 64},
        {"alignment 0", {2, 100, 0, 0}, VFW_E_BADALIGN, 0},
        {"alignment beyond a page", {2, 100, 1 << 20, 0}, VFW_E_BADALIGN, 0},
        {"negative prefix", {2, 100, 1, -8}, E_INVALIDARG, 0},
        {"size that overflows", {2, INT32_MAX, 1, 8}, E_INVALIDARG, 0},
    };
    for (const Case &c : cases) {
        Allocator a;
        // Pre-filled with 9s, so the check below proves a refusal writes 0 into bufferSize rather
        // than leaving actual untouched.
        AllocatorProperties actual{9, 9, 9, 9};
        EXPECT_EQ(a.allocator.SetProperties(&c.request, &actual), c.result) << c.name;
        EXPECT_EQ(actual.bufferSize, c.storedSize) << c.name;
        // Only accepted requests are read back, to confirm that the stored size and prefix match
        // what was reported in actual.
        if (c.result == S_OK) {
            AllocatorProperties got{};
            EXPECT_EQ(a.allocator.GetProperties(&got), S_OK);
            EXPECT_EQ(got.bufferSize, c.storedSize) << c.name;
            EXPECT_EQ(got.prefix, c.request.prefix) << c.name;
        }
    }
    Allocator a;
    // A null actual pointer is refused with E_POINTER even for a request that is otherwise valid.
    EXPECT_EQ(a.allocator.SetProperties(&cases[0].request, nullptr), E_POINTER);
}

// Walks the state rules in order. Commit fails before any sizes are set, and SetProperties is
// refused while committed. It is refused again after Decommit while one sample is still out, and
// accepted with new sizes once that sample is back.
TEST(Allocator, CommitNeedsSizesAndSetPropertiesNeedsAnIdleAllocator) {
    Allocator a;
    EXPECT_EQ(a.allocator.Commit(), VFW_E_SIZENOTSET);
    EXPECT_FALSE(a.allocator.IsCommitted());
    ASSERT_EQ(a.Set(2, 64), S_OK);
    ASSERT_EQ(a.allocator.Commit(), S_OK);
    EXPECT_EQ(a.Set(2, 64), VFW_E_ALREADY_COMMITTED);
    D_IMediaSample *sample = a.Get();
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(a.allocator.Decommit(), S_OK);
    // Decommit has succeeded but a sample is still out, so the allocator stays busy and reports
    // buffers outstanding instead of already committed.
    EXPECT_EQ(a.Set(2, 64), VFW_E_BUFFERS_OUTSTANDING);
    sample->Release();
    EXPECT_EQ(a.Set(3, 32), S_OK);
}

// With four buffers of 100 bytes, alignment 16 and prefix 8, each data pointer must sit 8 bytes
// past a multiple of 112 from the block start and end within 4 * 112 bytes, so all buffers lie
// inside one block.
TEST(Allocator, CarvesDistinctAlignedBuffersFromOneBlock) {
    Allocator a;
    ASSERT_EQ(a.Set(4, 100, 16, 8), S_OK);
    ASSERT_EQ(a.allocator.Commit(), S_OK);
    const uint8_t *block = a.allocator.MemoryBlock();
    ASSERT_NE(block, nullptr);
    std::set<const uint8_t *> starts;
    std::vector<D_IMediaSample *> samples;
    for (int i = 0; i < 4; ++i) {
        D_IMediaSample *sample = a.Get();
        ASSERT_NE(sample, nullptr);
        uint8_t *data = nullptr;
        ASSERT_EQ(sample->GetPointer(&data), S_OK);
        EXPECT_EQ(sample->GetSize(), 104);
        EXPECT_EQ((data - block - 8) % 112, 0); // prefix, then whole steps
        EXPECT_LE(data + 104, block + 4 * 112);
        std::memset(data, i, 104); // every byte of every buffer is usable
        starts.insert(data);
        samples.push_back(sample);
    }
    // Four distinct start addresses show that no buffer was handed out twice.
    EXPECT_EQ(starts.size(), 4u);
    // Starts at -1 so the check shows GetFreeCount wrote the count: 0 with all four out, 4 once
    // each has been released back.
    int32_t free = -1;
    EXPECT_EQ(a.allocator.GetFreeCount(&free), S_OK);
    EXPECT_EQ(free, 0);
    for (D_IMediaSample *sample : samples) {
        sample->Release();
    }
    EXPECT_EQ(a.allocator.GetFreeCount(&free), S_OK);
    EXPECT_EQ(free, 4);
    a.allocator.Decommit();
}

// 0x40000000 buffers of 4096 bytes come to 2^42 bytes in one block. SetProperties accepts the
// counts, so the failure only surfaces at Commit, which must leave the allocator uncommitted with
// no buffers allocated.
TEST(Allocator, RefusesABlockThatCannotHoldEveryBuffer) {
    Allocator a;
    ASSERT_EQ(a.Set(0x40000000, 4096), S_OK);
    EXPECT_EQ(a.allocator.Commit(), E_OUTOFMEMORY);
    EXPECT_FALSE(a.allocator.IsCommitted());
    EXPECT_EQ(a.allocator.AllocatedCount(), 0);
}

// Uses a single buffer, so one held sample exhausts the pool and any further request has to wait
// or fail.
TEST(Allocator, GetBufferWaitsOnlyWhenAsked) {
    Allocator a;
    ASSERT_EQ(a.Set(1, 16), S_OK);
    D_IMediaSample *none = nullptr;
    EXPECT_EQ(a.allocator.GetBuffer(&none, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(a.allocator.Commit(), S_OK);
    D_IMediaSample *held = a.Get();
    ASSERT_NE(held, nullptr);
    // A fresh sample carries exactly the one reference its caller owns.
    EXPECT_EQ(AsSample(held)->ReferenceCount(), 1);

    // Nothing releases the held sample meanwhile: a request that waited
    // would not return.
    EXPECT_EQ(a.allocator.GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    // A refused request leaves the output pointer null.
    EXPECT_EQ(none, nullptr);

    // A blocked request gets the sample released on another thread.
    std::atomic<bool> got{false};
    D_IMediaSample *second = nullptr;
    std::thread waiter([&] {
        EXPECT_EQ(a.allocator.GetBuffer(&second, nullptr, nullptr, 0), S_OK);
        got = true;
    });
    // The 30 ms sleep only shows the waiter has not returned within that time; it does not prove
    // the thread has reached the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(got);
    held->Release();
    waiter.join();
    // With one buffer, the sample the waiter receives is the very one just released.
    EXPECT_EQ(second, held);

    // A decommit releases a blocked request with VFW_E_NOT_COMMITTED.
    HRESULT blocked = S_OK;
    std::thread loser([&] { blocked = a.allocator.GetBuffer(&none, nullptr, nullptr, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // second is still outstanding here, so this decommit stays pending and wakes the blocked
    // request; releasing second at the end completes it.
    a.allocator.Decommit();
    loser.join();
    EXPECT_EQ(blocked, VFW_E_NOT_COMMITTED);
    second->Release();
}

// Two of three samples are taken before Decommit, so the decommit stays pending and OnDecommitted
// fires only when the last of them comes back, not at the first release.
TEST(Allocator, DecommitWaitsForTheLastSampleAndCommitCancelsIt) {
    Allocator a;
    ASSERT_EQ(a.Set(3, 16), S_OK);
    ASSERT_EQ(a.allocator.Commit(), S_OK);
    const uint8_t *block = a.allocator.MemoryBlock();
    D_IMediaSample *first = a.Get();
    D_IMediaSample *second = a.Get();
    ASSERT_EQ(a.allocator.Decommit(), S_OK);
    EXPECT_TRUE(a.allocator.IsDecommitPending());
    EXPECT_EQ(a.allocator.MemoryBlock(), block);
    first->Release();
    EXPECT_EQ(a.allocator.decommitted, 0);
    second->Release();
    EXPECT_EQ(a.allocator.decommitted, 1);
    EXPECT_FALSE(a.allocator.IsDecommitPending());
    EXPECT_EQ(a.allocator.MemoryBlock(), block); // kept until the properties change

    ASSERT_EQ(a.allocator.Commit(), S_OK); // same properties: the samples stand
    first = a.Get();
    ASSERT_EQ(a.allocator.Decommit(), S_OK);
    ASSERT_EQ(a.allocator.Commit(), S_OK); // cancels the pending decommit
    EXPECT_FALSE(a.allocator.IsDecommitPending());
    first->Release();
    // Commit cancelled the pending decommit, so returning first completes none and the count stays
    // at 1.
    EXPECT_EQ(a.allocator.decommitted, 1);
    D_IMediaSample *again = a.Get();
    ASSERT_NE(again, nullptr);
    again->Release();
    a.allocator.Decommit();
    // With no samples out, Decommit completes at once and OnDecommitted runs inside the call,
    // bringing the count to 2.
    EXPECT_EQ(a.allocator.decommitted, 2);
}

TEST(Allocator, NotifiesEveryReleaseAndAnswersTheCallbackInterface) {
    // A stack-held callback whose AddRef and Release only count. This lets the test see the
    // allocator take one reference in SetNotify and drop it when the notify is cleared, and
    // Release reaching 0 deletes nothing.
    struct Notify final : D_IMemAllocatorNotifyCallbackTemp {
        HRESULT QueryInterface(const GUID &, void **) override { return E_NOINTERFACE; }
        uint32_t AddRef() override { return ++references; }
        uint32_t Release() override { return --references; }
        HRESULT NotifyRelease() override {
            ++releases;
            return S_OK;
        }
        int references = 0;
        int releases = 0;
    } notify;
    Allocator a;
    void *found = nullptr;
    // The callback interface is reached through QueryInterface on the allocator itself.
    ASSERT_EQ(a.allocator.QueryInterface(IID_IMemAllocatorCallbackTemp, &found), S_OK);
    auto *callback = static_cast<D_IMemAllocatorCallbackTemp *>(found);
    ASSERT_EQ(callback->SetNotify(&notify), S_OK);
    EXPECT_EQ(notify.references, 1);
    ASSERT_EQ(a.Set(2, 8), S_OK);
    ASSERT_EQ(a.allocator.Commit(), S_OK);
    // Each GetBuffer followed by Release returns a sample to the allocator, and each return calls
    // NotifyRelease once, giving 2.
    a.Get()->Release();
    a.Get()->Release();
    EXPECT_EQ(notify.releases, 2);
    ASSERT_EQ(callback->SetNotify(nullptr), S_OK);
    EXPECT_EQ(notify.references, 0);
    a.allocator.Decommit();
}

// Compares D_CBaseObject::LiveObjectCount before and after, so every allocator created here must
// be gone by the end. One made by CoCreateInstance is deleted by its last Release, shown by
// Release returning 0 and the count dropping back. One made by CreateMemAllocator survives Release
// and goes only with delete.
TEST(Allocator, ObjectCreationGivesACountedSystemAllocator) {
    const int32_t before = D_CBaseObject::LiveObjectCount();
    void *found = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, &found), S_OK);
    auto *allocator = static_cast<D_IMemAllocator *>(found);
    AllocatorProperties request{2, 32, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    D_IMediaSample *sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    sample->Release();
    ASSERT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(D_CBaseObject::LiveObjectCount(), before + 1);
    EXPECT_EQ(allocator->Release(), 0u);
    EXPECT_EQ(D_CBaseObject::LiveObjectCount(), before);

    D_IMemAllocator *own = nullptr;
    ASSERT_EQ(CreateMemAllocator(&own), S_OK);
    EXPECT_EQ(D_CBaseObject::LiveObjectCount(), before + 1);
    own->Release(); // counted by the framework's rule: its creator deletes it
    EXPECT_EQ(D_CBaseObject::LiveObjectCount(), before + 1);
    // The delete goes through D_CMemAllocator, so the whole object is destroyed and the count
    // returns to where it started.
    delete static_cast<D_CMemAllocator *>(own);
    EXPECT_EQ(D_CBaseObject::LiveObjectCount(), before);
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(CreateMemAllocator(nullptr), E_POINTER);
}

namespace {
// One committed sample of 64 bytes.
struct OneSample {
    // The setup calls are not checked here; each test asserts that sample is non-null before using
    // it.
    Allocator a;
    D_CMediaSample *sample = nullptr;
    OneSample() {
        a.Set(1, 64);
        a.allocator.Commit();
        sample = AsSample(a.Get());
    }
    // A test may already have released the sample to 0, so it is released only while it still
    // holds a reference. The allocator is then decommitted.
    ~OneSample() {
        if (sample != nullptr && sample->ReferenceCount() > 0) {
            sample->Release();
        }
        a.allocator.Decommit();
    }
};
} // namespace

TEST(MediaSample, TimesAndMediaTimes) {
    OneSample s;
    ASSERT_NE(s.sample, nullptr);
    ReferenceTime start = 0, stop = 0;
    EXPECT_EQ(s.sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    const ReferenceTime ten = 10, twenty = 20;
    // With only a start given, GetTime reports the stop as start + 1, here 10 and 11, and returns
    // VFW_S_NO_STOP_TIME instead of S_OK.
    EXPECT_EQ(s.sample->SetTime(&ten, nullptr), S_OK);
    EXPECT_EQ(s.sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(stop, 11);
    EXPECT_EQ(s.sample->SetTime(&ten, &twenty), S_OK);
    EXPECT_EQ(s.sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 20);
    // Passing a stop without a start clears the time, so GetTime reports it as not set again.
    EXPECT_EQ(s.sample->SetTime(nullptr, &twenty), S_OK);
    EXPECT_EQ(s.sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);

    int64_t mediaStart = 0, mediaStop = 0;
    EXPECT_EQ(s.sample->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
    // to - from is 2^32 + 5. Keeping 32 bits of that length leaves 5, so the stop read back is
    // 1000 + 5.
    const int64_t from = 1000, to = 1000 + (int64_t{1} << 32) + 5;
    // Media times need both ends: a missing stop is refused with E_POINTER.
    EXPECT_EQ(s.sample->SetMediaTime(&from, nullptr), E_POINTER);
    EXPECT_EQ(s.sample->SetMediaTime(&from, &to), S_OK);
    EXPECT_EQ(s.sample->GetMediaTime(&mediaStart, &mediaStop), S_OK);
    EXPECT_EQ(mediaStart, 1000);
    EXPECT_EQ(mediaStop, 1005); // only the low 32 bits of the length are kept

    // Properties never report the media-time flag.
    SampleProperties p{};
    // GetProperties fills in the record's own size field. A zero-byte request with a null record
    // succeeds, while asking for 4 bytes into a null record is refused.
    EXPECT_EQ(s.sample->GetProperties(sizeof(p), &p), S_OK);
    EXPECT_EQ(p.sampleFlags & kSampleMediaTimeValid, 0u);
    EXPECT_EQ(p.size, sizeof(p));
    EXPECT_EQ(s.sample->GetProperties(0, nullptr), S_OK);
    EXPECT_EQ(s.sample->GetProperties(4, nullptr), E_POINTER);
}

TEST(MediaSample, LengthFlagsAndTypeAreClearedOnReturn) {
    OneSample s;
    ASSERT_NE(s.sample, nullptr);
    // With a 64-byte buffer, 65 is the first length that overflows. A negative length is reported
    // as invalid rather than as an overflow.
    EXPECT_EQ(s.sample->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s.sample->SetActualDataLength(-1), E_INVALIDARG);
    EXPECT_EQ(s.sample->SetActualDataLength(10), S_OK);
    EXPECT_EQ(s.sample->GetActualDataLength(), 10);
    // Pairs each flag setter with its query through member pointers, so the same checks run on all
    // three flags: clear on a fresh sample (S_FALSE), and set after calling the setter with 1
    // (S_OK).
    const struct {
        HRESULT (D_CMediaSample::*set)(int32_t);
        HRESULT (D_CMediaSample::*is)();
    } flags[] = {{&D_CMediaSample::SetSyncPoint, &D_CMediaSample::IsSyncPoint},
                 {&D_CMediaSample::SetPreroll, &D_CMediaSample::IsPreroll},
                 {&D_CMediaSample::SetDiscontinuity, &D_CMediaSample::IsDiscontinuity}};
    for (const auto &flag : flags) {
        EXPECT_EQ((s.sample->*flag.is)(), S_FALSE);
        (s.sample->*flag.set)(1);
        EXPECT_EQ((s.sample->*flag.is)(), S_OK);
    }
    MediaTypeRecord *type = nullptr;
    EXPECT_EQ(s.sample->GetMediaType(&type), S_FALSE);
    OwnedMediaType attached(TestGuid(1), TestGuid(2), TestGuid(3), {1, 2, 3});
    EXPECT_EQ(s.sample->SetMediaType(attached.get()), S_OK);
    // GetMediaType returns a copy owned by the caller, hence the DeleteMediaTypeRecord after the
    // comparison.
    ASSERT_EQ(s.sample->GetMediaType(&type), S_OK);
    EXPECT_TRUE(MediaTypesEqual(type, attached.get()));
    DeleteMediaTypeRecord(type);

    // Dropping the last reference returns the sample to the allocator, which clears its flags and
    // media type but keeps its data length. With a single buffer, the next Get hands back this
    // same object, which the fixture's destructor then releases.
    D_CMediaSample *sample = s.sample;
    EXPECT_EQ(sample->AddRef(), 2u);
    EXPECT_EQ(sample->Release(), 1u);
    EXPECT_EQ(sample->Release(), 0u); // back to the allocator
    EXPECT_EQ(sample->Flags(), 0u);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), 10); // kept
    EXPECT_EQ(s.a.Get(), sample);                 // and handed out again
}

// Every refused record must leave the sample unchanged. Its length stays at 64, the full buffer,
// and its media type keeps subtype TestGuid(2) from first.
TEST(MediaSample, SetPropertiesChecksBeforeChanging) {
    OneSample s;
    ASSERT_NE(s.sample, nullptr);
    uint8_t *buffer = nullptr;
    s.sample->GetPointer(&buffer);
    OwnedMediaType first(TestGuid(1), TestGuid(2), TestGuid(3), {1});
    OwnedMediaType second(TestGuid(1), TestGuid(9), TestGuid(3), {2});
    s.sample->SetMediaType(first.get());

    // Builds a record that would change every field, with the record's own size field set to size;
    // each refused case then spoils one part of it.
    const auto record = [&](uint32_t size, uint32_t flags) {
        SampleProperties p{};
        p.size = size;
        p.typeSpecificFlags = 0x77;
        p.sampleFlags = flags;
        p.actualDataLength = 32;
        p.start = 5;
        p.stop = 6;
        p.streamId = 1;
        p.mediaType = second.get();
        p.buffer = buffer;
        p.bufferSize = 64;
        return p;
    };
    // Byte count covering the record up to and including the media type pointer, so no field after
    // it is passed.
    const uint32_t throughType = offsetof(SampleProperties, mediaType) + sizeof(MediaTypeRecord *);
    struct Case {
        const char *name;
        uint32_t size;
        SampleProperties p;
        HRESULT result;
    };
    SampleProperties foreignBuffer = record(sizeof(SampleProperties), 0);
    foreignBuffer.buffer = buffer + 1;
    SampleProperties otherSize = record(sizeof(SampleProperties), 0);
    otherSize.bufferSize = 128;
    SampleProperties tooLong = record(offsetof(SampleProperties, actualDataLength) + 4, 0);
    tooLong.actualDataLength = 65;
    SampleProperties noType = record(throughType, kSampleTypeChanged);
    noType.mediaType = nullptr;
    // In the first case the size passed is valid, but the record's own size field claims 12 bytes
    // more than the known record.
    const Case refused[] = {
        {"record larger than known", sizeof(SampleProperties), record(sizeof(SampleProperties) + 12, 0), E_INVALIDARG},
        {"unknown flag", 12, record(12, 0x200), E_INVALIDARG},
        {"start flag without a start", 12, record(12, kSampleTimeValid), E_INVALIDARG},
        {"foreign buffer", sizeof(SampleProperties), foreignBuffer, E_INVALIDARG},
        {"other buffer size", sizeof(SampleProperties), otherSize, E_INVALIDARG},
        {"length beyond the buffer", 64, tooLong, E_INVALIDARG},
        {"type flag without a type", throughType, noType, E_POINTER},
    };
    for (const Case &c : refused) {
        EXPECT_EQ(s.sample->SetProperties(c.size, &c.p), c.result) << c.name;
        EXPECT_EQ(s.sample->GetActualDataLength(), 64) << c.name;
        MediaTypeRecord *type = nullptr;
        ASSERT_EQ(s.sample->GetMediaType(&type), S_OK) << c.name;
        EXPECT_EQ(type->subtype, TestGuid(2)) << c.name;
        DeleteMediaTypeRecord(type);
    }
    // Three bytes with a null record succeed with nothing read, while eight bytes with a null
    // record are refused.
    EXPECT_EQ(s.sample->SetProperties(3, nullptr), S_OK);
    EXPECT_EQ(s.sample->SetProperties(8, nullptr), E_POINTER);

    // Eight bytes change only the type-specific flags.
    SampleProperties eight = record(8, kSampleSplicePoint);
    EXPECT_EQ(s.sample->SetProperties(8, &eight), S_OK);
    SampleProperties got{};
    s.sample->GetProperties(sizeof(got), &got);
    EXPECT_EQ(got.typeSpecificFlags, 0x77u);
    EXPECT_EQ(got.sampleFlags, kSampleTypeChanged);

    // Up to the type: flags, length, times, stream id and the new type.
    SampleProperties withType = record(throughType, kSampleTypeChanged | kSampleSplicePoint);
    EXPECT_EQ(s.sample->SetProperties(throughType, &withType), S_OK);
    s.sample->GetProperties(sizeof(got), &got);
    EXPECT_EQ(got.sampleFlags, kSampleTypeChanged | kSampleSplicePoint);
    EXPECT_EQ(got.actualDataLength, 32);
    EXPECT_EQ(got.start, 5);
    EXPECT_EQ(got.stop, 6);
    EXPECT_EQ(got.streamId, 1u);
    ASSERT_NE(got.mediaType, nullptr);
    EXPECT_EQ(got.mediaType->subtype, TestGuid(9));
    EXPECT_NE(got.mediaType, second.get()); // a copy is attached
}
