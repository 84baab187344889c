/*
 * Implements the framework services over plain C++ and FFmpeg: a reference-counted attribute store
 * with 16-byte keys, asynchronous-call results whose creation can be forced to fail a set number
 * of times, and counted start-up. It also provides a source reader that wraps a MediaStreamDecoder
 * for a file's first video stream. A caller gets the reader through the platform table and may
 * read the current media type. It must set an IYUV or I420 type before ReadSample, then pulls
 * pictures one at a time. Each sample owns a freshly allocated buffer holding the three planes
 * back to back.
 */
#include "platform/media_foundation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/media_codec.h"
#include "platform/utf8_text.h"

namespace {

constexpr MfHresult kOk = 0;
constexpr MfHresult kInvalidArg = static_cast<MfHresult>(0x80070057);
constexpr MfHresult kOutOfMemory = static_cast<MfHresult>(0x8007000E);
constexpr MfHresult kPointer = static_cast<MfHresult>(0x80004003);
constexpr uint32_t kStartupVersion = 0x20070;

std::atomic<int> startups{0};
std::atomic<int> failAsyncResults{0};

} // namespace

// Orders keys byte by byte as unsigned values, first byte most significant, which gives std::map
// the strict ordering it needs; the GUID fields' own meaning plays no part.
bool MfAttributeKey::operator<(const MfAttributeKey &other) const {
    return std::memcmp(bytes, other.bytes, sizeof bytes) < 0;
}

uint32_t MfAttributeStore::AddRef() {
    return ++references;
}

// The decrement is atomic, so only the call that takes the count to zero deletes the store; the
// count returned comes from that same decrement, not from a later read.
uint32_t MfAttributeStore::Release() {
    const uint32_t left = --references;
    if (left == 0) {
        delete this;
    }
    return left;
}

MfHresult MfAttributeStore::SetUint64(const MfAttributeKey &key, uint64_t value) {
    std::lock_guard<std::mutex> guard(lock);
    values[key] = value;
    return kOk;
}

// When the key is absent, returns the invalid-argument code and leaves *value untouched.
MfHresult MfAttributeStore::GetUint64(const MfAttributeKey &key, uint64_t *value) const {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = values.find(key);
    if (found == values.end()) {
        return kInvalidArg;
    }
    *value = found->second;
    return kOk;
}

uint32_t MfAttributeStore::Count() const {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<uint32_t>(values.size());
}

uint32_t MfAsyncResult::AddRef() {
    return ++references;
}

uint32_t MfAsyncResult::Release() {
    const uint32_t left = --references;
    if (left == 0) {
        delete this;
    }
    return left;
}

// The size hint is ignored; the new store starts with one reference, owned by the caller, and
// *store is null when allocation fails.
MfHresult MFCreateAttributes(MfAttributeStore **store, uint32_t) {
    if (store == nullptr) {
        return kPointer;
    }
    *store = new (std::nothrow) MfAttributeStore();
    return *store != nullptr ? kOk : kOutOfMemory;
}

MfHresult MFCreateAsyncResult(void *object, MfAsyncCallback *callback, void *state, MfAsyncResult **result) {
    if (result == nullptr) {
        return kPointer;
    }
    *result = nullptr;
    // Uses up one pending forced failure per call. compare_exchange_weak reloads pending after a
    // lost race or a spurious failure, so the loop retries until it either decrements a positive
    // count and fails this call, or sees zero or less and goes on to allocate. With n set to 2,
    // the next two calls fail and the third allocates.
    int pending = failAsyncResults.load();
    while (pending > 0) {
        if (failAsyncResults.compare_exchange_weak(pending, pending - 1)) {
            return kOutOfMemory;
        }
    }
    *result = new (std::nothrow) MfAsyncResult(object, callback, state);
    return *result != nullptr ? kOk : kOutOfMemory;
}

// Runs the callback synchronously with the same result, without adding or dropping a reference on
// it.
MfHresult MFInvokeCallback(MfAsyncResult *result) {
    if (result == nullptr || result->Callback() == nullptr) {
        return kPointer;
    }
    result->Callback()->Invoke(result);
    return kOk;
}

// Only the exact accepted version is counted; the flags are ignored.
MfHresult MFStartup(uint32_t version, uint32_t) {
    if (version != kStartupVersion) {
        return kInvalidArg;
    }
    ++startups;
    return kOk;
}

// Always succeeds and leaves the start-up count unchanged.
MfHresult MFShutdown() {
    return kOk;
}

int MfStartupCount() {
    return startups.load();
}

// Overwrites any forced failures still pending; zero or a negative value turns them off.
void FailNextAsyncResults(int n) {
    failAsyncResults = n;
}

namespace {

// A media type: attributes by key.
class PlatformMediaType final : public MfMediaType {
public:
    // Fails for an absent key or a null out pointer. Values set through SetUINT32 come back
    // widened to 64 bits, which is how SetCurrentMediaType reads the subtype.
    MfResult GetUINT64(MfAttribute key, uint64_t *value) override {
        const auto found = values.find(key);
        if (found == values.end() || value == nullptr) {
            return kMfFail;
        }
        *value = found->second;
        return kMfOk;
    }
    MfResult SetUINT64(MfAttribute key, uint64_t value) override {
        values[key] = value;
        return kMfOk;
    }
    MfResult SetUINT32(MfAttribute key, uint32_t value) override {
        values[key] = value;
        return kMfOk;
    }
    // The type keeps no reference count: a single Release deletes it, so only one holder may
    // release it.
    void Release() override { delete this; }

private:
    std::map<MfAttribute, uint64_t> values;
};

// One picture's planes in one block.
class PlatformBuffer final : public MfMediaBuffer {
public:
    // The block is not cleared: the reader writes every byte of it.
    explicit PlatformBuffer(size_t size) : bytes(new (std::nothrow) uint8_t[size]), size(size) {}
    // The block comes from nothrow new, so the constructor can leave it null; callers check Made
    // before any use.
    bool Made() const { return bytes != nullptr; }
    // Hands out the whole block with both lengths equal to its size; Lock and Unlock keep no
    // state.
    MfResult Lock(uint8_t **data, uint32_t *maxLength, uint32_t *currentLength) override {
        if (data == nullptr) {
            return kMfFail;
        }
        *data = bytes.get();
        if (maxLength != nullptr) {
            *maxLength = static_cast<uint32_t>(size);
        }
        if (currentLength != nullptr) {
            *currentLength = static_cast<uint32_t>(size);
        }
        return kMfOk;
    }
    MfResult Unlock() override { return kMfOk; }
    // The count starts at one. The sample and each buffer handed out by GetBufferByIndex hold one
    // reference apiece, and the last Release frees the block.
    void Release() override {
        if (--references == 0) {
            delete this;
        }
    }
    void AddRef() { ++references; }
    uint8_t *Data() { return bytes.get(); }

private:
    std::atomic<uint32_t> references{1};
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
};

class PlatformSample final : public MfSample {
public:
    // Takes over the buffer's initial reference without an AddRef.
    explicit PlatformSample(PlatformBuffer *buffer) : buffer(buffer) {}
    MfResult GetBufferByIndex(uint32_t index, MfMediaBuffer **out) override {
        if (index != 0 || out == nullptr) {
            return kMfFail;
        }
        // Each handed-out buffer carries its own reference, which the caller must Release; the
        // block therefore stays alive after the sample while the caller still holds it.
        buffer->AddRef();
        *out = buffer;
        return kMfOk;
    }
    void Release() override {
        buffer->Release();
        delete this;
    }

private:
    PlatformBuffer *buffer;
};

// Packs two 32-bit values into the 64-bit form the attributes use: 640 and 480 give
// 0x00000280000001E0.
uint64_t Pair(uint32_t high, uint32_t low) {
    return static_cast<uint64_t>(high) << 32 | low;
}

// The source reader of a movie file: its first video stream decoded to
// planar YUV (IYUV) with tightly packed planes. Decoding runs on the thread
// that reads a sample.
class PlatformSourceReader final : public MfSourceReader {
public:
    explicit PlatformSourceReader(std::unique_ptr<MediaStreamDecoder> decoder) : decoder(std::move(decoder)) {}

    // Builds a new type from the decoder's format on every call; the caller releases it. The
    // subtype and stride are present only once SetCurrentMediaType has accepted IYUV.
    MfResult GetCurrentMediaType(uint32_t stream, MfMediaType **type) override {
        if (!VideoStream(stream) || type == nullptr) {
            return kMfFail;
        }
        const MediaVideoFormat &format = decoder->Video();
        auto *made = new (std::nothrow) PlatformMediaType();
        if (made == nullptr) {
            return kMfFail;
        }
        made->SetUINT32(MfAttribute::MajorType, MfFourCC('v', 'i', 'd', 's'));
        if (iyuvOutput) {
            made->SetUINT32(MfAttribute::Subtype, MfFourCC('I', 'Y', 'U', 'V'));
            made->SetUINT32(MfAttribute::DefaultStride, format.width);
        }
        made->SetUINT64(MfAttribute::FrameSize, Pair(format.width, format.height));
        made->SetUINT64(MfAttribute::FrameRate, Pair(format.fpsNumerator, format.fpsDenominator));
        made->SetUINT64(MfAttribute::PixelAspectRatio, Pair(format.aspectNumerator, format.aspectDenominator));
        *type = made;
        return kMfOk;
    }

    // Only planar YUV of the native frame size is delivered.
    MfResult SetCurrentMediaType(uint32_t stream, MfMediaType *type) override {
        // The subtype must be present and be IYUV or I420. A frame size is optional, but when
        // given it must equal the native one, since the reader never scales.
        uint64_t subtype = 0, size = 0;
        const MediaVideoFormat &format = decoder->Video();
        if (!VideoStream(stream) || type == nullptr || type->GetUINT64(MfAttribute::Subtype, &subtype) < 0 ||
            (subtype != MfFourCC('I', 'Y', 'U', 'V') && subtype != MfFourCC('I', '4', '2', '0'))) {
            return kMfFail;
        }
        if (type->GetUINT64(MfAttribute::FrameSize, &size) >= 0 && size != Pair(format.width, format.height)) {
            return kMfFail;
        }
        // Makes GetCurrentMediaType report IYUV and unlocks ReadSample; nothing here turns it off
        // again.
        iyuvOutput = true;
        return kMfOk;
    }

    // Serves only the media source's duration, and only when the decoder knows it; an unknown
    // length (-1) fails rather than reporting a negative value.
    MfResult GetPresentationAttribute(uint32_t stream, MfAttribute key, int64_t *value) override {
        if (stream != kMfMediaSource || key != MfAttribute::Duration || value == nullptr ||
            decoder->DurationHns() < 0) {
            return kMfFail;
        }
        *value = decoder->DurationHns();
        return kMfOk;
    }

    // The next ReadSample decodes from the last key point at or before the position.
    MfResult SetCurrentPosition(int64_t position) override { return decoder->SeekHns(position) == 0 ? kMfOk : kMfFail; }

    MfResult ReadSample(uint32_t stream, uint32_t, uint32_t *flags, int64_t *timestamp, MfSample **sample) override {
        // Reading before an IYUV type has been set fails.
        if (!VideoStream(stream) || !iyuvOutput || flags == nullptr || sample == nullptr) {
            return kMfFail;
        }
        *flags = 0;
        *sample = nullptr;
        const MediaVideoFormat &format = decoder->Video();
        // Planes packed tightly: luma rows padded to an even count and width.
        const uint32_t yPitch = (format.width + 1) & ~1u, yRows = (format.height + 1) & ~1u;
        const uint32_t uvPitch = format.width / 2, uvRows = format.height / 2;
        const size_t ySize = static_cast<size_t>(yPitch) * yRows, uvSize = static_cast<size_t>(uvPitch) * uvRows;
        auto *buffer = new (std::nothrow) PlatformBuffer(ySize + 2 * uvSize);
        if (buffer == nullptr || !buffer->Made()) {
            delete buffer;
            return kMfFail;
        }
        // The decoder writes only width x height luma bytes, and the block is not cleared. The
        // extra column and row of an odd side are therefore zeroed here; even sides skip the
        // memset.
        if (yPitch != format.width || yRows != format.height) {
            std::memset(buffer->Data(), 0, ySize); // the padding of odd sides
        }
        const MediaPlanes planes{buffer->Data(), buffer->Data() + ySize, buffer->Data() + ySize + uvSize, yPitch,
                                 uvPitch};
        int64_t time = 0;
        const int got = decoder->ReadPicture(planes, &time);
        // The buffer still holds only its first reference, so this Release frees it. End of stream
        // counts as success, with the end flag set and a null sample.
        if (got <= 0) {
            buffer->Release();
            if (got == 0) {
                *flags = kMfFlagEndOfStream;
                return kMfOk;
            }
            return kMfFail;
        }
        // The sample takes over the buffer's reference; the timestamp is written only after every
        // step has succeeded.
        auto *made = new (std::nothrow) PlatformSample(buffer);
        if (made == nullptr) {
            buffer->Release();
            return kMfFail;
        }
        if (timestamp != nullptr) {
            *timestamp = time;
        }
        *sample = made;
        return kMfOk;
    }

    void Release() override { delete this; }

private:
    // Treats the first-video-stream selector and index 0 as the same stream.
    static bool VideoStream(uint32_t stream) { return stream == kMfFirstVideoStream || stream == 0; }

    std::unique_ptr<MediaStreamDecoder> decoder;
    bool iyuvOutput = false;
};

// Converts the UTF-16 path to UTF-8 and turns backslashes into forward slashes before OpenPath. If
// the decoder cannot open the file or decode its first picture, *reader stays null.
MfResult CreateSourceReaderFromUrl(const char16_t *url, MfSourceReader **reader) {
    if (url == nullptr || reader == nullptr) {
        return kMfFail;
    }
    *reader = nullptr;
    std::string path = Utf16ToUtf8Text(url);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::unique_ptr<MediaStreamDecoder> decoder = MediaStreamDecoder::OpenPath(path, MediaStreamKind::Video);
    if (decoder == nullptr) {
        return kMfFail;
    }
    *reader = new (std::nothrow) PlatformSourceReader(std::move(decoder));
    return *reader != nullptr ? kMfOk : kMfFail;
}

// The caller owns the new, empty type and frees it with Release.
MfResult CreatePlatformMediaType(MfMediaType **type) {
    if (type == nullptr) {
        return kMfFail;
    }
    *type = new (std::nothrow) PlatformMediaType();
    return *type != nullptr ? kMfOk : kMfFail;
}

// A static table with all four entries filled; PlatformMediaFoundation returns its address, which
// stays valid for the whole run.
const MediaFoundationPlatform platformEntries{MFStartup, MFShutdown, CreateSourceReaderFromUrl,
                                              CreatePlatformMediaType};

} // namespace

const MediaFoundationPlatform *PlatformMediaFoundation() {
    return &platformEntries;
}
