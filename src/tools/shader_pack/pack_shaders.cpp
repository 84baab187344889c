// Build-time tool: lays the built-in shader sets out as the back end reads
// them (a table of 16-bit sizes, then the codes back to back), packs each as
// one LZ block of the layer's format and writes them as C++ arrays.
//   pack_shaders <output.cpp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base_shaders.h"
#include "normal3d_shaders.h"

namespace {

// Greedy LZ with a hash of the last position of each 4-byte run. Tokens:
// escape, code, [length high byte], distance - 1 in 1-3 bytes; the code
// (length - 4 low 5 bits, long-length bit, distance bytes - 1) skips the
// escape value; a literal escape byte is written twice.
std::vector<uint8_t> EncodeLz(const std::vector<uint8_t> &data) {
    size_t counts[256] = {};
    for (uint8_t byte : data) {
        ++counts[byte];
    }
    int escape = 0;
    for (int value = 1; value < 256; ++value) {
        if (counts[value] < counts[escape]) {
            escape = value;
        }
    }
    std::vector<uint8_t> out(9, 0);
    std::vector<int64_t> last(1 << 16, -1);
    auto hash = [&](size_t at) {
        const uint32_t v = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (uint32_t{data[at + 3]} << 24);
        return (v * 2654435761u) >> 16;
    };
    size_t at = 0;
    while (at < data.size()) {
        size_t bestLength = 0;
        size_t bestDistance = 0;
        if (at + 4 <= data.size()) {
            const uint32_t h = hash(at);
            const int64_t candidate = last[h];
            last[h] = static_cast<int64_t>(at);
            if (candidate >= 0 && at - static_cast<size_t>(candidate) <= (1u << 24)) {
                size_t length = 0;
                const size_t limit = std::min<size_t>(data.size() - at, 4 + 31 + 255 * 32);
                while (length < limit && data[static_cast<size_t>(candidate) + length] == data[at + length]) {
                    ++length;
                }
                if (length >= 4) {
                    bestLength = length;
                    bestDistance = at - static_cast<size_t>(candidate);
                }
            }
        }
        if (bestLength == 0) {
            out.push_back(data[at]);
            if (data[at] == escape) {
                out.push_back(static_cast<uint8_t>(escape));
            }
            ++at;
            continue;
        }
        const size_t lengthCode = bestLength - 4;
        const size_t distanceCode = bestDistance - 1;
        const unsigned distanceBytes = distanceCode < 0x100 ? 1 : (distanceCode < 0x10000 ? 2 : 3);
        unsigned a = static_cast<unsigned>((lengthCode & 31) << 3) | (distanceBytes - 1);
        if (lengthCode >= 32) {
            a |= 4;
        }
        out.push_back(static_cast<uint8_t>(escape));
        out.push_back(static_cast<uint8_t>(a >= static_cast<unsigned>(escape) ? a + 1 : a));
        if (lengthCode >= 32) {
            out.push_back(static_cast<uint8_t>(lengthCode >> 5));
        }
        for (unsigned i = 0; i < distanceBytes; ++i) {
            out.push_back(static_cast<uint8_t>(distanceCode >> (8 * i)));
        }
        at += bestLength;
    }
    const auto put32 = [&](size_t offset, size_t value) {
        for (int i = 0; i < 4; ++i) {
            out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    put32(0, data.size());
    put32(4, out.size());
    out[8] = static_cast<uint8_t>(escape);
    return out;
}

} // namespace

// The block of a set: its 16-bit sizes, then the codes back to back.
bool LayOut(const std::vector<std::string> &entries, std::vector<uint8_t> *block) {
    for (const std::string &entry : entries) {
        if (entry.size() > 0xFFFF) {
            std::fprintf(stderr, "a shader is too long for its size field\n");
            return false;
        }
        block->push_back(static_cast<uint8_t>(entry.size()));
        block->push_back(static_cast<uint8_t>(entry.size() >> 8));
    }
    for (const std::string &entry : entries) {
        block->insert(block->end(), entry.begin(), entry.end());
    }
    return true;
}

void WriteArray(FILE *file, const char *name, const std::vector<uint8_t> &packed) {
    std::fprintf(file, "extern const unsigned char %s[];\nextern const size_t %sSize;\n", name, name);
    std::fprintf(file, "const size_t %sSize = %zu;\nconst unsigned char %s[] = {", name, packed.size(), name);
    for (size_t i = 0; i < packed.size(); ++i) {
        std::fprintf(file, "%s%u,", i % 24 == 0 ? "\n" : "", packed[i]);
    }
    std::fprintf(file, "\n};\n");
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pack_shaders <output.cpp>\n");
        return 2;
    }
    std::vector<uint8_t> base;
    std::vector<uint8_t> model;
    std::vector<uint8_t> normal3d;
    // The model set (2,476 entries) and the second set (512 entries) are laid
    // out with every entry empty until their shaders are written.
    std::vector<uint8_t> modelSet;
    std::vector<uint8_t> second;
    if (!LayOut(base_shaders::BaseSet(), &base) || !LayOut(base_shaders::ModelLayoutSet(), &model) ||
        !LayOut(normal3d_shaders::Normal3DSet(), &normal3d) || !LayOut(std::vector<std::string>(2476), &modelSet) ||
        !LayOut(std::vector<std::string>(512), &second)) {
        return 1;
    }
    FILE *file = std::fopen(argv[1], "w");
    if (file == nullptr) {
        return 1;
    }
    std::fprintf(file, "// Generated by pack_shaders: built-in shader sets as LZ blocks.\n#include <cstddef>\n\n");
    WriteArray(file, "kD3D11BaseShaderBlob", EncodeLz(base));
    WriteArray(file, "kD3D11ModelLayoutShaderBlob", EncodeLz(model));
    WriteArray(file, "kD3D11Normal3DShaderBlob", EncodeLz(normal3d));
    WriteArray(file, "kD3D11ModelShaderBlob", EncodeLz(modelSet));
    WriteArray(file, "kD3D11SecondShaderBlob", EncodeLz(second));
    return std::fclose(file) == 0 ? 0 : 1;
}
