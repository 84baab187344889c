/*
 * Builds compressed sound test inputs and reference decodes of them. Encoders write PCM or WAVE
 * bytes into a fresh TempFolder, run lame or sox on them through the shell, and read the output
 * back; each call has its own folder, and a failed command gives an empty vector. MP3 is decoded
 * in process with libmpg123's feed decoder. For Ogg, one sync state yields pages, only the first
 * Vorbis stream's pages are kept, and each packet goes to BareVorbis, which takes the three
 * headers before it produces audio.
 */
#include "support/sound_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <mpg123.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "support/temp_folder.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string &path) {
    const std::string bytes = ReadWholeFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before any command reads it.
void WriteBytes(const std::string &path, const void *data, size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// Runs a command made of paths under our own temporary folder.
bool Run(const std::string &command) {
    // Output is discarded and only exit status 0 counts as success, so a tool that is missing or
    // rejects its arguments yields false.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

std::vector<uint8_t> EncodeMp3(const std::vector<int16_t> &pcm, int channels, int rate, int kbps, bool infoTag) {
    TempFolder folder;
    const std::string in = (folder / "in.raw").string(), out = (folder / "out.mp3").string();
    WriteBytes(in, pcm.data(), pcm.size() * 2);
    // The rate is passed in kHz (44100 gives "44.100000"), "m" selects mono and "j" joint stereo,
    // and "-t" is added only when infoTag is false; the input is raw 16-bit little-endian samples,
    // two bytes each.
    const std::string command = "lame --quiet -r --signed --bitwidth 16 --little-endian -s " +
                                std::to_string(rate / 1000.0) + " -m " + (channels == 1 ? "m" : "j") + " -b " +
                                std::to_string(kbps) + " --cbr " + (infoTag ? "" : "-t ") + "'" + in + "' '" + out +
                                "'";
    return Run(command) ? ReadBytes(out) : std::vector<uint8_t>{};
}

std::vector<uint8_t> JoinedRateMp3(int framesEach) {
    std::vector<uint8_t> joined = EncodeMp3(SweepPcm(framesEach, 2, 48000), 2, 48000, 128, false);
    const std::vector<uint8_t> second = EncodeMp3(SweepPcm(framesEach, 2, 44100), 2, 44100, 128, false);
    // Both halves must encode; if either fails the whole result is empty rather than a single-rate
    // stream.
    if (joined.empty() || second.empty()) {
        return {};
    }
    // Plain byte concatenation works because neither half carries a leading info frame.
    joined.insert(joined.end(), second.begin(), second.end());
    return joined;
}

// No dither (-D): the same input always encodes to the same bytes, so a
// test over the encoded file sees the same file on every run.
std::vector<uint8_t> EncodeWaveWithSox(const std::vector<uint8_t> &wave, const std::string &encoding) {
    TempFolder folder;
    const std::string in = (folder / "in.wav").string(), out = (folder / "out.wav").string();
    WriteBytes(in, wave.data(), wave.size());
    return Run("sox -D '" + in + "' -e " + encoding + " '" + out + "'") ? ReadBytes(out) : std::vector<uint8_t>{};
}

std::vector<uint8_t> DecodeWithSox(const std::vector<uint8_t> &wave) {
    TempFolder folder;
    const std::string in = (folder / "in.wav").string(), out = (folder / "out.raw").string();
    WriteBytes(in, wave.data(), wave.size());
    return Run("sox '" + in + "' -t raw -e signed-integer -b 16 '" + out + "'") ? ReadBytes(out)
                                                                                : std::vector<uint8_t>{};
}

std::vector<int16_t> SweepPcm(int frames, int channels, int rate) {
    // Every frame gets a value for every channel, interleaved as frame-major.
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        // Frequency rises linearly from 200 Hz toward 2200 Hz; with 4410 frames, frame 2205 is at
        // 1200 Hz.
        const double frequency = 200.0 + 2000.0 * i / frames;
        // Phase is accumulated rather than computed from the frequency, so the wave has no jumps
        // as the pitch changes.
        phase += 2 * 3.14159265358979 * frequency / rate;
        for (int c = 0; c < channels; ++c) {
            // Channel c is shifted by c radians so the channels differ, and the amplitude of 12000
            // stays well inside the 16-bit range.
            pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::sin(phase + c) * 12000);
        }
    }
    return pcm;
}

std::vector<uint8_t> BareMp3Decode(const std::vector<uint8_t> &file, long rate, int channels) {
    mpg123_handle *h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(h);
    // Output is limited to this single rate, channel layout and signed 16-bit encoding.
    mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, file.data(), file.size());
    std::vector<uint8_t> out;
    uint8_t buffer[16384];
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(h, buffer, sizeof buffer, &done);
        out.insert(out.end(), buffer, buffer + done);
        // The loop stops on the first code other than OK or a format change, which includes
        // running out of fed data at the end of the file; bytes returned with that code are kept
        // first.
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            break;
        }
    }
    mpg123_delete(h);
    return out;
}

namespace {

// libvorbis's decoding state for one stream, cleared in order.
struct BareVorbis {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    int headers = 0;
    bool started = false;
    BareVorbis() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~BareVorbis() {
        if (started) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // Takes one packet; decoded samples go to out.
    bool Packet(ogg_packet &packet, std::vector<int16_t> &out) {
        // The first three packets are the Vorbis identification, comment and setup headers; audio
        // synthesis is set up only after the third.
        if (headers < 3) {
            if (vorbis_synthesis_headerin(&info, &comment, &packet) != 0) {
                return false;
            }
            if (++headers == 3) {
                // started records that both the dsp and block states were initialized, so the
                // destructor clears them only in that case.
                started = vorbis_synthesis_init(&dsp, &info) == 0 && vorbis_block_init(&dsp, &block) == 0;
                return started;
            }
            return true;
        }
        // A packet that fails synthesis adds no block, but samples already pending are still
        // drained below.
        if (vorbis_synthesis(&block, &packet) == 0) {
            vorbis_synthesis_blockin(&dsp, &block);
        }
        float **pcm = nullptr;
        int frames = 0;
        while ((frames = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
            for (int i = 0; i < frames; ++i) {
                for (int c = 0; c < info.channels; ++c) {
                    // Floats are scaled by 32768 and clamped, so 1.0 becomes 32768 and is clamped
                    // to 32767, while -1.0 gives exactly -32768.
                    const long value = std::lrint(pcm[c][i] * 32768.0f);
                    out.push_back(static_cast<int16_t>(std::clamp(value, -32768L, 32767L)));
                }
            }
            // Tells libvorbis how many frames were consumed so the next pcmout call returns only
            // new samples.
            vorbis_synthesis_read(&dsp, frames);
        }
        return true;
    }
};

bool IsVorbisStart(const ogg_page &page) {
    // A Vorbis stream starts with a beginning-of-stream page whose first packet is the
    // identification header: type byte 1 followed by "vorbis".
    return ogg_page_bos(&page) != 0 && page.body_len >= 7 && std::memcmp(page.body, "\x01vorbis", 7) == 0;
}

} // namespace

std::vector<int16_t> BareVorbisDecode(const std::vector<uint8_t> &file, int *channels, long *rate) {
    std::vector<int16_t> out;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file is handed to the sync state in one buffer, so every complete page is
    // available to the loop below.
    char *buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_stream_state stream{};
    bool haveStream = false;
    BareVorbis vorbis;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) > 0) {
        if (!haveStream && IsVorbisStart(page)) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            haveStream = true;
        }
        // Pages of other streams in a multiplexed file, and pages the stream state rejects, are
        // skipped.
        if (!haveStream || ogg_page_serialno(&page) != stream.serialno || ogg_stream_pagein(&stream, &page) != 0) {
            continue;
        }
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) > 0) {
            vorbis.Packet(packet, out);
        }
    }
    if (haveStream) {
        ogg_stream_clear(&stream);
    }
    ogg_sync_clear(&sync);
    if (channels != nullptr) {
        *channels = vorbis.info.channels;
    }
    if (rate != nullptr) {
        *rate = vorbis.info.rate;
    }
    return out;
}

// The capture is read four bytes at a time; a trailing partial sample is ignored, so 10 bytes give
// two samples.
int LoudFloatSamples(const std::string &mixed) {
    int loud = 0;
    for (size_t i = 0; i + 4 <= mixed.size(); i += 4) {
        float sample = 0;
        std::memcpy(&sample, mixed.data() + i, 4);
        // NaN and infinite values are never counted as loud.
        loud += std::isfinite(sample) && std::fabs(sample) > 0.01f ? 1 : 0;
    }
    return loud;
}
