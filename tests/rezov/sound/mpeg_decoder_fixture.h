// A converter over an MP3 file image in memory, for the tests of the
// filter-graph and media-framework decoder kinds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rezov/file/memory_stream.h"
#include "rezov/file/stream_table.h"
#include "rezov/sound/sound_converter.h"

// Masks that leave one platform decoder kind alone.
constexpr int kOnlyGraphMp3 = -33;
// Each mask makes SetupSoundConverter skip every decoder kind except the one its name gives; the
// tests pass it to Open and DecodeAll.
constexpr int kOnlyMediaFoundation = -65;

// Owns one converter over a memory stream at a time. file_ holds the copy of the image that the
// stream reads, so it must stay unchanged while stream_ is alive. open_ marks a converter that
// still needs TerminateSoundConverter.
class MpegDecoderTest : public testing::Test {
protected:
    void TearDown() override { Close(); }

    int Open(const std::vector<uint8_t> &file, int mask, const StreamAccessFunctions *functions = nullptr) {
        // Releases any earlier converter and stream before file_ is overwritten, so a test may
        // call Open several times.
        Close();
        file_ = file;
        stream_ = CreateMemoryStream(file_.data(), file_.size());
        converter_ = SoundConverter{};
        // A null table falls back to the memory-stream functions; the 2 is the word size, which
        // the Ogg tests show gives 16-bit output.
        const int result = SetupSoundConverter(&converter_, functions != nullptr ? functions : GetMemStreamFunctions(),
                                               reinterpret_cast<uintptr_t>(stream_), mask, 2, 0);
        open_ = result == 0;
        return result;
    }
    void Close() {
        if (open_) {
            TerminateSoundConverter(&converter_);
            open_ = false;
        }
        if (stream_ != nullptr) {
            DeleteMemoryStream(stream_);
            stream_ = nullptr;
        }
    }
    std::vector<uint8_t> Read(size_t bytes) {
        std::vector<uint8_t> out(bytes);
        // Shrinks to the byte count the read returns, so an empty vector means nothing more came.
        out.resize(ReadSoundConverter(&converter_, out.data(), static_cast<uint32_t>(bytes)));
        return out;
    }
    std::vector<uint8_t> ReadAll() {
        std::vector<uint8_t> all;
        // Reads in 64 KiB pieces until one comes back empty.
        for (;;) {
            const std::vector<uint8_t> part = Read(65536);
            if (part.empty()) {
                return all;
            }
            all.insert(all.end(), part.begin(), part.end());
        }
    }
    // The whole decode by one kind; empty when setup refuses.
    std::vector<uint8_t> DecodeAll(const std::vector<uint8_t> &file, int mask) {
        if (Open(file, mask) != 0) {
            return {};
        }
        std::vector<uint8_t> all = ReadAll();
        Close();
        return all;
    }

    std::vector<uint8_t> file_;
    MemoryStream *stream_ = nullptr;
    SoundConverter converter_{};
    bool open_ = false;
};
