/*
 * Implements the Vorbis and Opus converter kinds over vorbisfile and opusfile, reading through the
 * converter's stream functions via a heap-held OggSource. Setup builds the source, opens the
 * library on callbacks, and fills OutFormat and DataSize. Fill decodes into DecodeBuffer, Seek
 * moves by sample and resets the buffer counters, and Terminate frees the library state and the
 * source. Each decoder's state is overlaid on the converter's DecoderState bytes. For Vorbis, a
 * multiplexed file is first scanned so that the reader sees only one logical stream's pages, and
 * LOOPSTART/LOOPLENGTH comments give loop points.
 */
#include "rezov/sound/ogg_decoders.h"

#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// One page of a view: where it sits in the view and in the file.
struct ViewPage {
    // Start of the page in the concatenated view. Pages are stored in ascending order of it, which
    // the binary search in ReadView relies on.
    int64_t viewOffset;
    // Start of the same bytes in the underlying file.
    int64_t fileOffset;
    // Whole page: fixed header, segment table and body.
    int64_t size;
};

// The libraries keep a pointer to their source, and the Vorbis file points
// into itself, so both live on the heap: the converter record may move.
// With pages, the source is a view of one logical stream of a multiplexed
// file (a movie's track among its pictures): the reader sees that stream's
// pages alone, back to back, as a plain Ogg Vorbis file.
struct OggSource {
    // Copied from the converter at setup; every read, seek and tell goes through these.
    StreamAccessFunctions functions;
    uintptr_t data;
    std::vector<ViewPage> pages; // empty: the file as it is
    // Sum of the kept pages' sizes, and the point SEEK_END is measured from.
    int64_t viewSize = 0;
    // Read position inside the view; used only while pages is non-empty.
    int64_t position = 0;
};

struct VorbisState {
    // Set once ov_open_callbacks succeeds; ov_clear is called only when it is set.
    int32_t opened;
    OggVorbis_File *file;
    OggSource *source;
    // Output bytes per sample, 1 or 2.
    int32_t wordSize;
    // Loop points in samples, both -1 when the comments give none.
    int64_t loopStart, loopEnd;
};

struct OpusState {
    int32_t opened;
    OggOpusFile *file;
    OggSource *source;
    // Bytes of one 16-bit frame across all channels; it turns op_read's per-channel count into
    // bytes.
    int32_t frameBytes;
};

// Both states are overlaid on the converter's DecoderState bytes, so each must fit there.
static_assert(sizeof(VorbisState) <= sizeof(SoundConverter::DecoderState));
static_assert(sizeof(OpusState) <= sizeof(SoundConverter::DecoderState));

VorbisState &Vorbis(SoundConverter *converter) {
    return *reinterpret_cast<VorbisState *>(&converter->DecoderState);
}

OpusState &Opus(SoundConverter *converter) {
    return *reinterpret_cast<OpusState *>(&converter->DecoderState);
}

// Returns null when allocation fails. A new source has no pages, so the file is read as it is.
OggSource *NewSource(const SoundConverter *converter) {
    auto *source = new (std::nothrow) OggSource;
    if (source != nullptr) {
        source->functions = converter->Stream;
        source->data = converter->StreamData;
    }
    return source;
}

// Bytes of an Ogg page header before its segment table.
constexpr int kPageHeaderBytes = 27;

struct PageHeader {
    // Beginning-of-stream flag, bit 0x02 of the header type byte.
    bool begins;
    // Logical stream serial, little-endian at byte 14.
    uint32_t serial;
    int64_t size;
    bool vorbisStart; // a first page whose packet is a Vorbis identification
};

uint32_t Le32(const uint8_t *bytes) {
    return bytes[0] | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[3]) << 24;
}

// Reads the page header at the offset; false where no whole page is.
bool ReadPageHeader(const OggSource &source, int64_t offset, int64_t fileSize, PageHeader &page) {
    // Rejects the page when the capture pattern differs or the version byte is not zero.
    uint8_t fixed[kPageHeaderBytes];
    uint8_t segments[255];
    if (source.functions.seek(source.data, offset, SEEK_SET) != 0 ||
        source.functions.read(fixed, 1, sizeof fixed, source.data) != kPageHeaderBytes ||
        std::memcmp(fixed, "OggS", 4) != 0 || fixed[4] != 0) {
        return false;
    }
    const int count = fixed[26];
    if (source.functions.read(segments, 1, static_cast<size_t>(count), source.data) != count) {
        return false;
    }
    int64_t body = 0;
    for (int i = 0; i < count; ++i) {
        body += segments[i];
    }
    page.begins = (fixed[5] & 0x02) != 0;
    page.serial = Le32(fixed + 14);
    // Worked size: 3 segments of 255, 255 and 10 give 27 + 3 + 520 = 550 bytes.
    page.size = kPageHeaderBytes + count + body;
    page.vorbisStart = false;
    // A page running past the file's end counts as no page, so a truncated tail stops the scan.
    if (offset + page.size > fileSize) {
        return false;
    }
    // The 7 bytes read here directly follow the segment table, so they are the start of the first
    // packet, compared with the identification header's opening bytes.
    if (page.begins && body >= 7) {
        uint8_t start[7];
        page.vorbisStart =
            source.functions.read(start, 1, sizeof start, source.data) == 7 && std::memcmp(start, "\x01vorbis", 7) == 0;
    }
    return true;
}

// When the file's first pages start more than one logical stream, keeps the
// pages of each chained section's first Vorbis stream as the source's view.
// A multiplexed file as it is confuses the Vorbis file reader: a track whose
// data is one page placed after other streams' pages reads as silence. A
// plain file, or one that is not a clean run of whole pages, stays as it is.
void ViewFirstVorbisStream(OggSource &source) {
    const StreamAccessFunctions &f = source.functions;
    if (f.seek(source.data, 0, SEEK_END) != 0) {
        return;
    }
    // The file size comes from seeking to the end; every page must fit inside it.
    const int64_t fileSize = f.tell(source.data);
    std::vector<ViewPage> pages;
    int64_t offset = 0, viewSize = 0;
    bool inStarts = false, multiplexed = false;
    int startsInSection = 0;
    bool haveTrack = false;
    uint32_t track = 0;
    PageHeader page{};
    while (offset < fileSize) {
        // Any unreadable page rewinds the file and leaves the source without a view.
        if (!ReadPageHeader(source, offset, fileSize, page)) {
            f.seek(source.data, 0, SEEK_SET);
            return;
        }
        // A begin page after non-begin pages opens a new chained section, so the track choice and
        // the count of its streams restart.
        if (page.begins && !inStarts) {
            haveTrack = false; // a new chained section
            startsInSection = 0;
        }
        inStarts = page.begins;
        if (page.begins) {
            // A second begin page in one section marks the file multiplexed, and the mark stays
            // for all later sections.
            multiplexed = multiplexed || ++startsInSection > 1;
            if (!haveTrack && page.vorbisStart) {
                haveTrack = true;
                track = page.serial;
            }
        } else if (offset > 0 && !multiplexed) {
            // Reached at the first data page when the first section had a single begin page, so a
            // plain file is not scanned past its headers.
            break; // one stream to a section: the reader needs no view
        }
        // Only pages of the chosen serial, in file order, enter the view, each placed right after
        // the previous one.
        if (haveTrack && page.serial == track) {
            pages.push_back({viewSize, offset, page.size});
            viewSize += page.size;
        }
        offset += page.size;
    }
    // The file is rewound whether or not a view is kept, so the library opens from the start.
    f.seek(source.data, 0, SEEK_SET);
    // A multiplexed file with no Vorbis begin page would give an empty view, so it stays as it is.
    if (multiplexed && !pages.empty()) {
        source.pages = std::move(pages);
        source.viewSize = viewSize;
        source.position = 0;
    }
}

// Copies from consecutive view pages, seeking the file for each one, until the bytes are done, a
// read falls short or fails, or the view ends; position advances by what was read. Example: with
// pages at view 0 (size 100) and 100 (size 50), position 90 and 30 bytes wanted, 10 bytes come
// from page one at its file offset plus 90, then 20 from page two.
int64_t ReadView(OggSource &source, uint8_t *out, int64_t bytes) {
    // The page holding the position: the last one starting at or before it.
    const auto after = std::upper_bound(source.pages.begin(), source.pages.end(), source.position,
                                        [](int64_t at, const ViewPage &p) { return at < p.viewOffset; });
    int64_t done = 0;
    // index is one past the page holding the position; 0 means no page starts at or before it.
    for (size_t index = static_cast<size_t>(after - source.pages.begin());
         done < bytes && index > 0 && index <= source.pages.size(); ++index) {
        const ViewPage &p = source.pages[index - 1];
        const int64_t into = source.position - p.viewOffset;
        // Position at or past the view's end: nothing is left to read.
        if (into >= p.size) {
            break; // past the view's end
        }
        const int64_t want = std::min(bytes - done, p.size - into);
        if (source.functions.seek(source.data, p.fileOffset + into, SEEK_SET) != 0) {
            break;
        }
        const int64_t got = source.functions.read(out + done, 1, static_cast<size_t>(want), source.data);
        if (got <= 0) {
            break;
        }
        done += got;
        source.position += got;
        if (got < want) {
            break;
        }
    }
    return done;
}

// Returns whole items as fread does: bytes read divided by size, so a partial item is dropped (10
// bytes with size 4 give 2).
int64_t SourceRead(void *pointer, size_t size, size_t count, OggSource *s) {
    if (s->pages.empty()) {
        return s->functions.read(pointer, size, count, s->data);
    }
    // Guards the division below.
    if (size == 0) {
        return 0;
    }
    const int64_t got = ReadView(*s, static_cast<uint8_t *>(pointer), static_cast<int64_t>(size * count));
    return got / static_cast<int64_t>(size);
}

// With a view, seeking only moves the view position, and the file is sought at the next read.
// Positions past viewSize are accepted and then read as nothing.
int SourceSeek(OggSource *s, int64_t offset, int whence) {
    if (s->pages.empty()) {
        return s->functions.seek(s->data, offset, whence);
    }
    const int64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->viewSize : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
        return -1;
    }
    if (base + offset < 0) {
        return -1;
    }
    s->position = base + offset;
    return 0;
}

int64_t SourceTell(OggSource *s) {
    return s->pages.empty() ? s->functions.tell(s->data) : s->position;
}

// vorbisfile receives an item count, and a failed read becomes 0.
size_t VorbisReadCallback(void *pointer, size_t size, size_t count, void *source) {
    auto *s = static_cast<OggSource *>(source);
    if (s == nullptr) {
        return 0;
    }
    const int64_t got = SourceRead(pointer, size, count, s);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

// Shared by the Vorbis and Opus callback sets.
int OggSeekCallback(void *source, ogg_int64_t offset, int whence) {
    auto *s = static_cast<OggSource *>(source);
    return s != nullptr ? SourceSeek(s, offset, whence) : -1;
}

long VorbisTellCallback(void *source) {
    auto *s = static_cast<OggSource *>(source);
    return s != nullptr ? static_cast<long>(SourceTell(s)) : -1;
}

// The Opus source never gets a view, so it reads the stream directly, consistent with SourceSeek's
// pass-through when pages is empty.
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

// Close callback that does nothing. The Terminate functions delete the sources.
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
        // Shorter comments cannot hold either tag; LOOPLENGTH= needs 11 characters, which is
        // checked on its own.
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
    // LOOPSTART must be non-negative and LOOPLENGTH positive to count. LOOPSTART=1000 with
    // LOOPLENGTH=500 gives 1000 to 1500. LOOPSTART alone runs to the total. LOOPLENGTH alone runs
    // from 0.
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
    // Any VorbisWordSize other than 1 gives 16-bit output.
    state.wordSize = converter->VorbisWordSize == 1 ? 1 : 2;
    WAVEFORMATEX &out = converter->OutFormat;
    out.formatTag = kWaveFormatPcm;
    out.channels = static_cast<uint16_t>(info->channels);
    out.samplesPerSec = static_cast<uint32_t>(info->rate);
    out.bitsPerSample = static_cast<uint16_t>(state.wordSize * 8);
    // Example: 16-bit stereo gives blockAlign 4, and at 44100 Hz avgBytesPerSec is 176400.
    out.blockAlign = static_cast<uint16_t>(state.wordSize * info->channels);
    out.avgBytesPerSec = out.blockAlign * out.samplesPerSec;
    out.extraSize = 0;
    converter->DecodeBufferSize = 4096;
    converter->Kind = kSoundConverterVorbis;
    // DataSize uses wordSize and OutFormat.channels, so it comes last.
    converter->DataSize = GetVorbisDecoderOutputSize(converter);
}

} // namespace

int SetupVorbisDecoder(SoundConverter *converter, int) {
    VorbisState &state = Vorbis(converter);
    std::memset(&state, 0, sizeof state);
    state.source = NewSource(converter);
    state.file = new (std::nothrow) OggVorbis_File;
    // The view is built before ov_open_callbacks, so the library sees only the view from its first
    // read.
    if (state.source != nullptr) {
        try {
            ViewFirstVorbisStream(*state.source);
        } catch (const std::bad_alloc &) {
            // Too many pages to list: the file as it is.
            state.source->pages.clear();
            state.source->functions.seek(state.source->data, 0, SEEK_SET);
        }
    }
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
    // ov_pcm_total over all links gives samples per channel; a negative result means the length is
    // unknown.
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
    // 8-bit output is requested unsigned and 16-bit signed, little-endian. ov_read returns bytes
    // written; 0 at the end or a negative error both report -1.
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
    // OutputPosition is in output bytes: sample 1000 of 16-bit stereo gives 4000.
    converter->OutputPosition = static_cast<int64_t>(converter->OutFormat.blockAlign) * sample;
    return 0;
}

// Samples x word size x channels, for example 441000 x 2 x 2 = 1764000 bytes; -1 when the length
// is unknown.
int64_t GetVorbisDecoderOutputSize(SoundConverter *converter) {
    VorbisState &state = Vorbis(converter);
    const int64_t total = ov_pcm_total(state.file, -1);
    return total < 0 ? -1 : total * state.wordSize * converter->OutFormat.channels;
}

// Either pointer may be null to skip that value; -1 when the comments gave no loop.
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

// Deletes the file and source even when never opened and leaves both null, so a repeated call only
// deletes null pointers.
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
    // On failure only the source exists to free.
    state.file = op_open_callbacks(state.source, &callbacks, nullptr, 0, &error);
    if (state.file == nullptr) {
        delete state.source;
        state.source = nullptr;
        return -1;
    }
    state.opened = 1;
    const OpusHead *head = op_head(state.file, -1);
    // A stream with no head, no channels or unknown length is closed again through
    // TerminateOpusDecoder.
    if (head == nullptr || head->channel_count <= 0 || op_pcm_total(state.file, -1) < 0) {
        TerminateOpusDecoder(converter);
        return -1;
    }
    WAVEFORMATEX &out = converter->OutFormat;
    out.formatTag = kWaveFormatPcm;
    out.channels = static_cast<uint16_t>(head->channel_count);
    // opusfile always decodes at 48000 Hz, whatever input rate the header records.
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
    // op_read returns samples per channel: 480 stereo samples give 480 x 4 = 1920 bytes.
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
    // op_free releases the library handle; the source is deleted here because the close callback
    // does nothing.
    delete state.source;
    state.file = nullptr;
    state.source = nullptr;
    return 0;
}
