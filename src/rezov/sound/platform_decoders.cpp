/*
 * Decodes compressed sound through platform codecs: SetupPlatformDecoder tries the ACM wave, ACM
 * MP3, graph MP3 and Media Foundation setups in turn, and the Fill, Seek, size and Terminate calls
 * then dispatch on the converter's Kind. The ACM path needs LoadAcmFunctions to have filled the
 * shared function table first. Its setup parses the RIFF header for the format and data chunks,
 * reads the whole data chunk into memory and opens two codec streams on the same formats. The main
 * stream fills the decode buffer; the preroll stream decodes in the background up to the seek
 * hint, so a backward seek can take it over instead of restarting from zero.
 */
#include "rezov/sound/platform_decoders.h"

#include <algorithm>
#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/sound/graph_mp3_decoder.h"
#include "rezov/sound/media_foundation_decoder.h"

// Shared by every converter; a non-null library means LoadAcmFunctions completed and every entry
// is set.
AcmFunctionTable AcmFunctions{};

namespace {

// Chunk ids as ReadWord32 assembles them, with the four tag bytes read little-endian.
constexpr uint32_t kChunkRiff = 0x46464952; // "RIFF"
constexpr uint32_t kChunkWave = 0x45564157; // "WAVE"
constexpr uint32_t kChunkBext = 0x74786562; // "bext"
constexpr uint32_t kChunkFmt = 0x20746D66;  // "fmt "
constexpr uint32_t kChunkData = 0x61746164; // "data"
// Source bytes handed to the codec per conversion, unless a block is larger.
constexpr int64_t kSourceChunk = 2048;
// The preroll stream stops once it is within this many output bytes of the seek hint.
constexpr int64_t kPrerollLead = 10240;
// A format chunk longer than this is not a codec's format.
constexpr uint32_t kMaxFormatBytes = 65536;

// All nine entries must be present; SetupAcmWaveDecoder refuses when any is missing.
bool TableLoaded() {
    const AcmFunctionTable &t = AcmFunctions;
    return t.library != nullptr && t.acmFormatSuggest != nullptr && t.acmStreamOpen != nullptr &&
           t.acmStreamClose != nullptr && t.acmMetrics != nullptr && t.acmStreamPrepareHeader != nullptr &&
           t.acmStreamConvert != nullptr && t.acmStreamUnprepareHeader != nullptr && t.acmStreamSize != nullptr;
}

// Zero bytes succeeds without reading; a short read fails.
bool ReadExact(SoundConverter *c, void *destination, int64_t bytes) {
    return bytes == 0 || c->Stream.read(destination, 1, static_cast<size_t>(bytes), c->StreamData) == bytes;
}

// Builds the word byte by byte, so the result is little-endian whatever the host order.
bool ReadWord32(SoundConverter *c, uint32_t *value) {
    uint8_t b[4];
    if (!ReadExact(c, b, 4)) {
        return false;
    }
    *value = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    return true;
}

// sourceFormat is allocated with at least 18 bytes, so the fixed header fields are always in
// range.
const AcmWaveFormat *SourceFormat(AcmDecoderState &s) {
    return reinterpret_cast<const AcmWaveFormat *>(s.sourceFormat);
}

const AcmWaveFormat *OutFormat(SoundConverter *c) {
    return reinterpret_cast<const AcmWaveFormat *>(&c->OutFormat);
}

// Returns null on failure. Both streams are opened on the same formats, so the preroll stream can
// replace the main one.
AcmStream *OpenStream(SoundConverter *c) {
    AcmStream *stream = nullptr;
    AcmDecoderState &s = AcmState(c);
    if (AcmFunctions.acmStreamOpen(&stream, nullptr, SourceFormat(s), OutFormat(c), nullptr, 0, 0,
                                   kAcmStreamOpenNonRealtime) != 0) {
        return nullptr;
    }
    return stream;
}

// Nulls the pointer, so a second call does nothing.
void CloseStream(AcmStream **stream) {
    if (*stream != nullptr) {
        AcmFunctions.acmStreamClose(*stream, 0);
        *stream = nullptr;
    }
}

// Each freed block is nulled, so calling this again after a refusal or a terminate frees nothing
// twice.
void ReleaseState(AcmDecoderState &s) {
    CloseStream(&s.mainStream);
    CloseStream(&s.prerollStream);
    for (uint8_t **block : {&s.sourceFormat, &s.scratch, &s.data}) {
        if (*block != nullptr) {
            MemFree(*block);
            *block = nullptr;
        }
    }
}

// Undoes whatever the setup has built so far and reports failure.
int Refuse(SoundConverter *c) {
    ReleaseState(AcmState(c));
    return -1;
}

// totalSamples of -1 marks the length as unknown, which sends GetAcmDecoderOutputSize to the codec
// for an estimate.
void ClearState(SoundConverter *c) {
    AcmDecoderState &s = AcmState(c);
    s = AcmDecoderState{};
    s.totalSamples = -1;
}

// One conversion; -1 when the header cannot be prepared or the stream is gone.
int Convert(AcmStream *stream, uint8_t *source, int64_t sourceBytes, uint8_t *destination, int64_t destinationBytes,
            uint32_t flags, int64_t *sourceUsed, int64_t *destinationUsed) {
    *sourceUsed = *destinationUsed = 0;
    // The preroll stream may be null when reopening it failed.
    if (stream == nullptr) {
        return -1;
    }
    AcmStreamHeader header{};
    header.cbStruct = sizeof header;
    header.pbSrc = source;
    header.cbSrcLength = static_cast<uint32_t>(sourceBytes);
    header.pbDst = destination;
    header.cbDstLength = static_cast<uint32_t>(destinationBytes);
    // The header is prepared and unprepared around each single conversion.
    if (AcmFunctions.acmStreamPrepareHeader(stream, &header, 0) != 0) {
        return -1;
    }
    const uint32_t result = AcmFunctions.acmStreamConvert(stream, &header, flags);
    // Used counts are taken only on success and are clamped to the sizes given, so callers never
    // step past their buffers.
    if (result == 0) {
        *sourceUsed = std::min<int64_t>(header.cbSrcLengthUsed, sourceBytes);
        *destinationUsed = std::min<int64_t>(header.cbDstLengthUsed, destinationBytes);
    }
    // A failed conversion still returns 0; callers see it only as nothing used and nothing
    // produced.
    AcmFunctions.acmStreamUnprepareHeader(stream, &header, 0);
    return 0;
}

// A source chunk: 2048 bytes, or one whole block of a codec with larger ones.
int64_t ChunkBytes(AcmDecoderState &s, int64_t position) {
    // blockAlign 4096 gives 4096-byte chunks, blockAlign 1024 gives 2048; then with dataSize 5000
    // at position 4096, only 904 bytes remain.
    const int64_t chunk = std::max<int64_t>(kSourceChunk, SourceFormat(s)->blockAlign);
    return std::min<int64_t>(chunk, s.dataSize - position);
}

// Does at most one conversion per call, into scratch; only the positions are kept.
void AdvancePreroll(SoundConverter *c) {
    AcmDecoderState &s = AcmState(c);
    if (c->SeekHint == s.prerollOutputPosition) {
        return;
    }
    // The hint moved behind the preroll, so the preroll restarts from the beginning.
    if (s.prerollOutputPosition > c->SeekHint) {
        CloseStream(&s.prerollStream);
        s.prerollStream = OpenStream(c);
        s.prerollSourcePosition = s.prerollOutputPosition = 0;
    }
    // With SeekHint 50000, a preroll at 40000 stops, since 50000 - 10240 = 39760 <= 40000; a
    // preroll at 30000 converts another chunk.
    if (c->SeekHint - kPrerollLead <= s.prerollOutputPosition || s.prerollSourcePosition >= s.dataSize) {
        return;
    }
    int64_t room = c->DecodeBufferSize;
    // Caps the output so the preroll never passes the seek hint.
    if (s.prerollOutputPosition + room > c->SeekHint) {
        room = c->SeekHint - s.prerollOutputPosition;
    }
    int64_t used = 0, produced = 0;
    Convert(s.prerollStream, s.data + s.prerollSourcePosition, ChunkBytes(s, s.prerollSourcePosition), s.scratch, room,
            kAcmConvertBlockAlign, &used, &produced);
    s.prerollOutputPosition += produced;
    s.prerollSourcePosition += used;
}

} // namespace

// Loads once; a second call returns 0 at once.
int LoadAcmFunctions() {
    if (AcmFunctions.library != nullptr) {
        return 0;
    }
    void *library = OpenAcmLibrary("msacm32.dll");
    if (library == nullptr) {
        return -1;
    }
    AcmFunctionTable table{};
    table.library = library;
    // The order of these names matches the calls indices used below.
    const char *names[] = {"acmFormatSuggest",       "acmStreamOpen",    "acmStreamClose",           "acmMetrics",
                           "acmStreamPrepareHeader", "acmStreamConvert", "acmStreamUnprepareHeader", "acmStreamSize"};
    void *calls[8] = {};
    for (int i = 0; i < 8; ++i) {
        calls[i] = FindAcmCall(library, names[i]);
        // Any missing entry closes the library and loads nothing.
        if (calls[i] == nullptr) {
            CloseAcmLibrary(library);
            return -1;
        }
    }
    table.acmFormatSuggest = reinterpret_cast<AcmFormatSuggestCall>(calls[0]);
    table.acmStreamOpen = reinterpret_cast<AcmStreamOpenCall>(calls[1]);
    table.acmStreamClose = reinterpret_cast<AcmStreamCloseCall>(calls[2]);
    table.acmMetrics = reinterpret_cast<AcmMetricsCall>(calls[3]);
    table.acmStreamPrepareHeader = reinterpret_cast<AcmStreamHeaderCall>(calls[4]);
    table.acmStreamConvert = reinterpret_cast<AcmStreamHeaderCall>(calls[5]);
    table.acmStreamUnprepareHeader = reinterpret_cast<AcmStreamHeaderCall>(calls[6]);
    table.acmStreamSize = reinterpret_cast<AcmStreamSizeCall>(calls[7]);
    // The table is published only when complete, so TableLoaded never sees a partial one.
    AcmFunctions = table;
    return 0;
}

// After this every ACM setup fails TableLoaded until the functions are loaded again.
int ReleaseAcmFunctions() {
    if (AcmFunctions.library != nullptr) {
        CloseAcmLibrary(AcmFunctions.library);
    }
    AcmFunctions = AcmFunctionTable{};
    return 0;
}

// Mask bits 0x08, 0x10, 0x20 and 0x40 disable the ACM wave, ACM MP3, graph MP3 and Media
// Foundation setups; the first setup that returns 0 wins.
int SetupPlatformDecoder(SoundConverter *converter, int disableMask) {
    if ((disableMask & 0x08) == 0) {
        if (SetupAcmWaveDecoder(converter) == 0) {
            return 0;
        }
        // The wave setup has consumed header bytes, so the stream is rewound before the next try.
        converter->Stream.seek(converter->StreamData, 0, 0);
    }
    if ((disableMask & 0x10) == 0 && SetupAcmMp3Decoder(converter) == 0) {
        return 0;
    }
    if ((disableMask & 0x20) == 0 && SetupGraphMp3Decoder(converter) == 0) {
        return 0;
    }
    // With Media Foundation disabled, failure returns without a rewind.
    if ((disableMask & 0x40) != 0) {
        return -1;
    }
    if (SetupMediaFoundationDecoder(converter) == 0) {
        return 0;
    }
    converter->Stream.seek(converter->StreamData, 0, 0);
    return -1;
}

// Kind is set by a successful setup; any other kind reports -1.
int FillPlatformDecoder(SoundConverter *converter) {
    switch (converter->Kind) {
    case kSoundConverterAcm:
        return FillAcmDecoder(converter);
    case kSoundConverterGraphMp3:
        return FillGraphMp3Decoder(converter);
    case kSoundConverterMediaFoundation:
        return FillMediaFoundationDecoder(converter);
    default:
        return -1;
    }
}

int SeekPlatformDecoder(SoundConverter *converter, int64_t sample) {
    switch (converter->Kind) {
    case kSoundConverterAcm:
        return SeekAcmDecoder(converter, sample);
    case kSoundConverterGraphMp3:
        return SeekGraphMp3Decoder(converter, sample);
    case kSoundConverterMediaFoundation:
        return SeekMediaFoundationDecoder(converter, sample);
    default:
        return -1;
    }
}

// An unknown kind reports a size of 0.
int64_t GetPlatformDecoderOutputSize(SoundConverter *converter) {
    switch (converter->Kind) {
    case kSoundConverterAcm:
        return GetAcmDecoderOutputSize(converter);
    case kSoundConverterGraphMp3:
        return GetGraphMp3DecoderOutputSize(converter);
    case kSoundConverterMediaFoundation:
        return GetMediaFoundationDecoderOutputSize(converter);
    default:
        return 0;
    }
}

int TerminatePlatformDecoder(SoundConverter *converter) {
    switch (converter->Kind) {
    case kSoundConverterAcm:
        TerminateAcmDecoder(converter);
        break;
    case kSoundConverterGraphMp3:
        TerminateGraphMp3Decoder(converter);
        break;
    case kSoundConverterMediaFoundation:
        TerminateMediaFoundationDecoder(converter);
        break;
    default:
        break;
    }
    return 0;
}

// Expects the stream at the start of the file.
int SetupAcmWaveDecoder(SoundConverter *c) {
    ClearState(c);
    if (!TableLoaded()) {
        return -1;
    }
    AcmDecoderState &s = AcmState(c);
    uint32_t id = 0, size = 0;
    // Reads RIFF, the RIFF size, WAVE, then the id and size of the first chunk.
    if (!ReadWord32(c, &id) || id != kChunkRiff || !ReadWord32(c, &size) || !ReadWord32(c, &id) || id != kChunkWave ||
        !ReadWord32(c, &id) || !ReadWord32(c, &size)) {
        return -1;
    }
    // A single bext chunk may precede the format; any other chunk there is refused.
    if (id == kChunkBext) {
        if (c->Stream.seek(c->StreamData, size, 1) != 0 || !ReadWord32(c, &id) || !ReadWord32(c, &size)) {
            return -1;
        }
    }
    if (id != kChunkFmt || size > kMaxFormatBytes) {
        return -1;
    }
    // At least 18 bytes and zeroed, so extraSize exists even for a 16-byte chunk.
    s.sourceFormat = static_cast<uint8_t *>(MemAllocZeroed(std::max<uint32_t>(size, 18), __FILE__, __LINE__));
    if (s.sourceFormat == nullptr) {
        return -1;
    }
    // The format chunk's position is recorded before it is read.
    c->FormatChunkPosition = c->Stream.tell(c->StreamData);
    c->FormatChunkSize = size;
    if (!ReadExact(c, s.sourceFormat, size)) {
        return Refuse(c);
    }
    auto *format = reinterpret_cast<AcmWaveFormat *>(s.sourceFormat);
    // A 16-byte PCM chunk gets its sample width from the block: blockAlign 4 with 2 channels gives
    // 4 / 2 * 8 = 16 bits.
    if (format->formatTag == 1 && size == 16) {
        format->bitsPerSample =
            format->channels != 0 ? static_cast<uint16_t>(format->blockAlign / format->channels * 8) : 0;
        format->extraSize = 0;
    }
    // The codec reads the extra bytes the block says it has: they must be there.
    if (size >= 18 && 18u + format->extraSize > size) {
        // With size 20 and extraSize 4, 18 + 4 = 22 > 20, so it is refused.
        return Refuse(c);
    } else if (size < 18) {
        format->extraSize = 0;
    }
    // RIFF chunks are padded to even length.
    if (size & 1) {
        c->Stream.seek(c->StreamData, 1, 1);
    }
    bool found = false;
    while (c->Stream.eof(c->StreamData) == 0) {
        if (!ReadWord32(c, &id) || !ReadWord32(c, &size)) {
            break;
        }
        if (id == kChunkData) {
            found = true;
            break;
        }
        // Skips each other chunk with its pad byte until data is found or the stream ends.
        if (c->Stream.seek(c->StreamData, int64_t{size} + (size & 1), 1) != 0) {
            break;
        }
    }
    // The limit keeps the size within the int32 dataSize used by the decoder state.
    if (!found || size > 0x7FFFFFFF) {
        return Refuse(c);
    }
    c->DataStart = c->Stream.tell(c->StreamData);
    c->DataSize = size;
    // Only the PCM tag is set, and the codec is asked to suggest the rest of the output format.
    std::memset(&c->OutFormat, 0, sizeof c->OutFormat);
    c->OutFormat.formatTag = 1;
    if (AcmFunctions.acmFormatSuggest(nullptr, format, reinterpret_cast<AcmWaveFormat *>(&c->OutFormat), 18,
                                      kAcmFormatSuggestTag) != 0) {
        return Refuse(c);
    }
    // The decode buffer holds one second of output.
    return OpenAcmDecoder(c, c->OutFormat.avgBytesPerSec);
}

int OpenAcmDecoder(SoundConverter *c, int64_t decodeBufferSize) {
    AcmDecoderState &s = AcmState(c);
    // The size checks repeat here because this is also the entry point for callers that set
    // DataSize themselves.
    if (c->DataSize <= 0 || c->DataSize > 0x7FFFFFFF || decodeBufferSize <= 0 || c->OutFormat.blockAlign == 0) {
        return Refuse(c);
    }
    // The whole data chunk is kept in memory; both streams convert from it.
    s.data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(c->DataSize), __FILE__, __LINE__));
    if (s.data == nullptr) {
        return Refuse(c);
    }
    // A cut file keeps only the bytes it has: the span ends where they end.
    const int64_t got = c->Stream.read(s.data, 1, static_cast<size_t>(c->DataSize), c->StreamData);
    if (got <= 0) {
        return Refuse(c);
    }
    // DataSize shrinks to the bytes actually read.
    c->DataSize = got;
    s.dataSize = static_cast<int32_t>(got);
    c->Stream.seek(c->StreamData, c->DataStart, 0);
    s.mainSourcePosition = 0;
    s.mainStream = OpenStream(c);
    if (s.mainStream == nullptr) {
        return Refuse(c);
    }
    s.prerollStream = OpenStream(c);
    if (s.prerollStream == nullptr) {
        return Refuse(c);
    }
    c->DecodeBufferSize = decodeBufferSize;
    // Scratch matches the decode buffer, so preroll room never exceeds it.
    s.scratch = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(decodeBufferSize), __FILE__, __LINE__));
    if (s.scratch == nullptr) {
        return Refuse(c);
    }
    // Kind is set only once every part is in place.
    c->Kind = kSoundConverterAcm;
    return 0;
}

// Returns 0 with BufferedBytes of fresh output at offset 0, or -1 at the end.
int FillAcmDecoder(SoundConverter *c) {
    AcmDecoderState &s = AcmState(c);
    // Each fill lets the preroll advance one step toward the seek hint.
    AdvancePreroll(c);
    // A chunk that gives no output is not yet the end while source is left
    // (a codec may hold its first frames back); at the end of the source the
    // codec is asked for what it still holds until it gives nothing more.
    for (;;) {
        int64_t used = 0, produced = 0;
        // The end-flagged conversion passes no source bytes and only drains what the codec holds.
        if (s.mainSourcePosition >= s.dataSize) {
            // Once drained, later fills end at once without calling the codec.
            if (s.mainDrained != 0) {
                c->BufferedBytes = 0;
                return -1;
            }
            if (Convert(s.mainStream, s.data + s.dataSize, 0, c->DecodeBuffer, c->DecodeBufferSize,
                        kAcmConvertBlockAlign | kAcmConvertEnd, &used, &produced) != 0 ||
                produced == 0) {
                s.mainDrained = 1;
                c->BufferedBytes = 0;
                return -1;
            }
            c->BufferedBytes = produced;
            c->BufferReadOffset = 0;
            return 0;
        }
        if (Convert(s.mainStream, s.data + s.mainSourcePosition, ChunkBytes(s, s.mainSourcePosition), c->DecodeBuffer,
                    c->DecodeBufferSize, kAcmConvertBlockAlign, &used, &produced) != 0) {
            // Only a missing stream or a failed prepare ends here.
            return -1;
        }
        c->BufferedBytes = produced;
        c->BufferReadOffset = 0;
        s.mainSourcePosition += used;
        if (produced > 0) {
            return 0;
        }
        if (used == 0) {
            // Nothing taken and nothing given: the rest cannot be decoded.
            s.mainSourcePosition = s.dataSize;
            s.mainDrained = 1;
            c->BufferedBytes = 0;
            return -1;
        }
    }
}

// The target is in bytes: blockAlign 4 and sample 1000 give 4000.
int SeekAcmDecoder(SoundConverter *c, int64_t sample) {
    AcmDecoderState &s = AcmState(c);
    const int64_t target = static_cast<int64_t>(c->OutFormat.blockAlign) * sample;
    // Moves the read point within the buffered span without decoding.
    auto skipInside = [c](int64_t x) {
        const int64_t d = x - c->OutputPosition;
        c->BufferReadOffset += d;
        c->BufferedBytes -= d;
        c->OutputPosition = x;
    };
    // The target already lies in the buffered output, so no decoding is needed.
    if (c->OutputPosition <= target && target <= c->OutputPosition + c->BufferedBytes) {
        skipInside(target);
        return 0;
    }
    if (target < c->OutputPosition) {
        // The preroll has not passed the target, so its stream is adopted and a fresh preroll
        // starts from zero.
        if (target >= s.prerollOutputPosition) {
            CloseStream(&s.mainStream);
            s.mainStream = s.prerollStream;
            s.mainSourcePosition = s.prerollSourcePosition;
            c->OutputPosition = s.prerollOutputPosition;
            s.prerollStream = OpenStream(c);
            s.prerollSourcePosition = s.prerollOutputPosition = 0;
        } else {
            // Otherwise the main stream restarts from the beginning of the data.
            CloseStream(&s.mainStream);
            s.mainStream = OpenStream(c);
            c->Stream.seek(c->StreamData, c->DataStart, 0);
            s.mainSourcePosition = 0;
            c->OutputPosition = 0;
        }
        s.mainDrained = 0;
        c->BufferedBytes = 0;
        c->BufferReadOffset = 0;
    }
    // Discards whole buffers until one reaches the target.
    while (c->OutputPosition + c->BufferedBytes < target) {
        c->OutputPosition += c->BufferedBytes;
        c->BufferedBytes = 0;
        c->BufferReadOffset = 0;
        // Running out of data is not an error: the seek returns 0 with EndOfData set.
        if (FillAcmDecoder(c) == -1) {
            c->EndOfData = 1;
            c->BufferedBytes = 0;
            return 0;
        }
    }
    skipInside(target);
    return 0;
}

// An exact size when the sample count is known, otherwise the codec's estimate from the source
// size, or 0 when it gives none.
int64_t GetAcmDecoderOutputSize(SoundConverter *c) {
    AcmDecoderState &s = AcmState(c);
    if (s.totalSamples != -1) {
        return static_cast<int64_t>(c->OutFormat.blockAlign) * s.totalSamples;
    }
    uint32_t bytes = 0;
    if (s.mainStream == nullptr ||
        AcmFunctions.acmStreamSize(s.mainStream, static_cast<uint32_t>(c->DataSize), &bytes, kAcmSizeSource) != 0) {
        return 0; // no estimate
    }
    return bytes;
}

// Frees the streams and blocks but leaves the shared function table loaded.
int TerminateAcmDecoder(SoundConverter *c) {
    ReleaseState(AcmState(c));
    return 0;
}
