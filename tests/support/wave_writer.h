// Builds WAVE files in memory for the sound tests: RIFF or RF64, integer PCM
// or float, with optional "smpl" loop chunks before the format or after the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WaveSpec {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint16_t blockAlign = 0;   // 0: channels x bits / 8
    uint32_t formatBytes = 18; // 16 or 18 (or more, zero-padded)
    bool rf64 = false;
    int64_t dataSizeField = -1; // the data chunk's size field; -1: the data's size (0xFFFFFFFF for RF64)
    bool smplBeforeFormat = false;
    bool smplAfterData = false;
    uint32_t smplBytes = 60;
    uint32_t loopStart = 0, loopEnd = 0;
};

std::vector<uint8_t> MakeWave(const WaveSpec &spec, const std::vector<uint8_t> &data);

// 16-bit samples, interleaved, little-endian.
std::vector<uint8_t> Pcm16(const std::vector<int16_t> &samples);
// frames of a stereo 16-bit signal whose left and right samples are value.
std::vector<uint8_t> ConstantPcm16(int64_t frames, int16_t value, int channels = 2);
// A stereo ramp: frame i holds (i % 30000 + 1, -(i % 30000 + 1)), never silent.
std::vector<uint8_t> RampPcm16(int64_t frames);
std::string AsString(const std::vector<uint8_t> &bytes);
