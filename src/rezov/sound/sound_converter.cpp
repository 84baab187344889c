/*
 * Probes a byte stream for a known format, then serves its decoded PCM through one SoundConverter
 * record. SetupSoundConverter tries the WAVE decoder first and then kinds 1 to 3 of the
 * SoundDecoders table, rewinding the stream after each refusal. It allocates the decode buffer
 * only after a decoder accepts. ReadSoundConverter drains that buffer and calls the decoder's fill
 * to refill it, except integer WAVE data, which goes straight into the caller's memory. Seek,
 * size, loop and teardown calls send kind 0 to the WAVE functions and any other kind through the
 * table.
 */
#include "rezov/sound/sound_converter.h"

#include <cstdlib>
#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/file/memory_stream.h"
#include "rezov/sound/ogg_decoders.h"
#include "rezov/sound/platform_decoders.h"

// Indexed by SoundConverter::Kind. Entry 0 stays empty because kind 0 (WAVE) is always called
// directly. Entries 4 and 5 have no setup, so the probe loop never picks them; they are used only
// when Kind already holds 4 or 5.
SoundDecoderCalls SoundDecoders[6] = {
    {},
    {SetupVorbisDecoder, FillVorbisDecoder, SeekVorbisDecoder, GetVorbisDecoderOutputSize, TerminateVorbisDecoder,
     GetVorbisDecoderLoopArea},
    {SetupOpusDecoder, FillOpusDecoder, SeekOpusDecoder, GetOpusDecoderOutputSize, TerminateOpusDecoder, nullptr},
    {SetupPlatformDecoder, FillPlatformDecoder, SeekPlatformDecoder, GetPlatformDecoderOutputSize,
     TerminatePlatformDecoder, nullptr},
    {nullptr, FillPlatformDecoder, SeekPlatformDecoder, GetPlatformDecoderOutputSize, TerminatePlatformDecoder,
     nullptr},
    {nullptr, FillPlatformDecoder, SeekPlatformDecoder, GetPlatformDecoderOutputSize, TerminatePlatformDecoder,
     nullptr},
};

namespace {

bool Kind0(const SoundConverter *converter) {
    return converter->Kind == kSoundConverterWave;
}

// Refills DecodeBuffer for the current kind. A return of -1, which also comes from a kind without
// a fill entry, is what ReadSoundConverter treats as the end of the data.
int Fill(SoundConverter *converter) {
    if (Kind0(converter)) {
        return FillWaveDecoder(converter);
    }
    const SoundDecoderCalls &calls = SoundDecoders[converter->Kind];
    return calls.fill != nullptr ? calls.fill(converter) : -1;
}

// A kind without a terminate entry counts as success.
int TerminateDecoder(SoundConverter *converter) {
    if (Kind0(converter)) {
        return TerminateWaveDecoder(converter);
    }
    const SoundDecoderCalls &calls = SoundDecoders[converter->Kind];
    return calls.terminate != nullptr ? calls.terminate(converter) : 0;
}

// Seeks to offset 0 from the start, so the next decoder probes the data from its first byte.
void Rewind(SoundConverter *converter) {
    converter->Stream.seek(converter->StreamData, 0, 0);
}

} // namespace

// Returns 0 with a ready converter, or -1. Bit 0 of disableMask skips WAVE, and bits 1 and 2 skip
// Vorbis and Opus. The platform setup receives the whole mask. The accepting setup supplies
// DecodeBufferSize, which is read only afterwards to size the buffer.
int SetupSoundConverter(SoundConverter *converter, const StreamAccessFunctions *functions, uintptr_t data,
                        int disableMask, int vorbisWordSize, int useOlderVorbisReader) {
    converter->VorbisWordSize = vorbisWordSize;
    converter->UseOlderVorbisReader = useOlderVorbisReader;
    converter->Stream = *functions;
    converter->StreamData = data;
    converter->SeekHint = 0;
    Rewind(converter);
    bool accepted = false;
    if ((disableMask & 0x01) == 0) {
        accepted = SetupWaveDecoder(converter) == 0;
        if (!accepted) {
            Rewind(converter);
        }
    }
    // Ogg Vorbis, Ogg Opus, then the platform chain (which reads the mask itself).
    for (int kind = 1; kind <= 3 && !accepted; ++kind) {
        // Example: a disableMask of 0x04 skips kind 2, but kind 3 still runs, because bits are
        // tested here only for kinds 1 and 2.
        if (kind < 3 && (disableMask & (1 << kind)) != 0) {
            continue;
        }
        if (SoundDecoders[kind].setup != nullptr) {
            accepted = SoundDecoders[kind].setup(converter, disableMask) == 0;
            if (!accepted) {
                Rewind(converter);
            }
        }
    }
    if (!accepted) {
        return -1;
    }
    // Initialized stays 0 until the buffer exists, so after a failed allocation both Read and
    // Terminate refuse the converter.
    converter->Initialized = 0;
    converter->EndOfData = 0;
    converter->DecodeBuffer =
        static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(converter->DecodeBufferSize), __FILE__, __LINE__));
    if (converter->DecodeBuffer == nullptr) {
        // A decoder had already accepted, so its own state is released before failure is reported.
        TerminateDecoder(converter);
        return -1;
    }
    converter->BufferedBytes = 0;
    converter->BufferReadOffset = 0;
    converter->OutputPosition = 0;
    converter->Initialized = 1;
    return 0;
}

// Returns the bytes written, which is fewer than asked once the data ends. Returns 0 if the
// converter is not set up, has already ended, or is asked for 0 bytes. OutputPosition advances by
// every byte delivered.
uint32_t ReadSoundConverter(SoundConverter *converter, void *destination, uint32_t bytes) {
    if (converter->Initialized == 0 || converter->EndOfData == 1 || bytes == 0) {
        return 0;
    }
    auto *out = static_cast<uint8_t *>(destination);
    uint32_t delivered = 0;
    while (delivered < bytes) {
        // Taken only when the decode buffer is empty, so any bytes still buffered are delivered
        // first.
        if (converter->BufferedBytes == 0 && Kind0(converter) && converter->DecoderState.wave.floatBuffer == nullptr) {
            // Integer PCM needs no decoding: it goes straight to the destination.
            const int64_t got = ReadWaveDirect(converter, out + delivered, bytes - delivered);
            if (got <= 0) {
                converter->EndOfData = 1;
                return delivered;
            }
            converter->OutputPosition += got;
            delivered += static_cast<uint32_t>(got);
            continue;
        }
        if (converter->BufferedBytes == 0) {
            converter->BufferReadOffset = 0;
            // After a successful fill, the loop comes round again to copy from the refilled
            // buffer.
            if (Fill(converter) == -1) {
                converter->EndOfData = 1;
                return delivered;
            }
            continue;
        }
        const int64_t wanted = bytes - delivered;
        // Copies the smaller of what is still wanted and what is buffered. Example: with 4096
        // wanted and 1000 buffered, it copies 1000 and refills on the next pass.
        const int64_t n = wanted < converter->BufferedBytes ? wanted : converter->BufferedBytes;
        std::memcpy(out + delivered, converter->DecodeBuffer + converter->BufferReadOffset, static_cast<size_t>(n));
        converter->BufferedBytes -= n;
        converter->BufferReadOffset += n;
        converter->OutputPosition += n;
        delivered += static_cast<uint32_t>(n);
    }
    return delivered;
}

// sample counts frames, and target is its byte offset in the output. Example: blockAlign 4 and
// sample 1000 give byte 4000; any OutputPosition from 3985 to 4015 counts as already there, and no
// seek happens. EndOfData is cleared whatever the result.
int SeekSoundConverter(SoundConverter *converter, int64_t sample) {
    const int64_t target = static_cast<int64_t>(converter->OutFormat.blockAlign) * sample;
    if (std::llabs(target - converter->OutputPosition) < 16) {
        return 0;
    }
    int result;
    if (Kind0(converter)) {
        result = SeekWaveDecoder(converter, sample);
    } else {
        const SoundDecoderCalls &calls = SoundDecoders[converter->Kind];
        result = calls.seek != nullptr ? calls.seek(converter, sample) : -1;
    }
    converter->EndOfData = 0;
    return result;
}

// Stores only the byte offset for the decoder to use; nothing seeks here.
int SetSoundConverterSeekHint(SoundConverter *converter, int64_t sample) {
    converter->SeekHint = static_cast<int64_t>(converter->OutFormat.blockAlign) * sample;
    return 0;
}

int GetSoundConverterFormat(SoundConverter *converter, WAVEFORMATEX *format) {
    *format = converter->OutFormat;
    return 0;
}

// Both outputs stay -1 and the call returns -1 unless the WAVE decoder, or kind 1 with a loopArea
// entry, succeeds with two non-negative points. Either pointer may be null.
int GetSoundConverterLoopArea(SoundConverter *converter, int64_t *start, int64_t *end) {
    if (start != nullptr) {
        *start = -1;
    }
    if (end != nullptr) {
        *end = -1;
    }
    int64_t loopStart = -1, loopEnd = -1;
    int result = -1;
    if (Kind0(converter)) {
        result = GetWaveDecoderLoopArea(converter, &loopStart, &loopEnd);
    } else if (converter->Kind == 1 && SoundDecoders[1].loopArea != nullptr) {
        result = SoundDecoders[1].loopArea(converter, &loopStart, &loopEnd);
    }
    if (result != 0 || loopStart < 0 || loopEnd < 0) {
        return -1;
    }
    if (start != nullptr) {
        *start = loopStart;
    }
    if (end != nullptr) {
        *end = loopEnd;
    }
    return 0;
}

// Total decoded bytes, or -1 when the kind has no size function.
int64_t GetSoundConverterOutputSize(SoundConverter *converter) {
    if (Kind0(converter)) {
        return GetWaveDecoderOutputSize(converter);
    }
    const SoundDecoderCalls &calls = SoundDecoders[converter->Kind];
    return calls.outputSize != nullptr ? calls.outputSize(converter) : -1;
}

// Decodes the whole sound into one MemAlloc block. Returns 0 with the format, the block and the
// bytes actually produced, or -1 with nothing allocated. Integer WAVE is copied raw, float or
// 32-bit WAVE is converted to 16-bit in one pass, and other kinds are read through
// ReadSoundConverter.
int DecodeWholeSound(SoundConverter *converter, WAVEFORMATEX *format, void **data, uint32_t *bytes) {
    const int64_t size = GetSoundConverterOutputSize(converter);
    // The whole sound must fit one 32-bit count.
    if (size < 0 || size > 0xFFFFFFFFll) {
        return -1;
    }
    // An empty sound still gets a 1-byte block, so a successful call always hands back a block.
    void *block = MemAlloc(static_cast<size_t>(size > 0 ? size : 1), __FILE__, __LINE__);
    if (block == nullptr) {
        return -1;
    }
    if (Kind0(converter) && converter->DecoderState.wave.floatBuffer == nullptr) {
        // Integer PCM as it stands: one read straight from the data.
        SeekWaveDecoder(converter, 0);
        converter->EndOfData = 0;
        const int64_t got = converter->Stream.read(block, 1, static_cast<size_t>(size), converter->StreamData);
        *bytes = got > 0 ? static_cast<uint32_t>(got) : 0;
        converter->OutputPosition = *bytes;
        // A short read marks the end. The block keeps its full size, and bytes reports what
        // arrived.
        if (*bytes < static_cast<uint64_t>(size)) {
            converter->EndOfData = 1;
        }
    } else if (Kind0(converter)) {
        // Converted in one pass straight into the block, a second of source at a time.
        WaveDecoderState &state = converter->DecoderState.wave;
        SeekWaveDecoder(converter, 0);
        converter->EndOfData = 0;
        const int64_t sourceAlign = state.sourceFormat.blockAlign;
        const int64_t outAlign = converter->OutFormat.blockAlign;
        int64_t left = converter->DataSize;
        auto *out = static_cast<uint8_t *>(block);
        // Matching the read function identifies a memory stream, which is what makes the cast of
        // StreamData below valid.
        if (converter->Stream.read == GetMemStreamFunctions()->read) {
            // A file image in memory is converted where it lies.
            auto *image = reinterpret_cast<MemoryStream *>(converter->StreamData);
            // Only whole frames are converted, and a trailing partial frame is dropped. Example:
            // DataSize 10 with sourceAlign 8 converts 1 frame. The stream is then moved past those
            // frames, as a read would have done.
            const int64_t frames = left / sourceAlign;
            // When the image is shorter than the data chunk claims, left stays unchanged and the
            // read loop below does the work.
            if (static_cast<uint64_t>(converter->DataStart + frames * sourceAlign) <= image->size) {
                ConvertWaveSamplesToSixteen(state, image->data + converter->DataStart, out,
                                            frames * state.sourceFormat.channels);
                MemStreamSeek(image, converter->DataStart + frames * sourceAlign, kSeekStart);
                out += frames * outAlign;
                left = 0;
            }
        }
        while (left > 0) {
            // Reads at most floatBufferSize source bytes per pass. Example: float stereo with
            // sourceAlign 8 and outAlign 4 turns 8000 bytes read into 1000 frames and 4000 output
            // bytes, while left drops by 8000.
            const int64_t want = left < state.floatBufferSize ? left : state.floatBufferSize;
            const int64_t got =
                converter->Stream.read(state.floatBuffer, 1, static_cast<size_t>(want), converter->StreamData);
            const int64_t frames = got > 0 ? got / sourceAlign : 0;
            if (frames == 0) {
                converter->EndOfData = 1;
                break;
            }
            ConvertWaveSamplesToSixteen(state, state.floatBuffer, out, frames * state.sourceFormat.channels);
            out += frames * outAlign;
            left -= got;
        }
        *bytes = static_cast<uint32_t>(out - static_cast<uint8_t *>(block));
        converter->OutputPosition = *bytes;
    } else {
        // The seek to frame 0 is skipped when OutputPosition is already within 16 bytes of the
        // start.
        SeekSoundConverter(converter, 0);
        *bytes = ReadSoundConverter(converter, block, static_cast<uint32_t>(size));
    }
    *format = converter->OutFormat;
    *data = block;
    return 0;
}

// Returns -1 for a converter that was never set up or is already terminated, so a second call does
// nothing.
int TerminateSoundConverter(SoundConverter *converter) {
    if (converter->Initialized == 0) {
        return -1;
    }
    if (converter->DecodeBuffer != nullptr) {
        MemFree(converter->DecodeBuffer);
        converter->DecodeBuffer = nullptr;
    }
    TerminateDecoder(converter);
    converter->Initialized = 0;
    return 0;
}
