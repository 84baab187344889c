// Image files for the loader tests: a known picture written as a PAM file and
// turned into other formats by ImageMagick's convert at test time, and loads
// through the pipeline from memory.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "rezov/file/path_resolve.h"
#include "rezov/image/image_decoders.h"
#include "rezov/image/image_load.h"
#include "support/temp_folder.h"

extern char **environ;

struct Rgba {
    int red, green, blue, alpha;
    bool operator==(const Rgba &) const = default;
};

// The test picture: every pixel differs, alpha falls across the picture.
inline Rgba PatternPixel(int x, int y) {
    return {(x * 40 + 10) & 255, (y * 50 + 5) & 255, ((x + y) * 20 + 30) & 255, 255 - x * 30 - y * 7};
}

// The shared temporary folder, with paths as strings for the command lines.
class ImageFolder : public TempFolder {
public:
    std::string operator/(const std::string &name) const { return (Path() / name).string(); }
};

inline std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Appends a little-endian 16-bit or 32-bit field to a file image.
inline void Put16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t> &b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Writes the picture as a PAM file (RGB, or RGB_ALPHA with alpha).
inline void WritePam(const std::string &path, int width, int height, bool alpha,
                     Rgba (*pixel)(int x, int y) = PatternPixel) {
    std::string head = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
                       (alpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            Rgba p = pixel(x, y);
            bytes.insert(bytes.end(),
                         {static_cast<uint8_t>(p.red), static_cast<uint8_t>(p.green), static_cast<uint8_t>(p.blue)});
            if (alpha) {
                bytes.push_back(static_cast<uint8_t>(p.alpha));
            }
        }
    }
    WriteBytes(path, bytes);
}

// Runs a program and waits for it; true when it exited with 0.
inline bool RunTool(const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    for (const std::string &a : arguments) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// convert <source> <options...> <target>; the target's bytes, empty on failure.
inline std::vector<uint8_t> Convert(const std::string &source, const std::vector<std::string> &options,
                                    const std::string &target) {
    std::vector<std::string> arguments = {"convert", source};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::string path = target;
    size_t colon = target.find(':');
    if (colon != std::string::npos) {
        path = target.substr(colon + 1);
    }
    arguments.push_back(target);
    return RunTool(arguments) ? ReadBytes(path) : std::vector<uint8_t>{};
}

// The pipeline from memory with a fresh context (options as given).
inline int LoadFromMemory(const std::vector<uint8_t> &bytes, BaseImage *out, int premultiply = 0,
                          int transColorMode = 0, uint32_t transColor = 0, int keepTransColor = 0, int mirror = 0) {
    ImageLoadContext ctx;
    InitImageLoadContext(&ctx);
    ctx.premultiplyAlpha = premultiply;
    ctx.transColorMode = transColorMode;
    ctx.transColor = transColor;
    return LoadBaseImageWithContext(&ctx, nullptr, bytes.data(), static_cast<int64_t>(bytes.size()), 1, 0, mirror,
                                    keepTransColor, out, nullptr, nullptr);
}

// One loader over a MemoryStream of the bytes.
inline int RunLoader(ImageLoaderFunc loader, const std::vector<uint8_t> &bytes, BaseImage *out, int infoOnly = 0) {
    MemoryStream *memory = CreateMemoryStream(bytes.data(), bytes.size());
    LoaderStream stream{*GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(memory)};
    int result = loader(&stream, out, infoOnly);
    DeleteMemoryStream(memory);
    return result;
}

inline Rgba PixelOf(BaseImage *image, int x, int y) {
    Rgba p{};
    GetBaseImagePixel(image, x, y, &p.red, &p.green, &p.blue, &p.alpha);
    return p;
}

inline std::u16string Wide(const std::string &path) {
    return Utf8ToUtf16(path);
}
