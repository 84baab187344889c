#include "rezov/sound/ogg_decoders.h"

#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <new>

namespace {

// The libraries keep a pointer to their source, and the Vorbis file points
// into itself, so both live on the heap: the converter record may move.
struct OggSource {
    StreamAccessFunctions functions;
    uintptr_t data;
};

struct VorbisState {
    int32_t opened;
    OggVorbis_File *file;
    OggSource *source;
    int32_t wordSize;
    int64_t loopStart, loopEnd;
};

struct OpusState {
    int32_t opened;
    OggOpusFile *file;
    OggSource *source;
    int32_t frameBytes;
};

static_assert(sizeof(VorbisState) <= sizeof(SoundConverter::DecoderState));
static_assert(sizeof(OpusState) <= sizeof(SoundConverter::DecoderState));

VorbisState &Vorbis(SoundConverter *converter) {
    return *reinterpret_cast<VorbisState *>(&converter->DecoderState);
}

OpusState &Opus(SoundConverter *converter) {
    return *reinterpret_cast<OpusState *>(&converter->DecoderState);
}

OggSource *NewSource(const SoundConverter *converter) {
    auto *source = new (std::nothrow) OggSource;
    if (source != nullptr) {
        source->functions = converter->Stream;
        source->data = converter->StreamData;
    }
    return source;
}

size_t VorbisReadCallback(void *pointer, size_t size, size_t count, void *source) {
    auto *s = static_cast<OggSource *>(source);
    if (s == nullptr) {
        return 0;
    }
    const int64_t got = s->functions.read(pointer, size, count, s->data);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

int OggSeekCallback(void *source, ogg_int64_t offset, int whence) {
    auto *s = static_cast<OggSource *>(source);
    return s != nullptr ? s->functions.seek(s->data, offset, whence) : -1;
}

long VorbisTellCallback(void *source) {
    auto *s = static_cast<OggSource *>(source);
    return s != nullptr ? static_cast<long>(s->functions.tell(s->data)) : -1;
}

int OpusReadCallback(void *source, unsigned char *pointer, int bytes) {
    auto *s = static_cast<OggSource *>(source);
    if (s == nullptr || bytes < 0) {
        return -1;
    }
    const int64_t got = s->functions.read(pointer, 1, static_cast<size_t>(bytes), s->data);
    return got > 0 ? static_cast<int>(got) : 0;
}

int OpusSeekCallback(void *source, opus_int64 offset, int whence) {
    return OggSeekCallback(source, offset, whence);
}

opus_int64 OpusTellCallback(void *source) {
    auto *s = static_cast<OggSource *>(source);
    return s != nullptr ? s->functions.tell(s->data) : -1;
}

int ReturnZero(void *) {
    return 0;
}

// A decimal after optional spaces and a sign.
int64_t Decimal(const char *text) {
    while (*text == ' ') {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value < INT64_MAX / 10) {
            value = value * 10 + (*text - '0');
        }
    }
    return negative ? -value : value;
}

void FinishVorbisSetup(SoundConverter *converter, VorbisState &state, const vorbis_info *info,
                       const vorbis_comment *comment, int64_t total) {
    int64_t start = -1, length = -1;
    bool haveStart = false, haveLength = false;
    for (int i = 0; comment != nullptr && i < comment->comments; ++i) {
        const char *text = comment->user_comments[i];
        if (text == nullptr || comment->comment_lengths[i] < 10) {
            continue;
        }
        if (std::strncmp(text, "LOOPSTART=", 10) == 0) {
            start = Decimal(text + 10);
            haveStart = true;
        } else if (comment->comment_lengths[i] >= 11 && std::strncmp(text, "LOOPLENGTH=", 11) == 0) {
            length = Decimal(text + 11);
            haveLength = true;
        }
    }
    const bool startGiven = haveStart && start >= 0;
    const bool lengthGiven = haveLength && length > 0;
    if (startGiven) {
        state.loopStart = start;
        state.loopEnd = lengthGiven ? start + length : static_cast<int64_t>(static_cast<int32_t>(total));
    } else if (lengthGiven) {
        state.loopStart = 0;
        state.loopEnd = length;
    } else {
        state.loopStart = state.loopEnd = -1;
    }
    state.wordSize = converter->VorbisWordSize == 1 ? 1 : 2;
    WAVEFORMATEX &out = converter->OutFormat;
    out.formatTag = kWaveFormatPcm;
    out.channels = static_cast<uint16_t>(info->channels);
    out.samplesPerSec = static_cast<uint32_t>(info->rate);
    out.bitsPerSample = static_cast<uint16_t>(state.wordSize * 8);
    out.blockAlign = static_cast<uint16_t>(state.wordSize * info->channels);
    out.avgBytesPerSec = out.blockAlign * out.samplesPerSec;
    out.extraSize = 0;
    converter->DecodeBufferSize = 4096;
    converter->Kind = kSoundConverterVorbis;
    converter->DataSize = GetVorbisDecoderOutputSize(converter);
}

} // namespace

int SetupVorbisDecoder(SoundConverter *converter, int) {
    VorbisState &state = Vorbis(converter);
    std::memset(&state, 0, sizeof state);
    state.source = NewSource(converter);
    state.file = new (std::nothrow) OggVorbis_File;
    const ov_callbacks callbacks = {VorbisReadCallback, OggSeekCallback, ReturnZero, VorbisTellCallback};
    if (state.source == nullptr || state.file == nullptr ||
        ov_open_callbacks(state.source, state.file, nullptr, 0, callbacks) != 0) {
        delete state.file;
        delete state.source;
        std::memset(&state, 0, sizeof state);
        return -1;
    }
    state.opened = 1;
    const vorbis_info *info = ov_info(state.file, -1);
    const int64_t total = ov_pcm_total(state.file, -1);
    if (info == nullptr || info->channels <= 0 || info->rate <= 0 || total < 0) {
        // An unseekable or broken stream has no length to stream by.
        TerminateVorbisDecoder(converter);
        return -1;
    }
    FinishVorbisSetup(converter, state, info, ov_comment(state.file, -1), total);
    return 0;
}

int FillVorbisDecoder(SoundConverter *converter) {
    VorbisState &state = Vorbis(converter);
    int link = 0;
    const long got = ov_read(state.file, reinterpret_cast<char *>(converter->DecodeBuffer), 4096, 0, state.wordSize,
                             state.wordSize != 1 ? 1 : 0, &link);
    if (got <= 0) {
        return -1;
    }
    converter->BufferedBytes = got;
    return 0;
}

int SeekVorbisDecoder(SoundConverter *converter, int64_t sample) {
    ov_pcm_seek(Vorbis(converter).file, sample);
    converter->BufferedBytes = 0;
    converter->BufferReadOffset = 0;
    converter->OutputPosition = static_cast<int64_t>(converter->OutFormat.blockAlign) * sample;
    return 0;
}

int64_t GetVorbisDecoderOutputSize(SoundConverter *converter) {
    VorbisState &state = Vorbis(converter);
    const int64_t total = ov_pcm_total(state.file, -1);
    return total < 0 ? -1 : total * state.wordSize * converter->OutFormat.channels;
}

int GetVorbisDecoderLoopArea(SoundConverter *converter, int64_t *start, int64_t *end) {
    const VorbisState &state = Vorbis(converter);
    if (state.loopStart < 0 || state.loopEnd < 0) {
        return -1;
    }
    if (start != nullptr) {
        *start = state.loopStart;
    }
    if (end != nullptr) {
        *end = state.loopEnd;
    }
    return 0;
}

int TerminateVorbisDecoder(SoundConverter *converter) {
    VorbisState &state = Vorbis(converter);
    if (state.opened != 0) {
        ov_clear(state.file);
        state.opened = 0;
    }
    delete state.file;
    delete state.source;
    state.file = nullptr;
    state.source = nullptr;
    return 0;
}

int SetupOpusDecoder(SoundConverter *converter, int) {
    OpusState &state = Opus(converter);
    std::memset(&state, 0, sizeof state);
    state.source = NewSource(converter);
    if (state.source == nullptr) {
        return -1;
    }
    const OpusFileCallbacks callbacks = {OpusReadCallback, OpusSeekCallback, OpusTellCallback, ReturnZero};
    int error = 0;
    state.file = op_open_callbacks(state.source, &callbacks, nullptr, 0, &error);
    if (state.file == nullptr) {
        delete state.source;
        state.source = nullptr;
        return -1;
    }
    state.opened = 1;
    const OpusHead *head = op_head(state.file, -1);
    if (head == nullptr || head->channel_count <= 0 || op_pcm_total(state.file, -1) < 0) {
        TerminateOpusDecoder(converter);
        return -1;
    }
    WAVEFORMATEX &out = converter->OutFormat;
    out.formatTag = kWaveFormatPcm;
    out.channels = static_cast<uint16_t>(head->channel_count);
    out.samplesPerSec = 48000;
    out.bitsPerSample = 16;
    out.blockAlign = static_cast<uint16_t>(head->channel_count * 2);
    out.avgBytesPerSec = out.blockAlign * 48000u;
    out.extraSize = 0;
    state.frameBytes = head->channel_count * 2;
    converter->DecodeBufferSize = 4096;
    converter->Kind = kSoundConverterOpus;
    converter->DataSize = GetOpusDecoderOutputSize(converter);
    return 0;
}

int FillOpusDecoder(SoundConverter *converter) {
    OpusState &state = Opus(converter);
    const int got = op_read(state.file, reinterpret_cast<opus_int16 *>(converter->DecodeBuffer),
                            static_cast<int>(converter->DecodeBufferSize / state.frameBytes), nullptr);
    if (got <= 0) {
        return -1;
    }
    converter->BufferedBytes = static_cast<int64_t>(state.frameBytes) * got;
    return 0;
}

int SeekOpusDecoder(SoundConverter *converter, int64_t sample) {
    op_pcm_seek(Opus(converter).file, sample);
    converter->BufferedBytes = 0;
    converter->BufferReadOffset = 0;
    converter->OutputPosition = static_cast<int64_t>(converter->OutFormat.blockAlign) * sample;
    return 0;
}

int64_t GetOpusDecoderOutputSize(SoundConverter *converter) {
    OpusState &state = Opus(converter);
    const int64_t total = op_pcm_total(state.file, -1);
    return total < 0 ? -1 : total * state.frameBytes;
}

int TerminateOpusDecoder(SoundConverter *converter) {
    OpusState &state = Opus(converter);
    if (state.opened != 0) {
        op_free(state.file);
        state.opened = 0;
    }
    delete state.source;
    state.file = nullptr;
    state.source = nullptr;
    return 0;
}
