/*
 * A pull-mode test filter. Connecting the input pin takes a reference to the peer's async reader.
 * Pump reads the WAVE header and chunk headers synchronously to find the data chunk. It then
 * requests the chunk one output sample at a time through the reader's queue, waits for each
 * request and pushes the sample downstream before the next. Pump needs both pins connected, since
 * it uses the reader and the output allocator.
 */
#include "support/wave_pass_through_filter.h"

#include <cstring>

#include "rezov/media/media_type.h"
#include "rezov/media/mem_reader.h"
#include "rezov/media/sample_grabber.h"

namespace test_filters {

namespace {
const GUID kTestPassThroughClass = {0x7E570001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// The top byte is widened to unsigned before the 24-bit shift, so a byte of 0x80 or more stays in
// unsigned arithmetic.
uint32_t Le32(const uint8_t *bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}
} // namespace

WavePullPin::WavePullPin(WavePassThroughFilter *filter)
    : D_CBasePin(filter, &filter->filterLock, u"In", PINDIR_INPUT) {}

WavePullPin::~WavePullPin() {
    ReleasePeer();
}

HRESULT WavePullPin::VerifyMediaType(const MediaTypeRecord *type) {
    return type->majorType == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

// When skipReaderQuery is set the connection still succeeds but reader stays null, and Pump then
// returns VFW_E_NOT_CONNECTED.
HRESULT WavePullPin::VerifyPeer(D_IPin *candidate) {
    HRESULT result = D_CBasePin::VerifyPeer(candidate);
    if (Failed(result) || skipReaderQuery) {
        return result;
    }
    void *found = nullptr;
    result = candidate->QueryInterface(IID_IAsyncReader, &found);
    if (Failed(result)) {
        return result;
    }
    reader = static_cast<D_IAsyncReader *>(found);
    return S_OK;
}

// The destructor calls this as well, so a pin destroyed while connected drops its reader
// reference.
HRESULT WavePullPin::ReleasePeer() {
    if (reader != nullptr) {
        reader->Release();
        reader = nullptr;
    }
    return S_OK;
}

WavePcmPin::WavePcmPin(WavePassThroughFilter *filter) : D_CBaseOutputPin(filter, &filter->filterLock, u"Out") {}

HRESULT WavePcmPin::VerifyMediaType(const MediaTypeRecord *type) {
    return type->majorType == MEDIATYPE_Audio && type->subtype == MEDIASUBTYPE_PCM ? S_OK : S_FALSE;
}

// Only position 0 offers a type, audio/PCM; every later position reports no more items.
HRESULT WavePcmPin::ProposeMediaType(int32_t position, MediaTypeRecord *type) {
    if (position != 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    SetMajorType(type, MEDIATYPE_Audio);
    type->subtype = MEDIASUBTYPE_PCM;
    return S_OK;
}

// Keeps the peer's buffer count when it is positive, otherwise uses 2. The buffer size is always
// sampleSize. The properties actually granted are not checked.
HRESULT WavePcmPin::SizeBuffers(D_IMemAllocator *allocator, AllocatorProperties *properties) {
    properties->buffers = properties->buffers > 0 ? properties->buffers : 2;
    properties->bufferSize = sampleSize;
    if (properties->align <= 0) {
        properties->align = 1;
    }
    AllocatorProperties actual{};
    return allocator->SetProperties(properties, &actual);
}

WavePassThroughFilter::WavePassThroughFilter() : D_CBaseFilter(nullptr, &filterLock, kTestPassThroughClass) {}

WavePassThroughFilter::~WavePassThroughFilter() = default;

D_CBasePin *WavePassThroughFilter::PinAt(int32_t index) {
    if (index == 0) {
        return &input;
    }
    return index == 1 ? &output : nullptr;
}

HRESULT WavePassThroughFilter::Pump() {
    D_IAsyncReader *reader = input.Reader();
    if (reader == nullptr || output.Allocator() == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    // Walk the RIFF chunks up to "data".
    uint8_t header[12];
    HRESULT result = reader->SyncRead(0, 12, header);
    if (result != S_OK || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return E_FAIL;
    }
    int64_t position = 12;
    for (;;) {
        uint8_t chunk[8];
        result = reader->SyncRead(position, 8, chunk);
        if (result != S_OK) {
            return E_FAIL;
        }
        const uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            dataOffset = position + 8;
            dataSize = size;
            break;
        }
        // Each chunk is padded to an even length, so the next header sits after the pad byte. "fmt
        // " of size 18 at 12 leads to 38; a size of 19 leads to 40. The loop ends only at "data"
        // or when a read does not return S_OK.
        position += 8 + size + (size & 1);
    }
    for (int64_t done = 0; done < dataSize;) {
        D_IMediaSample *sample = nullptr;
        result = output.Allocator()->GetBuffer(&sample, nullptr, nullptr, 0);
        if (Failed(result)) {
            return result;
        }
        // The last piece is shorter. For example, 100000 data bytes with 65536-byte samples give
        // pieces of 65536 and 34464.
        const int64_t piece = std::min<int64_t>(sample->GetSize(), dataSize - done);
        // Request takes its byte range from the sample's times, so they first hold absolute file
        // offsets. With dataOffset 44 and done 0 they cover bytes 44 to 44 + piece.
        ReferenceTime start = (dataOffset + done) * kByteTimeUnits;
        ReferenceTime stop = (dataOffset + done + piece) * kByteTimeUnits;
        sample->SetTime(&start, &stop);
        result = reader->Request(sample, static_cast<uintptr_t>(done));
        D_IMediaSample *finished = nullptr;
        uintptr_t user = 0;
        if (Succeeded(result)) {
            result = reader->WaitForNext(INFINITE, &finished, &user);
        }
        // Only one request is outstanding, so the sample returned and its cookie must be this
        // sample and this offset.
        if (Succeeded(result) && (finished != sample || user != static_cast<uintptr_t>(done))) {
            result = E_UNEXPECTED;
        }
        if (Succeeded(result)) {
            // Times of the PCM stream start at the data chunk.
            start = done * kByteTimeUnits;
            stop = (done + piece) * kByteTimeUnits;
            sample->SetTime(&start, &stop);
            result = output.PushSample(sample);
        }
        // The sample is released whether it was pushed or not.
        sample->Release();
        if (Failed(result)) {
            return result;
        }
        done += piece;
    }
    // With an empty data chunk no sample is sent, only end of stream.
    return output.PushEndOfStream();
}

} // namespace test_filters
