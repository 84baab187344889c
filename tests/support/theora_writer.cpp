/*
 * Builds Ogg test files with libtheora and libvorbis and decodes Theora back as reference frames.
 * WriteTheoraFile writes the Theora headers, optional Vorbis headers, then for each frame a
 * synthetic picture followed by one frame's worth of tone, with fixture knobs for page packing,
 * keyframe spacing and a forced granule gap; an audio-only fixture writes Vorbis alone.
 * DecodeTheoraReference demuxes the first Theora stream found in a byte buffer and returns every
 * decoded frame cropped to its picture region, with chroma cropped to match. Both functions free
 * the library state they create before returning.
 */
#include "support/theora_writer.h"

#include <cmath>
#include <cstring>

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

namespace {

// An Ogg page on disk is its header bytes followed directly by its body bytes.
void AppendPage(std::vector<uint8_t> &out, const ogg_page &page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

void FlushAll(std::vector<uint8_t> &out, ogg_stream_state *stream) {
    ogg_page page;
    // ogg_stream_flush forces out queued packets even as a partial page and returns 0 once nothing
    // is queued.
    while (ogg_stream_flush(stream, &page) > 0) {
        AppendPage(out, page);
    }
}

// A moving pattern, different in every frame and plane.
void FillPicture(th_ycbcr_buffer planes, int frame) {
    // Luma is 16 + base % 220 and shifts by 9 per frame; chroma is centred on 128, e.g. Cb at x 2
    // in frame 1 is 128 + (8 - 6) % 90 - 45 = 85.
    for (int p = 0; p < 3; p++) {
        for (int y = 0; y < planes[p].height; y++) {
            unsigned char *row = planes[p].data + static_cast<ptrdiff_t>(y) * planes[p].stride;
            for (int x = 0; x < planes[p].width; x++) {
                const int base = p == 0 ? x * 5 + y * 3 + frame * 9
                                        : 128 + (p == 1 ? x * 4 - frame * 6 : y * 5 + frame * 3) % 90 - 45;
                row[x] = static_cast<unsigned char>(p == 0 ? 16 + (base % 220) : base);
            }
        }
    }
}

// Holds the libvorbis encoding chain and its Ogg stream; written counts the samples so far so the
// tone continues smoothly across Write calls.
struct VorbisEncoder {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    long written = 0;

    explicit VorbisEncoder(int serial) {
        vorbis_info_init(&info);
        // Mono at 22050 Hz with VBR quality 0.1; the fixture's sample counts below assume this
        // rate.
        vorbis_encode_init_vbr(&info, 1, 22050, 0.1f);
        vorbis_comment_init(&comment);
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        ogg_stream_init(&stream, serial);
    }
    ~VorbisEncoder() {
        // Teardown runs in the reverse order of setup.
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // The first header packet on its own page, the other two queued.
    void Headers(std::vector<uint8_t> &bos) {
        ogg_packet id, comments, code;
        // Ogg requires every beginning-of-stream page ahead of other pages, so the identification
        // packet is flushed alone now and the caller flushes the queued comment and codebook
        // headers once all streams have their first page.
        vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &code);
        ogg_stream_packetin(&stream, &id);
        FlushAll(bos, &stream);
        ogg_stream_packetin(&stream, &comments);
        ogg_stream_packetin(&stream, &code);
    }
    // Samples of a tone; count 0 ends the stream. Pages go to out.
    void Write(std::vector<uint8_t> &out, int count) {
        // A count of 0 skips the buffer but still calls vorbis_analysis_wrote with 0, which marks
        // the end of input so the last blocks drain.
        if (count > 0) {
            float **buffer = vorbis_analysis_buffer(&dsp, count);
            for (int i = 0; i < count; i++) {
                // Channel 0 only, amplitude 0.3, phase advancing 0.05 radians per sample from the
                // start of the stream.
                buffer[0][i] = 0.3f * std::sin(static_cast<float>(written + i) * 0.05f);
            }
            written += count;
        }
        vorbis_analysis_wrote(&dsp, count);
        // Each ready block is analysed and passed through bitrate management; every packet is
        // queued and only full pages are written, partial ones staying queued for a later call or
        // FlushAll.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&stream, &page) > 0) {
                    AppendPage(out, page);
                }
            }
        }
    }
};

} // namespace

std::vector<uint8_t> WriteTheoraFile(const TheoraFixture &f) {
    std::vector<uint8_t> out;
    if (f.audioOnly) {
        // Serial 7 is used only without video; with video, audio takes 9 and video 3.
        VorbisEncoder vorbis(7);
        std::vector<uint8_t> headers;
        vorbis.Headers(headers);
        out = headers;
        FlushAll(out, &vorbis.stream);
        // Half a second of tone, 11025 samples, then the end marker.
        vorbis.Write(out, 22050 / 2);
        vorbis.Write(out, 0);
        FlushAll(out, &vorbis.stream);
        return out;
    }
    th_info info;
    th_info_init(&info);
    info.frame_width = static_cast<ogg_uint32_t>(f.frameWidth);
    info.frame_height = static_cast<ogg_uint32_t>(f.frameHeight);
    info.pic_width = static_cast<ogg_uint32_t>(f.picWidth);
    info.pic_height = static_cast<ogg_uint32_t>(f.picHeight);
    info.pic_x = static_cast<ogg_uint32_t>(f.picX);
    info.pic_y = static_cast<ogg_uint32_t>(f.picY);
    info.fps_numerator = f.fpsNumerator;
    info.fps_denominator = f.fpsDenominator;
    info.aspect_numerator = info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = static_cast<th_pixel_fmt>(f.pixelFormat);
    info.quality = 48;
    // The gap below shifts by the same amount, so it lands in the keyframe part of the granule
    // position.
    info.keyframe_granule_shift = 6;
    th_enc_ctx *encoder = th_encode_alloc(&info);
    // Settings the encoder refuses give an empty vector.
    if (encoder == nullptr) {
        th_info_clear(&info);
        return out;
    }
    ogg_uint32_t keyInterval = static_cast<ogg_uint32_t>(f.keyInterval);
    th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyInterval, sizeof(keyInterval));

    ogg_stream_state video;
    ogg_stream_init(&video, 3);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    bool first = true;
    std::vector<uint8_t> laterHeaders;
    // Only the first Theora header is flushed at once; the other two stay queued until the Vorbis
    // first page, if any, is written.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&video, &packet);
        if (first) {
            FlushAll(out, &video);
            first = false;
        }
    }
    VorbisEncoder *vorbis = f.audio ? new VorbisEncoder(9) : nullptr;
    if (vorbis != nullptr) {
        vorbis->Headers(out);
    }
    // The remaining headers of both streams are flushed here, before any data page.
    FlushAll(out, &video);
    if (vorbis != nullptr) {
        FlushAll(out, &vorbis->stream);
    }
    if (f.video) {
        th_ycbcr_buffer planes;
        // 4:4:4 keeps full chroma size, 4:2:2 halves the width, 4:2:0 halves both; e.g. a 64 x 48
        // frame in 4:2:0 gets 32 x 24 chroma.
        const int xShift = f.pixelFormat == TH_PF_444 ? 0 : 1;
        const int yShift = f.pixelFormat == TH_PF_420 ? 1 : 0;
        std::vector<std::vector<unsigned char>> store(3);
        for (int p = 0; p < 3; p++) {
            planes[p].width = p == 0 ? f.frameWidth : f.frameWidth >> xShift;
            planes[p].height = p == 0 ? f.frameHeight : f.frameHeight >> yShift;
            // Planes are tightly packed, stride equal to width.
            planes[p].stride = planes[p].width;
            store[p].resize(static_cast<size_t>(planes[p].width) * planes[p].height);
            planes[p].data = store[p].data();
        }
        int inPage = 0;
        for (int frame = 0; frame < f.frames; frame++) {
            FillPicture(planes, frame);
            th_encode_ycbcr_in(encoder, planes);
            // The last frame's call passes 1 so the encoder marks its final packet as end of
            // stream.
            while (th_encode_packetout(encoder, frame == f.frames - 1, &packet) > 0) {
                if (f.gapFromFrame >= 0 && frame >= f.gapFromFrame) {
                    // From gapFromFrame on, each granule position gains gapFrames in its keyframe
                    // part; with shift 6 and a gap of 5 that adds 320, so the frame number read
                    // from the granule jumps by 5.
                    packet.granulepos += static_cast<ogg_int64_t>(f.gapFrames) << info.keyframe_granule_shift;
                }
                ogg_stream_packetin(&video, &packet);
                // A page is cut after packetsPerPage packets or at the end-of-stream packet,
                // letting fixtures choose how many frames share a page.
                if (++inPage >= f.packetsPerPage || packet.e_o_s) {
                    FlushAll(out, &video);
                    inPage = 0;
                }
            }
            if (vorbis != nullptr) {
                // One frame's worth of tone, 22050 * denominator / numerator samples, e.g. 735 at
                // 30/1.
                vorbis->Write(out, static_cast<int>(22050 * static_cast<int64_t>(f.fpsDenominator) / f.fpsNumerator));
            }
        }
    }
    // All remaining video is written before Vorbis is finished, so the last audio pages follow the
    // video.
    FlushAll(out, &video);
    if (vorbis != nullptr) {
        vorbis->Write(out, 0);
        FlushAll(out, &vorbis->stream);
        delete vorbis;
    }
    ogg_stream_clear(&video);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return out;
}

std::vector<ReferenceFrame> DecodeTheoraReference(const std::vector<uint8_t> &file) {
    std::vector<ReferenceFrame> frames;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole input goes to the sync layer at once, so one pageout loop walks every page.
    char *buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    th_info info;
    th_comment comment;
    th_info_init(&info);
    th_comment_init(&comment);
    th_setup_info *setup = nullptr;
    th_dec_ctx *decoder = nullptr;
    ogg_stream_state stream{};
    bool haveStream = false;
    int headers = 0;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) > 0) {
        // Each beginning-of-stream page is probed; the first whose first packet is a Theora header
        // is adopted, and every other probe is cleared.
        if (ogg_page_bos(&page)) {
            ogg_stream_state probe;
            ogg_stream_init(&probe, ogg_page_serialno(&page));
            ogg_stream_pagein(&probe, &page);
            ogg_packet packet;
            if (!haveStream && ogg_stream_packetout(&probe, &packet) > 0 &&
                th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
                // The probe struct is copied by value, so the adopted stream keeps its buffers and
                // is cleared once at the end.
                stream = probe;
                haveStream = true;
                headers = 1;
            } else {
                ogg_stream_clear(&probe);
            }
            continue;
        }
        // Pages of other streams fail pagein on their serial number and are skipped, as is
        // everything before a Theora stream is adopted.
        if (!haveStream || ogg_stream_pagein(&stream, &page) != 0) {
            continue;
        }
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) > 0) {
            // The second and third header packets complete the setup, and the decoder is made once
            // all three are in.
            if (headers < 3) {
                if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
                    headers++;
                }
                if (headers == 3) {
                    decoder = th_decode_alloc(&info, setup);
                }
                continue;
            }
            if (decoder == nullptr || th_packet_isheader(&packet)) {
                continue;
            }
            // Each data packet pushes exactly one frame, taken from whatever picture the decoder
            // now holds.
            th_decode_packetin(decoder, &packet, nullptr);
            th_ycbcr_buffer planes;
            th_decode_ycbcr_out(decoder, planes);
            ReferenceFrame frame;
            frame.key = th_packet_iskeyframe(&packet) == 1;
            frame.width = static_cast<int>(info.pic_width);
            frame.height = static_cast<int>(info.pic_height);
            // Subsampling is read from the decoded plane sizes rather than from info.
            const int xShift = planes[1].width < planes[0].width ? 1 : 0;
            const int yShift = planes[1].height < planes[0].height ? 1 : 0;
            const int px = static_cast<int>(info.pic_x), py = static_cast<int>(info.pic_y);
            frame.chromaX = px >> xShift;
            frame.chromaY = py >> yShift;
            // Start rounds down and end rounds up so every chroma sample touched by the picture is
            // kept; e.g. pic_x 1, width 5, shift 1 gives chromaX 0 and width ((1 + 5 + 1) >> 1) -
            // 0 = 3.
            frame.chromaWidth = ((px + frame.width + xShift) >> xShift) - frame.chromaX;
            frame.chromaHeight = ((py + frame.height + yShift) >> yShift) - frame.chromaY;
            for (int y = 0; y < frame.height; y++) {
                // Rows are read from the picture offset, dropping the frame's padding.
                const unsigned char *row = planes[0].data + static_cast<ptrdiff_t>(py + y) * planes[0].stride + px;
                frame.y.insert(frame.y.end(), row, row + frame.width);
            }
            for (int y = 0; y < frame.chromaHeight; y++) {
                // U and V share the chroma geometry, so one offset serves both.
                const ptrdiff_t at = static_cast<ptrdiff_t>(frame.chromaY + y) * planes[1].stride + frame.chromaX;
                frame.u.insert(frame.u.end(), planes[1].data + at, planes[1].data + at + frame.chromaWidth);
                frame.v.insert(frame.v.end(), planes[2].data + at, planes[2].data + at + frame.chromaWidth);
            }
            frames.push_back(std::move(frame));
        }
    }
    if (decoder != nullptr) {
        th_decode_free(decoder);
    }
    th_setup_free(setup);
    // Cleared only when a stream was adopted; otherwise it was never initialised.
    if (haveStream) {
        ogg_stream_clear(&stream);
    }
    th_comment_clear(&comment);
    th_info_clear(&info);
    ogg_sync_clear(&sync);
    return frames;
}
