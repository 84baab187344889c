/*
 * Backs the media-framework platform with in-process fakes. Install points a file-wide pointer at
 * the TestMediaPlatform and registers four callbacks; the reader-creating callback reads the named
 * file, decodes it with DecodeTheoraReference and hands out a TestReader over the decoded frames.
 * The reader and its callbacks read settings from that shared platform and record calls into it,
 * so Install must run before any reader is made. Each fake object is heap-allocated and frees
 * itself in Release. A sample holds a frame's Y, U and V planes back to back, and each buffer
 * taken from a sample is a further copy.
 */
#include "support/test_source_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "support/theora_writer.h"

namespace {

// Shared by the callbacks and the fake reader; Uninstall sets it back to null, which is why the
// reader's destructor checks it before counting.
TestMediaPlatform *active = nullptr;

// Owns its bytes; Lock exposes them with the maximum and current lengths both equal to their size,
// and Unlock has nothing to undo.
struct TestBuffer final : MfMediaBuffer {
    std::vector<uint8_t> bytes;
    MfResult Lock(uint8_t **data, uint32_t *maxLength, uint32_t *currentLength) override {
        *data = bytes.data();
        *maxLength = *currentLength = static_cast<uint32_t>(bytes.size());
        return kMfOk;
    }
    MfResult Unlock() override { return kMfOk; }
    void Release() override { delete this; }
};

struct TestSample final : MfSample {
    std::vector<uint8_t> bytes;
    MfResult GetBufferByIndex(uint32_t index, MfMediaBuffer **buffer) override {
        if (index != 0) {
            return kMfFail;
        }
        // Each call returns a fresh copy that the caller releases, so the sample's own bytes stay
        // unchanged whatever is done to a buffer.
        auto *copy = new TestBuffer;
        copy->bytes = bytes;
        *buffer = copy;
        return kMfOk;
    }
    void Release() override { delete this; }
};

struct TestType final : MfMediaType {
    // SetUINT32 widens into the same map, so a value set as 32 bits is read back through
    // GetUINT64.
    std::map<MfAttribute, uint64_t> values;
    MfResult GetUINT64(MfAttribute key, uint64_t *value) override {
        auto found = values.find(key);
        if (found == values.end()) {
            return kMfFail;
        }
        *value = found->second;
        return kMfOk;
    }
    MfResult SetUINT64(MfAttribute key, uint64_t value) override { return values[key] = value, kMfOk; }
    MfResult SetUINT32(MfAttribute key, uint32_t value) override { return values[key] = value, kMfOk; }
    void Release() override { delete this; }
};

struct TestReader final : MfSourceReader {
    // next is the index of the frame ReadSample serves next; iyuv records whether
    // SetCurrentMediaType accepted IYUV.
    std::vector<ReferenceFrame> frames;
    size_t next = 0;
    bool iyuv = false;
    TestReader() { active->liveReaders++; }
    ~TestReader() {
        if (active != nullptr) {
            active->liveReaders--;
        }
    }
    int64_t FrameTime(size_t frame) const {
        // A reader that reports a zero rate still times its samples at 30 fps.
        const uint32_t numerator = active->fpsNumerator != 0 ? active->fpsNumerator : 30;
        const uint32_t denominator = active->fpsNumerator != 0 ? active->fpsDenominator : 1;
        // Time is in 100-nanosecond units, frame * denominator * 10^7 / numerator; e.g. frame 3 at
        // 30/1 gives 30000000 / 30 = 1000000.
        return static_cast<int64_t>(frame) * denominator * 10000000 / numerator;
    }
    MfResult GetCurrentMediaType(uint32_t, MfMediaType **type) override {
        auto *native = new TestType;
        // Width goes in the high 32 bits and height in the low, both from the first frame; frames
        // is never empty here because the open callback refuses files that decode to none.
        native->values[MfAttribute::FrameSize] =
            static_cast<uint64_t>(frames[0].width) << 32 | static_cast<uint32_t>(frames[0].height);
        // The rate is reported exactly as set on the platform, zero included, even though
        // FrameTime falls back to 30/1.
        native->values[MfAttribute::FrameRate] =
            static_cast<uint64_t>(active->fpsNumerator) << 32 | active->fpsDenominator;
        native->values[MfAttribute::PixelAspectRatio] = 1ULL << 32 | 1;
        *type = native;
        return kMfOk;
    }
    MfResult SetCurrentMediaType(uint32_t, MfMediaType *type) override {
        uint64_t subtype = 0;
        // The return code is ignored, so a type without a subtype is recorded as 0 and then
        // refused.
        type->GetUINT64(MfAttribute::Subtype, &subtype);
        active->outputSubtype = static_cast<uint32_t>(subtype);
        iyuv = subtype == MfFourCC('I', 'Y', 'U', 'V');
        // Any subtype is recorded in outputSubtype before the check, so a refused request is still
        // visible to the test.
        return iyuv ? kMfOk : kMfFail;
    }
    MfResult GetPresentationAttribute(uint32_t, MfAttribute key, int64_t *value) override {
        if (key != MfAttribute::Duration) {
            return kMfFail;
        }
        *value = FrameTime(frames.size());
        return kMfOk;
    }
    MfResult SetCurrentPosition(int64_t position) override {
        // Every seek is recorded. The loop skips each frame whose end time is at or before
        // position, so the next read returns the frame covering it: at 30/1, position 500000 stops
        // at next 1, and any position at or past the duration leaves next at the frame count,
        // giving end of stream.
        active->positions.push_back(position);
        next = 0;
        while (next < frames.size() && FrameTime(next + 1) <= position) {
            next++;
        }
        return kMfOk;
    }
    MfResult ReadSample(uint32_t, uint32_t, uint32_t *flags, int64_t *timestamp, MfSample **sample) override {
        *sample = nullptr;
        *flags = 0;
        // Past the last frame the read succeeds with the end-of-stream flag and a null sample.
        if (next >= frames.size()) {
            *flags = kMfFlagEndOfStream;
            return kMfOk;
        }
        const ReferenceFrame &frame = frames[next];
        *timestamp = FrameTime(next);
        next++;
        auto *out = new TestSample;
        // Planes follow each other with no padding, Y then U then V, the IYUV layout.
        out->bytes = frame.y;
        out->bytes.insert(out->bytes.end(), frame.u.begin(), frame.u.end());
        out->bytes.insert(out->bytes.end(), frame.v.begin(), frame.v.end());
        *sample = out;
        return kMfOk;
    }
    void Release() override { delete this; }
};

} // namespace

void TestMediaPlatform::Install() {
    active = this;
    // The table is built once, but its lambdas go through active, so a later Install redirects
    // them to the newer instance.
    static const MediaFoundationPlatform platform = {
        [](uint32_t, uint32_t) -> MfResult {
            // Counted even when failStartup makes the call fail.
            active->startups++;
            return active->failStartup ? kMfFail : kMfOk;
        },
        []() -> MfResult { return active->shutdowns++, kMfOk; },
        [](const char16_t *url, MfSourceReader **reader) -> MfResult {
            std::u16string name(url);
            // Every request is recorded before the refusal check, so a refused name still appears
            // in openedUrls.
            active->openedUrls.push_back(name);
            if (name == active->refusedUrl) {
                return kMfFail;
            }
            std::string path;
            for (char16_t c : name) {
                // Backslashes become slashes and each UTF-16 unit is narrowed to one char by a
                // plain cast.
                path += c == u'\\' ? '/' : static_cast<char>(c);
            }
            std::ifstream file(path, std::ios::binary);
            // A file that cannot be opened yields no bytes, hence no frames, and is refused below.
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            // A file may carry a 4-byte mark in front of its Ogg data, so that
            // only this reader (and not the layer's own Theora decoder) reads it.
            if (bytes.size() > 4 && std::memcmp(bytes.data(), kTestMediaMark, 4) == 0) {
                bytes.erase(bytes.begin(), bytes.begin() + 4);
            }
            std::vector<ReferenceFrame> frames = DecodeTheoraReference(bytes);
            // Files with no decodable Theora stream are refused, which also keeps frames[0] in
            // range for GetCurrentMediaType.
            if (frames.empty()) {
                return kMfFail;
            }
            auto *made = new TestReader;
            made->frames = std::move(frames);
            *reader = made;
            return kMfOk;
        },
        [](MfMediaType **type) -> MfResult { return *type = new TestType, kMfOk; },
    };
    SetMediaFoundationPlatform(&platform);
}

void TestMediaPlatform::Uninstall() {
    // Static, so it removes whichever platform is installed; once active is null, readers
    // destroyed later skip their count.
    SetMediaFoundationPlatform(nullptr);
    active = nullptr;
}
