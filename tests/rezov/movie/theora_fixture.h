// Helpers for the Theora tests: decoders opened over memory streams, the
// test's own YUV-to-RGB formula, and waits on the decode thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "rezov/file/memory_stream.h"
#include "rezov/file/stream_table.h"
#include "rezov/movie/theora_decoder.h"
#include "support/theora_writer.h"
#include "support/wait_until.h"

namespace theora_test {

// A decoder over a memory stream of the bytes, closed with the stream.
class OpenedMovie {
public:
    explicit OpenedMovie(std::vector<uint8_t> bytes, int cpuOnly = 1) : bytes_(std::move(bytes)) {
        stream_ = CreateMemoryStream(bytes_.data(), bytes_.size());
        decoder_ = OpenTheoraDecoder(GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream_), cpuOnly, 0);
    }
    ~OpenedMovie() {
        if (decoder_ != nullptr) {
            CloseTheoraDecoder(decoder_);
        }
        DeleteMemoryStream(stream_);
    }
    OpenedMovie(const OpenedMovie &) = delete;
    OpenedMovie &operator=(const OpenedMovie &) = delete;
    TheoraDecoder *get() const { return decoder_; }
    TheoraDecoder *operator->() const { return decoder_; }

private:
    std::vector<uint8_t> bytes_;
    MemoryStream *stream_ = nullptr;
    TheoraDecoder *decoder_ = nullptr;
};

inline uint8_t Clamp(float value) {
    const float clamped = std::clamp(value, 0.0f, 255.0f);
    return static_cast<uint8_t>(clamped);
}

// Full BT.601 video range to RGB, written independently of the decoder's
// tables: within one step of the decoder's 14-bit fixed-point result.
inline uint32_t ExpectedRgb(int y, int u, int v) {
    const double luma = 1.1643835 * (y - 16);
    const double red = luma + 1.5960268 * (v - 128);
    const double green = luma - 0.3917623 * (u - 128) - 0.8129676 * (v - 128);
    const double blue = luma + 2.0172321 * (u - 128);
    auto c = [](double x) { return static_cast<uint32_t>(std::clamp(static_cast<int>(std::floor(x + 0.5)), 0, 255)); };
    return c(red) << 16 | c(green) << 8 | c(blue);
}

inline bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int da = static_cast<int>(a >> shift & 0xFF), db = static_cast<int>(b >> shift & 0xFF);
        if (std::abs(da - db) > tolerance) {
            return false;
        }
    }
    return true;
}

// Expects the image to be the reference frame converted by the test's formula.
inline void ExpectImageIsFrame(const BaseImage *image, const ReferenceFrame &frame, const char *what) {
    ASSERT_EQ(image->width, frame.width) << what;
    ASSERT_EQ(image->height, frame.height) << what;
    for (int y = 0; y < frame.height; y++) {
        for (int x = 0; x < frame.width; x++) {
            // Chroma at the pixel's place in the chroma plane: halved sides
            // for 4:2:0, the width alone for 4:2:2, neither for 4:4:4.
            const int chroma =
                std::min(y * frame.chromaHeight / frame.height, frame.chromaHeight - 1) * frame.chromaWidth +
                std::min(x * frame.chromaWidth / frame.width, frame.chromaWidth - 1);
            const uint32_t expected =
                ExpectedRgb(frame.y[static_cast<size_t>(y) * frame.width + x], frame.u[chroma], frame.v[chroma]);
            const uint8_t *pixel = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch + x * 4;
            const uint32_t actual = static_cast<uint32_t>(pixel[2]) << 16 | pixel[1] << 8 | pixel[0];
            ASSERT_EQ(pixel[3], 255) << what;
            ASSERT_TRUE(Near(actual, expected, 1))
                << what << " at " << x << "," << y << ": " << std::hex << actual << " against " << expected;
        }
    }
}

// Waits until the condition holds under the decoder's lock.
inline bool WaitFor(TheoraDecoder *decoder, const std::function<bool()> &condition) {
    return WaitUntil([&] {
        CRITICALSECTION_LOCK(&decoder->lock);
        const bool met = condition();
        UnlockCriticalSection(&decoder->lock);
        return met;
    });
}

inline int UsedEntries(const TheoraDecoder *decoder) {
    int used = 0;
    for (int i = 0; i < decoder->stockSize; i++) {
        used += decoder->stock[i].used;
    }
    return used;
}

} // namespace theora_test
