// Loading game data: unscrambling a file body, reading event command lists
// through the bounded cursor, and the string rule with code-page conversion.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/data/data_file.h"
#include "game/data/event_records.h"
#include "game/data/text_encoding.h"

namespace {

// Fills the buffer with the low byte of i * 131 + 7, giving 7, 138, 13 and so on, the same on
// every run.
std::vector<uint8_t> Filled(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    return bytes;
}

void BM_ScrambleMode1(benchmark::State &state) {
    std::vector<uint8_t> buffer = Filled(static_cast<size_t>(state.range(0)));
    const uint8_t keys[] = {0x12, 0x34, 0x56};
    for (auto _ : state) {
        ScrambleDataBlock(buffer, 10, static_cast<int64_t>(buffer.size()), keys, 0, nullptr, 1, nullptr);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Each scramble benchmark runs on a 64 KiB and a 1 MiB buffer.
BENCHMARK(BM_ScrambleMode1)->Arg(64 << 10)->Arg(1 << 20);

void BM_ScrambleMode2WithChecksum(benchmark::State &state) {
    std::vector<uint8_t> buffer = Filled(static_cast<size_t>(state.range(0)));
    const uint8_t keys[] = {0x12, 0x34, 0x56};
    uint8_t checksum = 0;
    for (auto _ : state) {
        // The checksum is written through its pointer, and its value is kept alive with
        // DoNotOptimize.
        ScrambleDataBlock(buffer, 20, static_cast<int64_t>(buffer.size()), keys, -1, &checksum, 2, nullptr);
        benchmark::DoNotOptimize(checksum);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScrambleMode2WithChecksum)->Arg(64 << 10)->Arg(1 << 20);

// Writes the four bytes low byte first, so 0x01020304 becomes 04 03 02 01.
void AppendInt32(std::vector<uint8_t> &out, int32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    }
}

// `count` stored command lines: five arguments and one string each.
std::vector<uint8_t> CommandList(int count, const std::string &text) {
    // Each command is the byte 5, five int32 values of 101 + a * i, the byte i % 8 and the byte 1.
    // Then comes an int32 length that counts the string's terminating zero, the string, that zero,
    // and one more zero byte.
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(5);
        for (int a = 0; a < 5; ++a) {
            // For i = 3 the five values are 101, 104, 107, 110 and 113.
            AppendInt32(out, 101 + a * i);
        }
        out.push_back(static_cast<uint8_t>(i % 8));
        out.push_back(1);
        AppendInt32(out, static_cast<int32_t>(text.size() + 1));
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

void ReadCommands(benchmark::State &state, const std::vector<uint8_t> &bytes, int32_t utf8) {
    // The flag is set before reading, so every string in the list is read under this setting.
    DataFileUtf8 = utf8;
    DataFileCursor cursor;
    cursor.Adopt(bytes);
    for (auto _ : state) {
        // The cursor goes back to 0 and a new vector is made, so each iteration reads and
        // allocates the whole list again.
        cursor.position = 0;
        std::vector<EventCommand> commands;
        // Each Read uses up one command, and the loop ends when the cursor has no bytes left.
        while (cursor.Remaining() > 0) {
            commands.emplace_back().Read(cursor);
        }
        benchmark::DoNotOptimize(commands.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_ReadCommandsUtf8(benchmark::State &state) {
    ReadCommands(state, CommandList(2000, "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF, hero!"), 1);
}
BENCHMARK(BM_ReadCommandsUtf8);

void BM_ReadCommandsCodePage(benchmark::State &state) {
    // The character set is set before the list is read without UTF-8.
    GameCharset = 1;
    ReadCommands(state, CommandList(2000, "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD, hero!"), 0);
}
BENCHMARK(BM_ReadCommandsCodePage);

} // namespace
