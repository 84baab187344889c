// Build-time tool: lays the built-in shader sets out as the back end reads
// them (a table of 16-bit sizes, then the codes back to back), packs each as
// one LZ block of the layer's format and writes them as C++ arrays.
// With "d3d9" first it writes the Direct3D 9 sets instead: two archives of the
// layer's format holding named shader files, and the model shaders' code
// table, each packed as one LZ block.
//   pack_shaders <output.cpp>
//   pack_shaders d3d9 <output.cpp>
//   pack_shaders duze2d <output.cpp>
//   pack_shaders d3d11filters <output.cpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base_shaders.h"
#include "d3d9_shaders.h"
#include "duze2d_shaders.h"
#include "filter_shaders.h"
#include "model_shaders.h"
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

void Put16(std::vector<uint8_t> &out, size_t at, uint64_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}
void PutN(std::vector<uint8_t> &out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// An archive of the layer's format (version 8) with flat ASCII names in the
// raw-byte code: no key, the table block stored plain, files stored as they are.
std::vector<uint8_t> BuildArchive(const std::vector<d3d9_shaders::NamedFile> &files) {
    constexpr uint64_t kNone = ~uint64_t{0};
    constexpr size_t kFileRecord = 72;
    constexpr size_t kDirectoryRecord = 32;
    std::vector<uint8_t> table;
    // Names: the root's (empty) first, then one per file.
    std::vector<uint64_t> nameOffset;
    auto addName = [&](const std::string &name) {
        std::string upper = name;
        for (char &c : upper) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 32);
            }
        }
        const size_t units = upper.size() / 4 + 1;
        uint16_t sum = 0;
        for (char c : upper) {
            sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
        }
        nameOffset.push_back(table.size());
        const size_t at = table.size();
        table.resize(at + 4 + units * 4, 0);
        Put16(table, at, units);
        Put16(table, at + 2, sum);
        std::copy(upper.begin(), upper.end(), table.begin() + static_cast<std::ptrdiff_t>(at + 4));
        table.insert(table.end(), name.begin(), name.end());
        table.push_back(0);
        table.resize((table.size() + 3) & ~size_t{3}, 0);
    };
    addName("");
    for (const auto &file : files) {
        addName(file.first);
    }
    const uint64_t fileTable = table.size();
    table.resize(table.size() + (files.size() + 1) * kFileRecord, 0);
    const uint64_t directoryTable = table.size();
    table.resize(table.size() + kDirectoryRecord, 0);
    // The root's own record, then the files.
    PutN(table, fileTable, nameOffset[0], 8);
    PutN(table, fileTable + 8, 0x10, 8);
    PutN(table, fileTable + 40, 0, 8);
    PutN(table, fileTable + 56, kNone, 8);
    PutN(table, fileTable + 64, kNone, 8);
    std::vector<uint8_t> data;
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t at = fileTable + (i + 1) * kFileRecord;
        PutN(table, at, nameOffset[i + 1], 8);
        PutN(table, at + 8, 0x20, 8);
        PutN(table, at + 40, data.size(), 8);
        PutN(table, at + 48, files[i].second.size(), 8);
        PutN(table, at + 56, kNone, 8);
        PutN(table, at + 64, kNone, 8);
        data.insert(data.end(), files[i].second.begin(), files[i].second.end());
    }
    PutN(table, directoryTable, 0, 8);
    PutN(table, directoryTable + 8, kNone, 8);
    PutN(table, directoryTable + 16, files.size(), 8);
    PutN(table, directoryTable + 24, kFileRecord, 8);

    std::vector<uint8_t> out(64, 0);
    out[0] = 'D';
    out[1] = 'X';
    Put16(out, 2, 8);
    PutN(out, 4, table.size(), 4);
    PutN(out, 8, 64, 8);
    PutN(out, 16, 64 + data.size(), 8);
    PutN(out, 24, fileTable, 8);
    PutN(out, 32, directoryTable, 8);
    PutN(out, 40, 32765, 4);   // names in raw bytes (ASCII)
    PutN(out, 44, 1u | 2u, 4); // no key, plain table block
    out[48] = 255;
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), table.begin(), table.end());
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

int WriteD3D9Sets(const char *path) {
    std::vector<uint8_t> table;
    if (!LayOut(d3d9_shaders::ModelCodeTable(), &table)) {
        return 1;
    }
    FILE *file = std::fopen(path, "w");
    if (file == nullptr) {
        return 1;
    }
    std::fprintf(file,
                 "// Generated by pack_shaders: built-in Direct3D 9 shader sets as LZ blocks.\n#include <cstddef>\n\n");
    WriteArray(file, "kD3D9NamedShaderBlob", EncodeLz(BuildArchive(d3d9_shaders::NamedShaderFiles())));
    WriteArray(file, "kD3D9ShaderCodeTableBlob", EncodeLz(table));
    WriteArray(file, "kD3D9SecondShaderBlob", EncodeLz(BuildArchive(d3d9_shaders::SecondArchiveFiles())));
    return std::fclose(file) == 0 ? 0 : 1;
}

// The Duze2D shader sets: one archive of GLSL files per graphics API.
int WriteDuze2DSets(const char *path) {
    FILE *file = std::fopen(path, "w");
    if (file == nullptr) {
        return 1;
    }
    std::fprintf(file, "// Generated by pack_shaders: Duze2D shader archives as LZ blocks.\n#include <cstddef>\n\n");
    WriteArray(file, "kDuze2DD3D9ShaderBlob", EncodeLz(BuildArchive(duze2d_shaders::D3D9Files())));
    WriteArray(file, "kDuze2DD3D11ShaderBlob", EncodeLz(BuildArchive(duze2d_shaders::D3D11Files())));
    return std::fclose(file) == 0 ? 0 : 1;
}

// The Direct3D 11 image-filter shaders: one archive of named GLSL files.
int WriteD3D11FilterSet(const char *path) {
    FILE *file = std::fopen(path, "w");
    if (file == nullptr) {
        return 1;
    }
    std::fprintf(file,
                 "// Generated by pack_shaders: the filter shader archive as an LZ block.\n#include <cstddef>\n\n");
    WriteArray(file, "kD3D11FilterShaderBlob", EncodeLz(BuildArchive(filter_shaders::Files())));
    return std::fclose(file) == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "d3d11filters") {
        return WriteD3D11FilterSet(argv[2]);
    }
    if (argc == 3 && std::string(argv[1]) == "d3d9") {
        return WriteD3D9Sets(argv[2]);
    }
    if (argc == 3 && std::string(argv[1]) == "duze2d") {
        return WriteDuze2DSets(argv[2]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: pack_shaders <output.cpp>\n");
        return 2;
    }
    std::vector<uint8_t> base;
    std::vector<uint8_t> normal3d;
    // The second set (512 entries) is laid out with every entry empty.
    std::vector<uint8_t> modelSet;
    std::vector<uint8_t> second;
    if (!LayOut(base_shaders::BaseSet(), &base) || !LayOut(normal3d_shaders::Normal3DSet(), &normal3d) ||
        !LayOut(model_shaders::ModelSet(), &modelSet) || !LayOut(std::vector<std::string>(512), &second)) {
        return 1;
    }
    FILE *file = std::fopen(argv[1], "w");
    if (file == nullptr) {
        return 1;
    }
    std::fprintf(file, "// Generated by pack_shaders: built-in shader sets as LZ blocks.\n#include <cstddef>\n\n");
    WriteArray(file, "kD3D11BaseShaderBlob", EncodeLz(base));
    WriteArray(file, "kD3D11Normal3DShaderBlob", EncodeLz(normal3d));
    WriteArray(file, "kD3D11ModelShaderBlob", EncodeLz(modelSet));
    WriteArray(file, "kD3D11SecondShaderBlob", EncodeLz(second));
    return std::fclose(file) == 0 ? 0 : 1;
}
