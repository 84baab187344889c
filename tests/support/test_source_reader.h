// A media-framework platform for tests: its source reader opens an Ogg Theora
// file by name and serves the frames libtheora decodes from it as planar YUV
// (IYUV) samples with tightly packed planes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rezov/movie/media_source_reader.h"

// Put in front of an Ogg Theora file: the reader skips it, the layer's Theora
// decoder refuses the file.
constexpr char kTestMediaMark[] = "MFTS";

struct TestMediaPlatform {
    uint32_t fpsNumerator = 30, fpsDenominator = 1; // reported frame rate
    bool failStartup = false;
    std::u16string refusedUrl; // a name the reader will not open (as for an archived file)
    // Records.
    int startups = 0, shutdowns = 0;
    std::vector<std::u16string> openedUrls;
    std::vector<int64_t> positions;
    uint32_t outputSubtype = 0;
    int liveReaders = 0;

    // Installs this platform; Uninstall removes any.
    void Install();
    static void Uninstall();
};
