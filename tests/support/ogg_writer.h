// Builds Ogg files in memory for the sound tests: Vorbis with free comments,
// Opus with a chosen input rate in its header, and a one-frame Theora video.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Interleaved 16-bit samples at rate.
std::vector<uint8_t> MakeOggVorbis(const std::vector<int16_t> &samples, int channels, int rate,
                                   const std::vector<std::string> &comments = {});
// Interleaved 16-bit samples at 48000 Hz; inputRate only fills the header field.
std::vector<uint8_t> MakeOggOpus(const std::vector<int16_t> &samples, int channels, int inputRate = 48000);
std::vector<uint8_t> MakeOggTheora();
// A stereo tone of frames frames (never silent).
std::vector<int16_t> ToneSamples(int64_t frames, int rate);
