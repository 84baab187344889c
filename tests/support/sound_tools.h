// Compressed sound fixtures made at test time by Debian's encoders: lame for
// MP3 and sox for ADPCM and G.711 WAVE, and the reference decodes of them
// (libmpg123's, sox's, and libvorbis's for Ogg Vorbis).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encodes 16-bit PCM (interleaved) with lame at the bitrate; empty on failure.
// infoTag false leaves out lame's leading frame that states the stream's
// length, so that two outputs can be joined into one stream.
std::vector<uint8_t> EncodeMp3(const std::vector<int16_t> &pcm, int channels, int rate, int kbps, bool infoTag = true);
// One MP3 stream whose rate changes: frames of stereo sweep at 48,000 Hz
// followed by frames at 44,100 Hz, 128 kbit/s.
std::vector<uint8_t> JoinedRateMp3(int framesEach);
// Re-encodes a WAVE file with sox's encoding ("ima-adpcm", "ms-adpcm", "a-law", "u-law").
std::vector<uint8_t> EncodeWaveWithSox(const std::vector<uint8_t> &wave, const std::string &encoding);
// sox's decoding of a WAVE file to raw 16-bit PCM.
std::vector<uint8_t> DecodeWithSox(const std::vector<uint8_t> &wave);
// The whole MP3 through libmpg123's feed decoder as its defaults decode it
// (gapless), to 16-bit PCM of the rate and channels: the reference decode.
std::vector<uint8_t> BareMp3Decode(const std::vector<uint8_t> &file, long rate, int channels);
// The decoded sound of a (possibly multiplexed) Ogg file's first Vorbis
// stream, its packets fed to libvorbis's synthesis alone with no file layer:
// the reference decode. Interleaved 16-bit PCM; channels and rate are set.
std::vector<int16_t> BareVorbisDecode(const std::vector<uint8_t> &file, int *channels = nullptr, long *rate = nullptr);
// The samples above a quiet level (magnitude over 0.01) in a capture of the
// mixer's output: 32-bit float samples, as SDL's disk audio driver writes them.
int LoudFloatSamples(const std::string &mixed);
// A stereo tone sweep, never silent, for the encoders.
std::vector<int16_t> SweepPcm(int frames, int channels, int rate);
