// One frame of the map scene in software mode on a 640 x 480 screen: three tile
// layers (ground, objects with holes, roofs), animated water, 50 characters
// with shadows and a translucent fog over everything. In the same run pixman
// composites the same list of blits (premultiplied copies of the same images,
// OVER, the fog through a constant mask), so the two times can be compared.
//
// The second pair draws the same frame with a message window over it, as the
// game's frame does: the window's frame image (a translucent picture), the
// message text of three lines and the wait prompt. pixman's list adds the
// frame and the prompt as blits and each drawn character as a solid colour
// composited OVER through the glyph's coverage (an a8 mask), the way a glyph
// renderer on pixman draws text. The characters and their places are the
// ones the message window draws: this program is linked with the layer's
// one-character text draw wrapped (see CMakeLists.txt), and the glyph
// coverage is read back from each character drawn white on black.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/message_session.h"
#include "game/map/character_sprite.h"
#include "game/map/game_character.h"
#include "game/map/game_map.h"
#include "game/map/map_scene.h"
#include "game/screen/message_window.h"
#include "game/shell/game_ini.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "game/text/layer_graphs.h"
#include "game/text/text_code_expansion.h"
#include "game/text/text_values.h"
#include "support/argb_png_writer.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

// From game/text/game_fonts.h, whose slot constant clashes with the system state's.
void SetupGameFonts();

// The layer's one-character text draw, wrapped by the linker: while
// recording, each call is kept (place, text, colour, font) before it draws.
struct RecordedText {
    int x, y;
    std::string text;
    uint32_t colour;
    int font;
};
static std::vector<RecordedText> *textRecord = nullptr;
extern "C" int __real__Z16DrawTextWithFontiiPKcjij(int x, int y, const char *text, uint32_t colour, int font,
                                                   uint32_t edgeColour);
extern "C" int __wrap__Z16DrawTextWithFontiiPKcjij(int x, int y, const char *text, uint32_t colour, int font,
                                                   uint32_t edgeColour) {
    if (textRecord != nullptr) {
        textRecord->push_back({x, y, text, colour, font});
    }
    return __real__Z16DrawTextWithFontiiPKcjij(x, y, text, colour, font, edgeColour);
}

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTile = 16;
constexpr int kMapWidth = 60;
constexpr int kMapHeight = 45;
constexpr int kCharacters = 50;
constexpr int kFogOpacity = 64;

uint32_t TilePixel(int x, int y) {
    const int n = x / kTile + 8 * (y / kTile);
    const int fx = x % kTile;
    const int fy = y % kTile;
    if (n >= 2 && (fx + fy) % 5 == 0) {
        return 0; // holes in the object tiles
    }
    return 0xFF000000u | static_cast<uint32_t>((n * 40 + fx * 8) & 0xFF) << 16 |
           static_cast<uint32_t>((fy * 12) & 0xFF) << 8 | static_cast<uint32_t>(n * 30 & 0xFF);
}

uint32_t WaterPixel(int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(40 + y) << 8 | static_cast<uint32_t>(150 + x);
}

uint32_t SheetPixel(int x, int y) {
    const int fx = x % 16;
    const int fy = y % 24;
    return fx < 3 || fx > 12 || fy < 4 ? 0u : 0xFF000000u | static_cast<uint32_t>(200 - fy * 4) << 16 | 0x6080u;
}

uint32_t ShadowPixel(int x, int y) {
    const int fx = x % 16 - 8;
    const int fy = y % 8 - 4;
    return fx * fx + 4 * fy * fy < 50 ? 0x80000000u : 0u;
}

uint32_t FogPixel(int x, int y) {
    return (x / 8 + y / 8) % 2 == 0 ? 0xFFE0E0F0u : 0xFF8090B0u;
}

// The message window's frame: an opaque border round a translucent inside.
constexpr int kFrameX = 8;
constexpr int kFrameY = 296;
constexpr int kFrameWidth = 624;
constexpr int kFrameHeight = 176;
uint32_t FramePixel(int x, int y) {
    const bool border = x < 4 || y < 4 || x >= kFrameWidth - 4 || y >= kFrameHeight - 4;
    return border ? 0xFFE8E8F8u : 0xC0102048u | static_cast<uint32_t>(y / 2) << 8;
}

// The wait prompt: three frames of a small arrow.
uint32_t PromptPixel(int x, int y) {
    const int fy = y % 32;
    return std::abs(x - 16) < (24 - fy) / 2 && fy >= 8 ? 0xFFF0D040u : 0u;
}

// Three lines of a villager's greeting with a coloured name.
constexpr const char *kMessage = "\\c[2]村長\\c[0]「ようこそ、旅の方。この村は小さいけれど、\n"
                                 "温かい人たちが暮らしています。宿屋は広場の北、\n"
                                 "道具屋はその隣です。ゆっくり休んでいってください」";

// A body for each map event.
class BodyEvent : public MapEventObject {
public:
    void Refresh() override {}
    void Update() override {}
    void WriteSave(SaveCursor &) const override {}
    bool ReadSave(SaveCursor &) override { return true; }
    bool SkipSave(SaveCursor &) override { return true; }
    VariableCharacter *Character() override { return nullptr; }
    Game_Character *Body() override { return &body; }
    Game_Character body;
};

// One blit of the pixman list: a source image part, where it goes, and
// whether it is stretched (the shadows).
struct Blit {
    pixman_image_t *source;
    int sx, sy, dx, dy, width, height;
};

// One character of pixman's text: a solid colour through a glyph's coverage.
struct GlyphBlit {
    pixman_image_t *colour;
    pixman_image_t *coverage;
    int dx, dy, width, height;
};

// A glyph's coverage read back from the back screen, placed from the pen.
struct Glyph {
    pixman_image_t *coverage = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
};

struct Bench {
    TempFolder folder;
    pixman_image_t *screen = nullptr;
    std::vector<uint32_t> screenPixels = std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight);
    std::vector<std::vector<uint32_t>> sourcePixels;
    pixman_image_t *tiles = nullptr;
    pixman_image_t *water = nullptr;
    pixman_image_t *sheet = nullptr;
    pixman_image_t *shadow = nullptr;
    pixman_image_t *fog = nullptr;
    pixman_image_t *fogMask = nullptr;
    std::vector<Blit> blits;
    // The message window and pixman's part of it.
    Game_MessageWindow message;
    int32_t frameGraph = -1;
    pixman_image_t *frame = nullptr;
    pixman_image_t *prompt = nullptr;
    pixman_image_t *promptMask = nullptr;
    Blit promptBlit{};
    std::vector<std::vector<uint8_t>> coveragePixels;
    std::map<std::pair<std::string, int>, Glyph> glyphs;
    std::map<uint32_t, pixman_image_t *> colours;
    std::vector<GlyphBlit> glyphBlits;
    bool messageShown = false;

    Bench() {
        text_layer::StartSoftwareGraphics(kWidth, kHeight);
        ScreenWidth = kWidth;
        ScreenHeight = kHeight;
        PixelScale = 1;
        TileSize = kTile;
        FrameFactor = 1;
        SoftModeFlag = 1;
        GameFolder = folder.Path().string() + "/";
        GameInfo.SetDefaults();
        GameInfo.settings[1] = 4;
        GameInfo.settings[5] = 1;
        GameInfo.settings[7] = 3;
        SystemDatabase.SetTypeCount(14);
        DatabaseTypeData &shadows = SystemDatabase.types[9];
        shadows.itemKinds = {kStringItemKind};
        shadows.data.assign(1, DatabaseEntry{});
        shadows.data[0].strings = {"shadow.png"};
        argb_png::Write(Path("tiles.png"), 8 * kTile, 2 * kTile, TilePixel);
        argb_png::Write(Path("water.png"), 3 * kTile, 5 * kTile, WaterPixel);
        argb_png::Write(Path("sheet.png"), 48, 96, SheetPixel);
        argb_png::Write(Path("shadow.png"), 48, 32, ShadowPixel);
        argb_png::Write(Path("fog.png"), kWidth, kHeight, FogPixel);
        MakeMap();
        BuildMapScene();
        MakePixmanList();
        OpenMessage();
    }

    // The message window of the frame: fonts, its images, the colour table,
    // and the message shown whole with its wait prompt.
    void OpenMessage() {
        GameInfo.numbers[kNumberDataVersion] = 330;
        GameInfo.texts[3] = "IPAGothic";
        GameInfo.settings[14] = 0; // antialiased glyphs
        argb_png::Write(Path("System/prompt.png"), 32, 96, PromptPixel);
        argb_png::Write(Path("System/frame.png"), kFrameWidth, kFrameHeight, FramePixel);
        DatabaseTypeData &images = SystemDatabase.types[10];
        images.itemKinds = {kStringItemKind, kNumberItemKind};
        images.data.assign(1, DatabaseEntry{});
        images.data[0].strings = {"System/prompt.png"};
        images.data[0].numbers = {3};
        DatabaseTypeData &colourTable = SystemDatabase.types[12];
        colourTable.itemKinds = {kNumberItemKind, kNumberItemKind + 1, kNumberItemKind + 2};
        colourTable.data.assign(4, DatabaseEntry{});
        for (size_t d = 0; d < colourTable.data.size(); ++d) {
            colourTable.data[d].numbers = {255, static_cast<int32_t>(255 - 60 * d), 128 + static_cast<int32_t>(40 * d)};
        }
        GlobalVariables.Reset();
        GlobalSystemState.baseFontSize = 24;
        GlobalSystemState.messageSpeeds = {100000, 90, 0};
        GlobalSystemState.pauseCursor = {320, 8};
        InstallGameTextValues();
        SetupGameFonts();
        frameGraph = GraphFromFile(Path("System/frame.png").c_str());

        Handshake = MessageHandshake{};
        Handshake.message.pendingText =
            ExpandTextCodes(-1, -1, -1, false, false, std::nullopt, std::nullopt, false, kMessage);
        message.Setup();
        for (int k = 0; k < 20 && !message.promptVisible; ++k) {
            message.Update();
        }
        messageShown = frameGraph != -1 && message.open && message.promptVisible;
        if (messageShown) {
            MakeMessagePixmanList();
        }
    }

    void DrawMessageWindow() {
        SetBlendModeParameter(1, 255);
        DrawGraphPartAt(kFrameX, kFrameY, 0, 0, kFrameWidth, kFrameHeight, frameGraph);
        message.Draw();
    }

    // The frame, the prompt where the window draws it, and the characters
    // the window draws, each with its glyph's coverage.
    void MakeMessagePixmanList() {
        frame = Image(kFrameWidth, kFrameHeight, FramePixel);
        prompt = Image(32, 96, PromptPixel);
        // The prompt is drawn with alpha 254 in software mode.
        pixman_color_t promptAlpha = {0, 0, 0, static_cast<uint16_t>(254 * 257)};
        promptMask = pixman_image_create_solid_fill(&promptAlpha);
        const int promptFrame = 96 / message.promptFrames;
        promptBlit = {prompt, 0,          message.promptCounter / 5 * promptFrame, 320 - 16, ScreenHeight * 142 / 150,
                      32,     promptFrame};
        std::vector<RecordedText> calls;
        textRecord = &calls;
        DrawMessageWindow();
        textRecord = nullptr;
        for (const RecordedText &call : calls) {
            const Glyph &glyph = GlyphOf(call.text, call.font);
            if (glyph.coverage == nullptr) {
                continue;
            }
            pixman_image_t *&colour = colours[call.colour];
            if (colour == nullptr) {
                const auto channel = [&](int shift) {
                    return static_cast<uint16_t>((call.colour >> shift & 0xFF) * 257);
                };
                pixman_color_t c = {channel(16), channel(8), channel(0), 0xFFFF};
                colour = pixman_image_create_solid_fill(&c);
            }
            glyphBlits.push_back(
                {colour, glyph.coverage, call.x + glyph.left, call.y + glyph.top, glyph.width, glyph.height});
        }
    }

    // The coverage of one character: drawn white on a black screen and read back.
    const Glyph &GlyphOf(const std::string &text, int font) {
        auto [at, added] = glyphs.try_emplace({text, font});
        if (!added) {
            return at->second;
        }
        constexpr int kPen = 64;
        constexpr int kReach = 128;
        text_layer::FillScreen(0, 0, 0);
        SetBlendModeParameter(0, 255);
        __real__Z16DrawTextWithFontiiPKcjij(kPen, kPen, text.c_str(), 0xFFFFFF, font, 0xFFFFFF);
        int left = kPen + kReach, top = kPen + kReach, right = 0, bottom = 0;
        for (int y = 0; y < kPen + kReach; ++y) {
            for (int x = 0; x < kPen + kReach; ++x) {
                if ((text_layer::ScreenPixel(x, y) >> 16 & 0xFF) != 0) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x + 1);
                    bottom = std::max(bottom, y + 1);
                }
            }
        }
        Glyph &glyph = at->second;
        if (right <= left) {
            return glyph; // a blank: nothing to draw
        }
        const int stride = (right - left + 3) & ~3;
        std::vector<uint8_t> &pixels = coveragePixels.emplace_back(static_cast<size_t>(stride) * (bottom - top));
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                pixels[static_cast<size_t>(y - top) * stride + (x - left)] =
                    static_cast<uint8_t>(text_layer::ScreenPixel(x, y) >> 16);
            }
        }
        glyph.coverage = pixman_image_create_bits(PIXMAN_a8, right - left, bottom - top,
                                                  reinterpret_cast<uint32_t *>(pixels.data()), stride);
        glyph.left = left - kPen;
        glyph.top = top - kPen;
        glyph.width = right - left;
        glyph.height = bottom - top;
        return glyph;
    }

    void CompositeMessageWithPixman() {
        pixman_image_composite32(PIXMAN_OP_OVER, frame, nullptr, screen, 0, 0, 0, 0, kFrameX, kFrameY, kFrameWidth,
                                 kFrameHeight);
        const Blit &p = promptBlit;
        pixman_image_composite32(PIXMAN_OP_OVER, p.source, promptMask, screen, p.sx, p.sy, 0, 0, p.dx, p.dy, p.width,
                                 p.height);
        for (const GlyphBlit &g : glyphBlits) {
            pixman_image_composite32(PIXMAN_OP_OVER, g.colour, g.coverage, screen, 0, 0, 0, 0, g.dx, g.dy, g.width,
                                     g.height);
        }
    }

    // Pixels whose channels differ by more than 2 when both draw the message
    // window over the same map picture (the scene's, copied to pixman's
    // screen): the two window lists draw the same window when this is near 0.
    int CountDifferingWindowPixels() {
        ++GameMap.frameCounter;
        DrawMapScene();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                screenPixels[static_cast<size_t>(y) * kWidth + x] = text_layer::ScreenPixel(x, y);
            }
        }
        DrawMessageWindow();
        CompositeMessageWithPixman();
        int differing = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t ours = text_layer::ScreenPixel(x, y);
                const uint32_t theirs = screenPixels[static_cast<size_t>(y) * kWidth + x];
                for (int shift = 0; shift < 24; shift += 8) {
                    if (std::abs(static_cast<int>(ours >> shift & 0xFF) - static_cast<int>(theirs >> shift & 0xFF)) >
                        2) {
                        ++differing;
                        break;
                    }
                }
            }
        }
        return differing;
    }

    std::string Path(const std::string &name) const { return (folder.Path() / name).string(); }

    void MakeMap() {
        Game_Map &map = GameMap;
        map.mapNumber = 1;
        map.definition.header.width = kMapWidth;
        map.definition.header.height = kMapHeight;
        map.definition.ResizeLayers();
        map.baseTileImage = "tiles.png";
        map.autotileImages[0] = "water.png";
        map.tileFlags.assign(48, 0);
        map.tileFlags[32 + 4] = 0x100;
        map.tileFlags[32 + 5] = 0x10;
        auto &layers = map.definition.layers;
        for (int x = 0; x < kMapWidth; ++x) {
            for (int y = 0; y < kMapHeight; ++y) {
                const bool pond = x >= 20 && x < 30 && y >= 5 && y < 12;
                layers[0][x][y] = pond ? 200000 : (x + y) % 2;
                layers[1][x][y] = (x * 7 + y * 3) % 10 < 3 ? 2 + (x + y) % 3 : 100000;
                layers[2][x][y] = (x * 5 + y * 11) % 10 == 0 ? 5 : 100000;
            }
        }
        for (int x = 20; x < 30; ++x) {
            for (int y = 5; y < 12; ++y) {
                map.UpdateAutotilePattern(0, x, y);
            }
        }
        for (int i = 0; i < kCharacters; ++i) {
            auto event = std::make_unique<BodyEvent>();
            event->body.id = i;
            event->body.graphicName = "sheet.png";
            event->body.direction = static_cast<int16_t>(2 + 2 * (i % 4));
            event->body.SetPosition(1 + (i * 7) % 38, 1 + (i * 5) % 28, false);
            map.events.push_back(std::move(event));
        }
        GlobalSystemState.fog = {-2, 1, 1};
        GlobalSystemState.fogFileName = "fog.png";
        GlobalSystemState.fogDraw = {0, kFogOpacity};
    }

    pixman_image_t *Image(int width, int height, uint32_t (*pixel)(int, int)) {
        std::vector<uint32_t> &pixels = sourcePixels.emplace_back(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t v = pixel(x, y);
                const uint32_t a = v >> 24;
                const auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
                pixels[static_cast<size_t>(y) * width + x] = a << 24 | premultiply(v >> 16 & 0xFF) << 16 |
                                                             premultiply(v >> 8 & 0xFF) << 8 | premultiply(v & 0xFF);
            }
        }
        return pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, pixels.data(), width * 4);
    }

    // The blits the scene makes: every drawn tile (autotiles as four quarters),
    // each character's shadow and frame, and the fog.
    void MakePixmanList() {
        sourcePixels.reserve(8);
        screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screenPixels.data(), kWidth * 4);
        tiles = Image(8 * kTile, 2 * kTile, TilePixel);
        water = Image(3 * kTile, 5 * kTile, WaterPixel);
        sheet = Image(48, 96, SheetPixel);
        shadow = Image(48, 32, ShadowPixel);
        fog = Image(kWidth, kHeight, FogPixel);
        pixman_color_t maskColour = {0, 0, 0, static_cast<uint16_t>(kFogOpacity * 257)};
        fogMask = pixman_image_create_solid_fill(&maskColour);
        const auto &layers = GameMap.definition.layers;
        for (int layer = 0; layer < 3; ++layer) {
            for (int x = 0; x < kWidth / kTile + 1 && x < kMapWidth; ++x) {
                for (int y = 0; y < kHeight / kTile + 1 && y < kMapHeight; ++y) {
                    const int v = layers[layer][x][y];
                    if (v >= 200000) {
                        for (int q = 0; q < 4; ++q) {
                            blits.push_back({water, (q & 1) * 8, (q >> 1) * 8 + 16, x * kTile + (q & 1) * 8,
                                             y * kTile + (q >> 1) * 8, 8, 8});
                        }
                    } else if (v < 100000) {
                        blits.push_back({tiles, v % 8 * kTile, v / 8 * kTile, x * kTile, y * kTile, kTile, kTile});
                    }
                }
            }
        }
        for (const auto &event : GameMap.events) {
            const Game_Character &c = *event->Body();
            const int sx = c.GetScreenX(true);
            const int sy = c.GetScreenY(true);
            blits.push_back({shadow, 0, 0, sx - 8, sy - 8, 16, 8});
            blits.push_back({sheet, 16, 24 * ((c.direction - 2) / 2), sx - 8, sy - 24, 16, 24});
        }
    }

    void CompositeWithPixman() {
        for (const Blit &b : blits) {
            pixman_image_composite32(PIXMAN_OP_OVER, b.source, nullptr, screen, b.sx, b.sy, 0, 0, b.dx, b.dy, b.width,
                                     b.height);
        }
        pixman_image_composite32(PIXMAN_OP_OVER, fog, fogMask, screen, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    }
};

Bench &TheBench() {
    static Bench bench;
    return bench;
}

void BM_MapSceneSoftware(benchmark::State &state) {
    Bench &bench = TheBench();
    for (auto _ : state) {
        ++GameMap.frameCounter;
        DrawMapScene();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["blits"] = static_cast<double>(bench.blits.size() + 1);
}
BENCHMARK(BM_MapSceneSoftware)->Unit(benchmark::kMicrosecond);

void BM_MapScenePixman(benchmark::State &state) {
    Bench &bench = TheBench();
    for (auto _ : state) {
        bench.CompositeWithPixman();
        benchmark::DoNotOptimize(bench.screenPixels.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["blits"] = static_cast<double>(bench.blits.size() + 1);
}
BENCHMARK(BM_MapScenePixman)->Unit(benchmark::kMicrosecond);

void BM_MapSceneWithMessageSoftware(benchmark::State &state) {
    Bench &bench = TheBench();
    if (!bench.messageShown) {
        state.SkipWithError("the message window did not open");
        return;
    }
    for (auto _ : state) {
        ++GameMap.frameCounter;
        DrawMapScene();
        bench.DrawMessageWindow();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["characters"] = static_cast<double>(bench.glyphBlits.size());
}
BENCHMARK(BM_MapSceneWithMessageSoftware)->Unit(benchmark::kMicrosecond);

void BM_MapSceneWithMessagePixman(benchmark::State &state) {
    Bench &bench = TheBench();
    if (!bench.messageShown) {
        state.SkipWithError("the message window did not open");
        return;
    }
    const int differing = bench.CountDifferingWindowPixels();
    for (auto _ : state) {
        bench.CompositeWithPixman();
        bench.CompositeMessageWithPixman();
        benchmark::DoNotOptimize(bench.screenPixels.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["characters"] = static_cast<double>(bench.glyphBlits.size());
    state.counters["window_pixels_differing"] = differing;
}
BENCHMARK(BM_MapSceneWithMessagePixman)->Unit(benchmark::kMicrosecond);

} // namespace
