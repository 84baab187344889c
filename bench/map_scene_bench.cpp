// One frame of the map scene in software mode on a 640 x 480 screen: three tile
// layers (ground, objects with holes, roofs), animated water, 50 characters
// with shadows and a translucent fog over everything. In the same run pixman
// composites the same list of blits (premultiplied copies of the same images,
// OVER, the fog through a constant mask), so the two times can be compared.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <memory>
#include <vector>

#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/map/character_sprite.h"
#include "game/map/game_character.h"
#include "game/map/game_map.h"
#include "game/map/map_scene.h"
#include "game/shell/game_ini.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "support/argb_png_writer.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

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

// A body for each map event.
class BodyEvent : public MapEventObject {
public:
    void Refresh() override {}
    void Update() override {}
    void WriteSave(SaveCursor &) const override {}
    bool ReadSave(SaveCursor &) override { return true; }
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

} // namespace
