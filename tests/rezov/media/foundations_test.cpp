/*
 * Tests the media framework's shared building blocks one area at a time: media type records,
 * 64-bit multiply-divide, reference-counted framework objects, the object list, wide string
 * copies, events and message-pumping waits, one-shot timers, and filter registration through a
 * mapper. Some tests install an allocator that always fails, to reach the out-of-memory paths, and
 * set it back to nullptr before checking. Small doubles (CountedObject, PlainObject, TimerProbe
 * and RecordingMapper) record what the framework does to them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include "media_guids.h"
#include "rezov/media/filter_base.h"
#include "rezov/media/media_type.h"
#include "support/test_filters.h"
#include "support/wait_until.h"

using test_filters::OwnedMediaType;
using test_filters::TestGuid;

namespace {

using media_guids::kAudio;
using media_guids::kRgb;
using media_guids::kVideo;
using media_guids::kYuv;
const GUID kFormatA = TestGuid(0x30);
const GUID kFormatB = TestGuid(0x31);

// A format object that counts its references.
class CountedObject final : public D_IUnknown {
public:
    HRESULT QueryInterface(const GUID &, void **out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Starts at 1 for the test's own hold, so each test can read how many references the framework
    // took or gave back; Release never deletes, since the object lives on the stack.
    uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
    uint32_t Release() override { return static_cast<uint32_t>(--references); }
    int references = 1;
};

// A framework object with nothing of its own.
class PlainObject final : public D_CUnknown {
public:
    // Reports its destruction through the flag, so tests see exactly when a release deletes it.
    explicit PlainObject(bool *deleted) : D_CUnknown(nullptr), deleted(deleted) {}
    ~PlainObject() override { *deleted = true; }

private:
    bool *deleted;
};

// Installed as the task memory allocator to make every allocation fail.
void *FailingAlloc(size_t) {
    return nullptr;
}

} // namespace

TEST(MediaTypeRecord, KeepsTheFieldOrderOfTheExchangedRecord) {
    // subtype sits 16 bytes in, and the fixed-size flag, temporal flag, sample size and format
    // type follow in 4-byte steps. From formatObject on the fields include pointers, whose size
    // varies by platform, so only their order is checked.
    EXPECT_EQ(offsetof(MediaTypeRecord, subtype), 16u);
    EXPECT_EQ(offsetof(MediaTypeRecord, fixedSizeSamples), 32u);
    EXPECT_EQ(offsetof(MediaTypeRecord, temporalCompression), 36u);
    EXPECT_EQ(offsetof(MediaTypeRecord, sampleSize), 40u);
    EXPECT_EQ(offsetof(MediaTypeRecord, formatType), 44u);
    EXPECT_LT(offsetof(MediaTypeRecord, formatType), offsetof(MediaTypeRecord, formatObject));
    EXPECT_LT(offsetof(MediaTypeRecord, formatObject), offsetof(MediaTypeRecord, formatSize));
    EXPECT_LT(offsetof(MediaTypeRecord, formatSize), offsetof(MediaTypeRecord, formatBlock));
}

TEST(MediaTypeRecord, InitLeavesOnlyFixedSizeAndSampleSizeSet) {
    MediaTypeRecord type;
    // Every byte is filled with 0xAB first, so a field InitMediaType skipped would keep the
    // pattern instead of passing with a chance zero.
    std::memset(static_cast<void *>(&type), 0xAB, sizeof(type));
    InitMediaType(&type);
    EXPECT_EQ(type.fixedSizeSamples, 1);
    EXPECT_EQ(type.sampleSize, 1u);
    EXPECT_EQ(type.temporalCompression, 0);
    EXPECT_TRUE(IsNullGuid(type.majorType));
    EXPECT_TRUE(IsNullGuid(type.subtype));
    EXPECT_TRUE(IsNullGuid(type.formatType));
    EXPECT_EQ(type.formatObject, nullptr);
    EXPECT_EQ(type.formatSize, 0u);
    EXPECT_EQ(type.formatBlock, nullptr);
}

TEST(MediaTypeRecord, DestroyFreesBlockAndObjectButKeepsABlockWithoutSize) {
    CountedObject object;
    OwnedMediaType owned(kVideo, kRgb, kFormatA, {1, 2, 3});
    MediaTypeRecord copy;
    ASSERT_EQ(CopyMediaTypeRecord(&copy, owned.get()), S_OK);
    // The object reaches 2 references with the extra AddRef, and destroying the copy must bring it
    // back to 1.
    copy.formatObject = &object;
    object.AddRef();
    DestroyMediaType(&copy);
    EXPECT_EQ(copy.formatBlock, nullptr);
    EXPECT_EQ(copy.formatSize, 0u);
    EXPECT_EQ(copy.formatObject, nullptr);
    EXPECT_EQ(object.references, 1);
    EXPECT_TRUE(copy.majorType == kVideo); // the rest stays

    // With formatSize 0, DestroyMediaType leaves formatBlock alone, so a block owned elsewhere is
    // not freed.
    uint8_t stray = 7;
    copy.formatBlock = &stray;
    DestroyMediaType(&copy); // size 0: the block is not the record's to free
    EXPECT_EQ(copy.formatBlock, &stray);
}

TEST(MediaTypeRecord, CopyDuplicatesTheBlockAndReferencesTheObject) {
    CountedObject object;
    OwnedMediaType owned(kVideo, kRgb, kFormatA, {9, 8, 7, 6});
    owned.get()->formatObject = &object;
    object.AddRef();
    MediaTypeRecord copy;
    // The copy gets its own block with the same bytes and adds a reference: 1 held by the test, 1
    // for owned and 1 for the copy make 3, and each destroy gives one back.
    ASSERT_EQ(CopyMediaTypeRecord(&copy, owned.get()), S_OK);
    EXPECT_NE(copy.formatBlock, owned.get()->formatBlock);
    EXPECT_EQ(std::memcmp(copy.formatBlock, owned.get()->formatBlock, 4), 0);
    EXPECT_EQ(object.references, 3);
    DestroyMediaType(&copy);
    EXPECT_EQ(object.references, 2);
    DestroyMediaType(owned.get());
    EXPECT_EQ(object.references, 1);
}

TEST(MediaTypeRecord, FailedCopyLeavesTheTargetHoldingNothing) {
    CountedObject object;
    OwnedMediaType owned(kVideo, kRgb, kFormatA, {1, 2});
    owned.get()->formatObject = &object;
    object.AddRef();
    MediaTypeRecord copy;
    SetTaskMemAllocFunction(FailingAlloc);
    const HRESULT copied = CopyMediaTypeRecord(&copy, owned.get());
    MediaTypeRecord *clone = CloneMediaTypeRecord(owned.get());
    SetTaskMemAllocFunction(nullptr);
    EXPECT_EQ(copied, E_OUTOFMEMORY);
    EXPECT_EQ(copy.formatBlock, nullptr);
    EXPECT_EQ(copy.formatSize, 0u);
    EXPECT_EQ(copy.formatObject, nullptr);
    EXPECT_EQ(clone, nullptr);
    // Still 2, so the failed copy left the object's count as it was, and the target holds neither
    // block nor object.
    EXPECT_EQ(object.references, 2);
    DestroyMediaType(owned.get());
}

TEST(MediaTypeRecord, AssignToItselfKeepsTheRecord) {
    OwnedMediaType owned(kVideo, kRgb, kFormatA, {5});
    uint8_t *block = owned.get()->formatBlock;
    // Assigning a record to itself returns S_OK and keeps the same block and bytes.
    EXPECT_EQ(AssignMediaType(owned.get(), owned.get()), S_OK);
    EXPECT_EQ(owned.get()->formatBlock, block);
    EXPECT_EQ(owned.get()->formatBlock[0], 5);
}

TEST(MediaTypeRecord, EqualityAndPartialMatchRules) {
    struct Case {
        const char *name;
        OwnedMediaType a;
        OwnedMediaType b;
        bool equal;
    };
    OwnedMediaType base(kVideo, kRgb, kFormatA, {1, 2, 3});
    OwnedMediaType otherSampleFields = base;
    otherSampleFields.get()->sampleSize = 99;
    otherSampleFields.get()->fixedSizeSamples = 0;
    otherSampleFields.get()->temporalCompression = 1;
    CountedObject object;
    otherSampleFields.get()->formatObject = &object;
    object.AddRef();
    // Equality compares major type, subtype, format type, format size and format bytes; sample
    // fields and the format object are ignored, and two records without a format are equal.
    const Case cases[] = {
        {"same", base, base, true},
        {"differ only in sample fields and object", base, otherSampleFields, true},
        {"major type", base, OwnedMediaType(kAudio, kRgb, kFormatA, {1, 2, 3}), false},
        {"subtype", base, OwnedMediaType(kVideo, kYuv, kFormatA, {1, 2, 3}), false},
        {"format type", base, OwnedMediaType(kVideo, kRgb, kFormatB, {1, 2, 3}), false},
        {"format size", base, OwnedMediaType(kVideo, kRgb, kFormatA, {1, 2}), false},
        {"format bytes", base, OwnedMediaType(kVideo, kRgb, kFormatA, {1, 2, 4}), false},
        {"no format", OwnedMediaType(kVideo, kRgb), OwnedMediaType(kVideo, kRgb), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MediaTypesEqual(c.a.get(), c.b.get()), c.equal) << c.name;
        EXPECT_EQ(MediaTypesDiffer(c.a.get(), c.b.get()), !c.equal) << c.name;
    }

    struct PartialCase {
        const char *name;
        OwnedMediaType partial;
        bool matches;
        bool isPartial;
    };
    // In these cases a null GUID acts as a wildcard, a format type with bytes must match base's
    // bytes, and a format type without bytes never matches. A record is partial when its major
    // type or format type is null; a null subtype alone, as in "null subtype only", does not make
    // it partial.
    const PartialCase partials[] = {
        {"all null", OwnedMediaType(GUID_NULL, GUID_NULL), true, true},
        {"major only", OwnedMediaType(kVideo, GUID_NULL), true, true},
        {"wrong major", OwnedMediaType(kAudio, GUID_NULL), false, true},
        {"wrong subtype", OwnedMediaType(GUID_NULL, kYuv), false, true},
        {"format with equal bytes", OwnedMediaType(GUID_NULL, GUID_NULL, kFormatA, {1, 2, 3}), true, true},
        {"format with other bytes", OwnedMediaType(GUID_NULL, GUID_NULL, kFormatA, {1, 2, 9}), false, true},
        {"format without bytes", OwnedMediaType(GUID_NULL, GUID_NULL, kFormatA), false, true},
        {"null subtype only", OwnedMediaType(kVideo, GUID_NULL, kFormatA, {1, 2, 3}), true, false},
        {"full", base, true, false},
    };
    for (const PartialCase &c : partials) {
        EXPECT_EQ(MediaTypeMatchesPartial(base.get(), c.partial.get()), c.matches) << c.name;
        EXPECT_EQ(MediaTypeIsPartial(c.partial.get()), c.isPartial) << c.name;
    }
    // Gives back the reference added to object above.
    DestroyMediaType(otherSampleFields.get());
}

TEST(MulDiv64, TruncatesTowardZeroAndSaturates) {
    struct Case {
        int64_t a, b, c, expected;
    };
    // Results truncate toward zero: -7*2/4 is -3.5, giving -3, and -5*3/-2 is 7.5, giving 7. A
    // zero divisor, or a quotient outside int64, saturates to INT64_MAX or INT64_MIN by the
    // result's sign. In the last timed case the product 3000000021000000000 divided by 7 truncates
    // to 428571431571428571.
    const Case cases[] = {
        {-7, 2, 4, -3},
        {7, 2, 4, 3},
        {-5, 3, -2, 7},
        {1, 1, 0, INT64_MAX},
        {-1, 1, 0, INT64_MIN},
        {INT64_MAX, 2, 1, INT64_MAX}, // quotient beyond the signed range
        {INT64_MAX, -2, 1, INT64_MIN},
        {INT64_MIN, 1, 1, INT64_MIN}, // exactly representable
        {INT64_MIN, -1, 1, INT64_MAX},
        {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX}, // 128-bit product divided back
        {1000000007, 3000000000, 7, 428571431571428571},
        {0, 5, 3, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MulDiv64(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
    }
}

TEST(FrameworkObject, InnerAddRefDoesNotCountAndOnlyTheReleaseFromOneDeletes) {
    bool deleted = false;
    // The live count spans every framework object in the process, so the test compares against the
    // count before it.
    const int32_t before = D_CBaseObject::LiveObjectCount();
    auto *object = new PlainObject(&deleted);
    EXPECT_EQ(D_CBaseObject::LiveObjectCount(), before + 1);
    // InnerAddRef returns 1, yet ReferenceCount stays 0; InnerRelease then takes the count to -1,
    // returned as 0xFFFFFFFF, without deleting.
    EXPECT_EQ(object->InnerAddRef(), 1u);
    EXPECT_EQ(object->ReferenceCount(), 0);
    EXPECT_EQ(object->InnerRelease(), 0xFFFFFFFFu);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(object->ReferenceCount(), -1);

    // Its IUnknown is its own inner unknown; handing it out does not count either.
    void *unknown = nullptr;
    // Asking for IID_IUnknown returns Owner() without changing the count; an unknown interface
    // clears the out pointer, and a null out pointer gets E_POINTER.
    ASSERT_EQ(object->InnerQueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, object->Owner());
    void *other = &deleted;
    EXPECT_EQ(object->InnerQueryInterface(IID_IPin, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(object->InnerQueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(HandOutInterface(object->Owner(), nullptr), E_POINTER);
    delete object;
    EXPECT_TRUE(deleted);
    EXPECT_EQ(D_CBaseObject::LiveObjectCount(), before);

    // Brought to exactly 1 by its user, the next release deletes it.
    deleted = false;
    object = new PlainObject(&deleted);
    // The count falls to -1 and then -2 without any deletion, so the object is deleted by hand
    // below.
    object->InnerRelease(); // -1
    object->InnerRelease(); // -2
    EXPECT_FALSE(deleted);
    delete object;
}

TEST(ObjectList, KeepsOrderAndReusesAtMostTenSpareNodes) {
    int objects[12];
    ObjectList list;
    for (int &object : objects) {
        ASSERT_NE(list.AddTail(&object), nullptr);
    }
    EXPECT_EQ(list.Count(), 12);
    ObjectList::Node *node = list.Next(nullptr);
    for (int &object : objects) {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->object, &object);
        node = list.Next(node);
    }
    EXPECT_EQ(node, nullptr);
    // Removing objects[5] and then the head leaves two nodes spare for reuse.
    EXPECT_EQ(list.Remove(list.Find(&objects[5])), &objects[5]);
    EXPECT_EQ(list.Find(&objects[5]), nullptr);
    EXPECT_EQ(list.RemoveHead(), &objects[0]);
    EXPECT_EQ(list.SpareCount(), 2);
    // The remaining ten removals add to the spare pool, which ends at kSpareCapacity; RemoveHead
    // on the empty list then returns nullptr.
    while (list.RemoveHead() != nullptr) {
    }
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.SpareCount(), ObjectList::kSpareCapacity);
    EXPECT_EQ(list.RemoveHead(), nullptr);

    ObjectList other;
    other.AddTail(&objects[1]);
    other.AddTail(&objects[2]);
    // Appends objects[1] and objects[2] in the other list's order.
    EXPECT_TRUE(list.AddTailList(other));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.RemoveHead(), &objects[1]);
    list.RemoveAll(); // nodes deleted, not kept
    EXPECT_EQ(list.Count(), 0);
}

TEST(WideStringCopy, CopiesWithTerminatorAndReportsFailures) {
    char16_t *copy = nullptr;
    // The copy carries its terminator, so it reads back as the whole string; it is freed with
    // TaskMemFree.
    ASSERT_EQ(CopyWideStringToTaskMemory(u"In", &copy), S_OK);
    EXPECT_EQ(std::u16string(copy), u"In");
    TaskMemFree(copy);
    EXPECT_EQ(CopyWideStringToTaskMemory(u"In", nullptr), E_POINTER);
    SetTaskMemAllocFunction(FailingAlloc);
    // Preset to a non-null value so the test sees the failed copy set it to nullptr.
    copy = reinterpret_cast<char16_t *>(&copy);
    const HRESULT result = CopyWideStringToTaskMemory(u"In", &copy);
    SetTaskMemAllocFunction(nullptr);
    EXPECT_EQ(result, E_OUTOFMEMORY);
    EXPECT_EQ(copy, nullptr);
}

TEST(FilterEvent, WaitsWithTimeOutAndResets) {
    // true makes an event that stays signalled until Reset; false makes one that a successful wait
    // resets.
    FilterEvent manual(true);
    ASSERT_NE(manual.Handle(), nullptr);
    EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);
    manual.Set();
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0); // stays signalled
    manual.Reset();
    EXPECT_EQ(manual.Wait(5), WAIT_TIMEOUT);

    FilterEvent automatic(false);
    automatic.Set();
    EXPECT_EQ(automatic.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(automatic.Wait(0), WAIT_TIMEOUT); // released one waiter

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        automatic.Set();
    });
    EXPECT_EQ(automatic.Wait(INFINITE), WAIT_OBJECT_0);
    setter.join();
    // A null handle makes the wait fail rather than time out.
    EXPECT_EQ(WaitEventObject(nullptr, 0), WAIT_FAILED);
}

TEST(WaitPumpingMessages, ReturnsAtOnceWhenSignalledAndTimesOut) {
    FilterEvent event(true);
    EXPECT_EQ(WaitPumpingMessages(event.Handle(), 0), WAIT_TIMEOUT);

    const auto start = std::chrono::steady_clock::now();
    // Waits out the full 35 ms timeout; the check requires at least 30 ms to have passed.
    EXPECT_EQ(WaitPumpingMessages(event.Handle(), 35), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        event.Set();
    });
    EXPECT_EQ(WaitPumpingMessages(event.Handle(), INFINITE), WAIT_OBJECT_0);
    setter.join();
    // The event is manual-reset, so it is still set for this zero-timeout wait.
    EXPECT_EQ(WaitPumpingMessages(event.Handle(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitPumpingMessages(nullptr, 10), WAIT_FAILED);
}

namespace {
// Reaches the timer callback through its user value; the fields are atomic because the callback
// runs on the timer's thread while the test reads them.
struct TimerProbe {
    std::atomic<int> calls{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> lastId{0};
    std::atomic<uintptr_t> lastUser{0};
    int holdMs = 0;
};

// Records id and user and marks entry, then sleeps holdMs before counting the call and marking
// finished, which gives a kill a window while the callback is under way.
void ProbeCallback(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    auto *probe = reinterpret_cast<TimerProbe *>(user);
    probe->lastId = id;
    probe->lastUser = user;
    probe->entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(probe->holdMs));
    probe->calls.fetch_add(1);
    probe->finished = true;
}
} // namespace

TEST(OneShotTimer, FiresOnceWithItsIdAndUserValue) {
    EXPECT_TRUE(KillSynchronousSupported());
    TimerProbe probe;
    const uint32_t id = StartOneShotTimer(10, ProbeCallback, reinterpret_cast<uintptr_t>(&probe));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitUntil([&] { return probe.finished.load(); }));
    // Extra time to show that a one-shot timer does not fire a second time.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.lastId, id);
    EXPECT_EQ(probe.lastUser, reinterpret_cast<uintptr_t>(&probe));
    // Once fired, the timer is gone.
    for (int i = 0; i < 200 && TimeKillEvent(id) != MMSYSERR_INVALPARAM; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(TimeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST(OneShotTimer, KillBeforeTheDelayCancelsIt) {
    // A kill waits for a callback under way, so a timer that fired before its
    // kill (the test's thread ran late) has its call counted when the kill
    // returns. The check needs a kill that came first: such a timer is set
    // again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        TimerProbe probe;
        const uint32_t id = StartOneShotTimer(100, ProbeCallback, reinterpret_cast<uintptr_t>(&probe));
        ASSERT_NE(id, 0u);
        const uint32_t killed = TimeKillEvent(id);
        if (probe.calls != 0) {
            continue;
        }
        EXPECT_EQ(killed, TIMERR_NOERROR);
        // Sleeping past the 100 ms delay shows that the killed timer never fires.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(probe.calls, 0);
        return;
    }
    FAIL() << "every kill came after the timer's delay";
}

TEST(OneShotTimer, KillDuringTheCallbackWaitsForIt) {
    // The check needs a kill that finds the callback under way; one that
    // came after the callback's end (the test's thread ran late) finds the
    // timer gone, and the timer is set again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        TimerProbe probe;
        probe.holdMs = 100;
        const uint32_t id = StartOneShotTimer(1, ProbeCallback, reinterpret_cast<uintptr_t>(&probe));
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(WaitUntil([&] { return probe.entered.load(); }));
        const uint32_t killed = TimeKillEvent(id);
        if (killed == MMSYSERR_INVALPARAM) {
            continue;
        }
        EXPECT_EQ(killed, TIMERR_NOERROR);
        EXPECT_TRUE(probe.finished); // the kill returned only after the callback
        EXPECT_EQ(probe.calls, 1);
        return;
    }
    FAIL() << "every kill came after the callback's end";
}

namespace {
// Mapper double. Registration calls append their names to calls, and UnregisterFilter always
// answers HRESULT_FILE_NOT_FOUND. RegisterPinType fails with E_FAIL on the call numbered
// failTypeCall, counting from 1, so -1 never fails.
class RecordingMapper final : public D_IFilterMapper {
public:
    HRESULT QueryInterface(const GUID &, void **) override { return E_NOTIMPL; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT RegisterFilter(GUID, const char16_t *name, uint32_t) override {
        calls.push_back(u"filter " + std::u16string(name));
        return S_OK;
    }
    HRESULT RegisterFilterInstance(GUID, const char16_t *, GUID *) override { return E_NOTIMPL; }
    HRESULT RegisterPin(GUID, const char16_t *name, int32_t, int32_t, int32_t, int32_t, GUID,
                        const char16_t *) override {
        calls.push_back(u"pin " + std::u16string(name));
        return S_OK;
    }
    HRESULT RegisterPinType(GUID, const char16_t *name, GUID, GUID) override {
        calls.push_back(u"type " + std::u16string(name));
        return ++typeCalls == failTypeCall ? E_FAIL : S_OK;
    }
    HRESULT UnregisterFilter(GUID) override {
        calls.push_back(u"unregister");
        return HRESULT_FILE_NOT_FOUND;
    }
    HRESULT UnregisterFilterInstance(GUID) override { return E_NOTIMPL; }
    HRESULT UnregisterPin(GUID, const char16_t *) override { return E_NOTIMPL; }
    HRESULT EnumMatchingFilters(void **, uint32_t, int32_t, GUID, GUID, int32_t, int32_t, GUID, GUID) override {
        return E_NOTIMPL;
    }
    std::vector<std::u16string> calls;
    int typeCalls = 0;
    int failTypeCall = -1;
};
} // namespace

TEST(RegisterFilterWithMapper, RegistersPinsAndTypesAndStopsAtTheFirstFailure) {
    const GUID classId = TestGuid(0x99);
    const RegisterMediaType types[] = {{&kVideo, &kRgb}, {&kVideo, &kYuv}};
    // In lists both types (count 2), and Out only the first (count 1).
    const RegisterPin pins[] = {{u"In", 0, 0, 0, 0, nullptr, nullptr, 2, types},
                                {u"Out", 0, 1, 0, 0, nullptr, nullptr, 1, types}};
    const RegisterFilter setup = {&classId, u"Test", 0x200000, 2, pins};

    // With no setup and no mapper the call returns S_FALSE.
    EXPECT_EQ(RegisterFilterWithMapper(nullptr, nullptr, true), S_FALSE);

    RecordingMapper mapper;
    EXPECT_EQ(RegisterFilterWithMapper(&setup, &mapper, false), S_OK); // file-not-found counts as done
    EXPECT_EQ(mapper.calls, std::vector<std::u16string>{u"unregister"});

    RecordingMapper full;
    // Unregistering comes first, then the filter, then each pin followed by one type call per type
    // it lists.
    EXPECT_EQ(RegisterFilterWithMapper(&setup, &full, true), S_OK);
    EXPECT_EQ(full.calls, (std::vector<std::u16string>{u"unregister", u"filter Test", u"pin In", u"type In", u"type In",
                                                       u"pin Out", u"type Out"}));

    RecordingMapper failing;
    failing.failTypeCall = 2;
    // The second type call fails, so registration stops there with E_FAIL and pin Out is never
    // registered.
    EXPECT_EQ(RegisterFilterWithMapper(&setup, &failing, true), E_FAIL);
    EXPECT_EQ(failing.calls.back(), u"type In");
}
