/*
 * Encodes test media into whole Ogg streams in memory: Vorbis and Opus from interleaved 16-bit
 * samples, and one grey 16x16 Theora frame. Each encoder puts its header packets in first and
 * flushes them onto pages of their own, then feeds data packets, draining pages as they fill, and
 * flushes the rest at the end. Each codec writes one logical stream with its own fixed serial
 * number (1, 2, 3).
 */
#include "support/ogg_writer.h"

#include <ogg/ogg.h>
#include <opus.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

namespace {

void Append(std::vector<uint8_t> &out, const ogg_page &page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Forces out every buffered packet, even onto a partly filled page, so nothing stays behind in the
// stream state.
void Flush(ogg_stream_state &stream, std::vector<uint8_t> &out) {
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) {
        Append(out, page);
    }
}

// Takes only pages the stream counts as full, leaving the rest to gather with later packets.
void Drain(ogg_stream_state &stream, std::vector<uint8_t> &out) {
    ogg_page page;
    while (ogg_stream_pageout(&stream, &page) != 0) {
        Append(out, page);
    }
}

// Little-endian: 312 (0x0138) goes out as 0x38 then 0x01.
void Put16(std::vector<uint8_t> &out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// The packet points into bytes without a copy, so bytes must stay alive until ogg_stream_packetin
// has taken it.
ogg_packet Packet(std::vector<uint8_t> &bytes, int64_t number, int64_t granule, bool first, bool last) {
    ogg_packet packet{};
    packet.packet = bytes.data();
    packet.bytes = static_cast<long>(bytes.size());
    packet.b_o_s = first ? 1 : 0;
    packet.e_o_s = last ? 1 : 0;
    packet.granulepos = granule;
    packet.packetno = number;
    return packet;
}

} // namespace

// Left is a 440 Hz sine and right a cosine, both scaled by 12000 and raised by 100, so neither
// channel is silent: frame 0 gives left 100, right 12100.
std::vector<int16_t> ToneSamples(int64_t frames, int rate) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * M_PI * 440.0 * static_cast<double>(i) / rate;
        samples[i * 2] = static_cast<int16_t>(std::sin(phase) * 12000.0 + 100);
        samples[i * 2 + 1] = static_cast<int16_t>(std::cos(phase) * 12000.0 + 100);
    }
    return samples;
}

std::vector<uint8_t> MakeOggVorbis(const std::vector<int16_t> &samples, int channels, int rate,
                                   const std::vector<std::string> &comments) {
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, channels, rate, 0.4f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (const std::string &text : comments) {
        // Split at the first '='; with no '=' the position is npos, npos + 1 wraps to 0, and the
        // whole text becomes both tag and value.
        const size_t equals = text.find('=');
        vorbis_comment_add_tag(&comment, text.substr(0, equals).c_str(), text.substr(equals + 1).c_str());
    }
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    std::vector<uint8_t> out;
    Flush(stream, out);
    const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
    // The loop runs one pass past the data: at at == frames, count is 0, vorbis_analysis_wrote(0)
    // marks the end of input, and at then steps by 1 to leave. With 1500 frames the passes start
    // at 0 (1024), 1024 (476) and 1500 (0).
    for (int64_t at = 0; at <= frames;) {
        const int64_t count = std::min<int64_t>(1024, frames - at);
        if (count > 0) {
            float **buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (int64_t i = 0; i < count; ++i) {
                for (int c = 0; c < channels; ++c) {
                    buffer[c][i] = samples[(at + i) * channels + c] / 32768.0f;
                }
            }
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        at += count > 0 ? count : 1;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                Drain(stream, out);
            }
        }
    }
    Flush(stream, out);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<uint8_t> MakeOggOpus(const std::vector<int16_t> &samples, int channels, int inputRate) {
    constexpr int kFrame = 960; // 20 ms
    constexpr int kPreSkip = 312;
    int error = 0;
    OpusEncoder *encoder = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 2);
    std::vector<uint8_t> out;
    // OpusHead: magic, version 1, channel count, then pre-skip, input rate, output gain 0 and
    // mapping family 0, 19 bytes in all.
    std::vector<uint8_t> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<uint8_t>(channels)};
    Put16(head, kPreSkip);
    Put32(head, static_cast<uint32_t>(inputRate));
    Put16(head, 0);
    head.push_back(0);
    ogg_packet packet = Packet(head, 0, 0, true, false);
    ogg_stream_packetin(&stream, &packet);
    Flush(stream, out);
    // OpusTags: magic, a 4-byte vendor length and vendor text, then a user-comment count of 0.
    std::vector<uint8_t> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    Put32(tags, 4);
    tags.insert(tags.end(), {'t', 'e', 's', 't'});
    Put32(tags, 0);
    packet = Packet(tags, 1, 0, false, false);
    ogg_stream_packetin(&stream, &packet);
    Flush(stream, out);
    const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
    // The decoder drops the pre-skip (the encoder's delay), so the input runs
    // that much longer to carry the last samples out.
    std::vector<int16_t> input(samples);
    input.resize(input.size() + static_cast<size_t>(kPreSkip) * channels, 0);
    const int64_t total = static_cast<int64_t>(input.size()) / channels;
    // Rounded up to whole packets: 1000 frames plus the 312 pre-skip is 1312, padded to 1920, so
    // two packets.
    input.resize(static_cast<size_t>((total + kFrame - 1) / kFrame * kFrame) * channels, 0);
    int64_t number = 2;
    for (int64_t at = 0; at < static_cast<int64_t>(input.size()) / channels; at += kFrame) {
        std::vector<uint8_t> data(4000);
        const int bytes = opus_encode(encoder, input.data() + at * channels, kFrame, data.data(), 4000);
        data.resize(static_cast<size_t>(bytes > 0 ? bytes : 0));
        const bool last = at + kFrame >= static_cast<int64_t>(input.size()) / channels;
        // The granule counts 48 kHz samples including the pre-skip; the last one is pre-skip plus
        // real frames (312 + 1000 = 1312, not 1920), so a decoder trims the padding.
        const int64_t granule = last ? kPreSkip + frames : at + kFrame;
        packet = Packet(data, number++, granule, false, last);
        ogg_stream_packetin(&stream, &packet);
        Drain(stream, out);
    }
    Flush(stream, out);
    ogg_stream_clear(&stream);
    opus_encoder_destroy(encoder);
    return out;
}

std::vector<uint8_t> MakeOggTheora() {
    th_info info;
    th_info_init(&info);
    info.frame_width = info.pic_width = 16;
    info.frame_height = info.pic_height = 16;
    info.fps_numerator = 30;
    info.fps_denominator = 1;
    info.pixel_fmt = TH_PF_420;
    info.quality = 32;
    th_enc_ctx *encoder = th_encode_alloc(&info);
    th_comment comment;
    th_comment_init(&comment);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 3);
    std::vector<uint8_t> out;
    ogg_packet packet;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
    }
    Flush(stream, out);
    // One buffer of 128s serves all three planes; the 8x8 chroma planes read only its first 64
    // bytes, and the frame is mid-grey.
    std::vector<uint8_t> plane(16 * 16, 128);
    th_ycbcr_buffer image;
    for (int i = 0; i < 3; ++i) {
        image[i].width = image[i].height = i == 0 ? 16 : 8;
        image[i].stride = i == 0 ? 16 : 8;
        image[i].data = plane.data();
    }
    th_encode_ycbcr_in(encoder, image);
    // The 1 marks this as the last frame, so its final packet carries the end of the stream.
    while (th_encode_packetout(encoder, 1, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
    }
    Flush(stream, out);
    ogg_stream_clear(&stream);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return out;
}
