// Ogg Theora (and Vorbis) files made at test time with libtheora's encoder,
// vorbisenc and libogg, and libtheora's own decode of them for comparison.
#pragma once

#include <cstdint>
#include <vector>

struct TheoraFixture {
    int frameWidth = 32, frameHeight = 32; // encoded size, multiples of 16
    int picWidth = 32, picHeight = 32;     // the picture inside it
    int picX = 0, picY = 0;
    int frames = 10;
    uint32_t fpsNumerator = 30, fpsDenominator = 1;
    int keyInterval = 3;
    int pixelFormat = 0;    // 0 4:2:0, 2 4:2:2, 3 4:4:4
    bool video = true;      // false: the three header packets only
    bool audio = false;     // a Vorbis stream beside the video
    bool audioOnly = false; // only the Vorbis stream
    int packetsPerPage = 1; // video packets per Ogg page
    int gapFromFrame = -1;  // from this frame on, granule positions run ahead
    int gapFrames = 0;      // by this many frames
};

std::vector<uint8_t> WriteTheoraFile(const TheoraFixture &fixture);

// One decoded picture of libtheora's new decoder, cropped to the picture:
// Y plane and separate U and V planes with their sizes.
struct ReferenceFrame {
    int width = 0, height = 0; // picture
    int chromaWidth = 0, chromaHeight = 0;
    int chromaX = 0, chromaY = 0; // chroma crop origin in the decoder's planes
    std::vector<uint8_t> y, u, v; // tightly packed
    bool key = false;
};

// Every data frame of the file's Theora stream, in order.
std::vector<ReferenceFrame> DecodeTheoraReference(const std::vector<uint8_t> &file);
