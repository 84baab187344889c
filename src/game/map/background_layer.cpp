#include "game/map/background_layer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "game/catalogue/catalogue.h"
#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/map/game_map.h"
#include "game/map/map_draw_calls.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_ini.h"
#include "game/shell/runtime_values.h"
#include "game/text/compiled_text.h"
#include "game/text/graphic_cache.h"

BackgroundLayer Panorama;
BackgroundLayer Fog;

namespace {

constexpr int32_t kBackgroundType = 13;

// What differs between the panorama and the fog.
struct LayerKind {
    BackgroundLayer &layer;
    int32_t &settingsNumber;
    int32_t &speedX;
    int32_t &speedY;
    int32_t &divisor;
    std::string &name;
    LayerTextChange &textChanged;
    bool fog;
};

LayerKind PanoramaKind() {
    SystemState &s = GlobalSystemState;
    return {Panorama,        s.panorama[0],      s.panorama[1],       s.panorama[2],
            s.fiveValues[1], s.panoramaFileName, PanoramaTextChanged, false};
}

LayerKind FogKind() {
    SystemState &s = GlobalSystemState;
    return {Fog, s.fog[0], s.fog[1], s.fog[2], s.fiveValues[2], s.fogFileName, FogTextChanged, true};
}

void ClearLayer(BackgroundLayer &layer) {
    layer.offsetX = layer.offsetY = layer.travelX = layer.travelY = 0;
    layer.imageEntry = -1;
    layer.width = layer.height = 2;
}

// Loads the image whole into the layer; false when it cannot be loaded.
bool LoadImage(BackgroundLayer &layer, const std::string &name) {
    if (!LoadGraphic(1, 1, 0, name)) {
        return false;
    }
    layer.imageEntry = GraphicCache.nameIndex[name];
    map_draw::GraphSize(GraphicCache.groups[static_cast<size_t>(layer.imageEntry)].front(), &layer.width,
                        &layer.height);
    return true;
}

int32_t ImageGraph(const BackgroundLayer &layer) {
    if (layer.imageEntry < 0 || static_cast<size_t>(layer.imageEntry) >= GraphicCache.groups.size()) {
        return -1;
    }
    return GraphicCache.groups[static_cast<size_t>(layer.imageEntry)].front();
}

void Step(const LayerKind &kind) {
    BackgroundLayer &layer = kind.layer;
    if (kind.settingsNumber == -1 || layer.imageEntry == -1) {
        return;
    }
    const Game_Map &map = GameMap;
    const int32_t w8 = layer.width * 8;
    const int32_t h8 = layer.height * 8;
    const int32_t n = std::max(FrameFactor, 1);
    if (kind.fog) {
        layer.travelX += kind.speedX / n + w8;
        layer.travelY += kind.speedY / n + h8;
    } else {
        layer.travelX += kind.speedX * n + w8;
        layer.travelY += kind.speedY * n + h8;
    }
    const int32_t px = kind.divisor != 0 ? -2 * map.scrollX / kind.divisor : 0;
    const int32_t py = kind.divisor != 0 ? -2 * map.scrollY / kind.divisor : 0;
    const int32_t tx = layer.travelX + px + map.shakeOffsetX + w8;
    const int32_t ty = layer.travelY + py + map.shakeOffsetY + h8;
    if (tx > w8) {
        layer.travelX += tx % w8 - tx;
    }
    if (ty > h8) {
        layer.travelY += ty % h8 - ty;
    }
    layer.offsetX = tx % w8;
    layer.offsetY = ty % h8;
}

// The file name a settings text gives: its first line, text codes restored.
std::string FileNameLine(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return RestoreTextCodes(text.substr(0, text.find('\n')));
}

void LoadByNumber(const LayerKind &kind) {
    BackgroundLayer &layer = kind.layer;
    ClearLayer(layer);
    const int32_t n = kind.settingsNumber;
    std::string name;
    if (n == -1) {
        kind.name.clear();
    } else if (n == -2) {
        // The name holds the file alone once the text was loaded; a whole
        // settings text (a save made before its first draw, or by an older
        // player) names the file on its first line.
        name = FileNameLine(kind.name);
    } else if (n >= 0) {
        name = SystemDatabase.GetText(kBackgroundType, n, 0);
        kind.speedX = SystemDatabase.GetNumber(kBackgroundType, n, 1);
        kind.speedY = SystemDatabase.GetNumber(kBackgroundType, n, 2);
        if (SystemDatabase.types.size() >= 14 && SystemDatabase.GetItemCount(kBackgroundType) >= 4) {
            kind.divisor = SystemDatabase.GetNumber(kBackgroundType, n, 3);
        }
    }
    if (!name.empty()) {
        if (LoadImage(layer, name)) {
            kind.name = name;
        } else {
            const char16_t *message = kind.fog ? u"フォグ画像%d番に変更されましたが、画像がありません！"
                                               : u"遠景画像%d番に変更されましたが、画像がありません！";
            ShowErrorBox(true, FormatText(GetLocalizedText(message), n).c_str(), name.c_str(), "");
            kind.name.clear();
        }
    }
    layer.number = n;
    if (layer.imageEntry != -1) {
        Step(kind);
    }
}

// The decimal number at the start of a line.
int32_t LeadingNumber(const std::string &text, size_t from) {
    return static_cast<int32_t>(std::strtol(text.c_str() + std::min(from, text.size()), nullptr, 10));
}

// The speeds and the divisor from the lines after the first of a settings
// text. A line that is missing keeps its setting, except that a text of one
// line sets speed X from its own start.
void ReadSpeedLines(const LayerKind &kind, std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    const size_t end1 = text.find('\n');
    if (end1 == std::string::npos) {
        kind.speedX = LeadingNumber(text, 0);
        return;
    }
    kind.speedX = LeadingNumber(text, end1 + 1);
    const size_t end2 = text.find('\n', end1 + 1);
    if (end2 == std::string::npos) {
        return;
    }
    kind.speedY = LeadingNumber(text, end2 + 1);
    const size_t end3 = text.find('\n', end2 + 1);
    if (end3 != std::string::npos) {
        kind.divisor = std::clamp(LeadingNumber(text, end3 + 1), -999, 999);
    }
}

void LoadByText(const LayerKind &kind) {
    // A map's own panorama text was read into the settings by the map load:
    // the name is the file alone and the speeds stay as the text gave them.
    if (kind.textChanged == LayerTextChange::Written) {
        ReadSpeedLines(kind, kind.name);
    }
    kind.textChanged = LayerTextChange::None;
    const std::string name = FileNameLine(kind.name);
    BackgroundLayer &layer = kind.layer;
    ClearLayer(layer);
    if (!name.empty()) {
        if (!LoadImage(layer, name)) {
            const char16_t *message = kind.fog ? u"フォグ画像が変更されましたが、以下の画像はありません！"
                                               : u"遠景画像が変更されましたが、以下の画像はありません！";
            ShowErrorBox(true, GetLocalizedText(message), name.c_str(), "");
        } else {
            // The name keeps the file alone, so that a reload (a map change,
            // a load, a graphics reset) finds it; the speeds stay in their settings.
            kind.name = name;
            const int32_t screenW = GameScreenWidth();
            const int32_t screenH = GameScreenHeight();
            if (layer.width < screenW || layer.height < screenH) {
                const char16_t *message =
                    kind.fog
                        ? u"変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"
                        : u"変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)";
                ShowErrorBox(
                    true, FormatText(GetLocalizedText(message), layer.width, layer.height, screenW, screenH).c_str(),
                    GetLocalizedText(u"このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"),
                    "");
            }
        }
    }
    kind.settingsNumber = layer.imageEntry != -1 ? -2 : -1;
    layer.number = kind.settingsNumber;
    if (layer.imageEntry != -1) {
        Step(kind);
    }
}

void Draw(const LayerKind &kind) {
    BackgroundLayer &layer = kind.layer;
    if (layer.number != kind.settingsNumber) {
        LoadByNumber(kind);
    }
    if (kind.textChanged != LayerTextChange::None) {
        LoadByText(kind);
    }
    const int32_t graph = ImageGraph(layer);
    if (kind.settingsNumber == -1 || graph == -1) {
        return;
    }
    if (kind.fog) {
        const int32_t k = GlobalSystemState.fogDraw[0];
        const int32_t mode = k <= 0 ? 1 : k == 1 ? 2 : k == 2 ? 3 : 4;
        map_draw::SetBlend(mode, std::clamp(GlobalSystemState.fogDraw[1], 0, 255 - SoftModeFlag));
    } else if (SoftModeFlag == 0) {
        map_draw::SetBlend(0, 255);
    } else if (SoftModeFlag == 1) {
        map_draw::SetBlend(1, 254);
    }
    const Game_Map &map = GameMap;
    const int32_t w = layer.width;
    const int32_t h = layer.height;
    const int32_t s = PixelScale;
    struct Part {
        int32_t sx, sy, pw, ph, dx, dy;
    };
    if (map.zoom * s == 100) {
        const int32_t ox = layer.offsetX / 8;
        const int32_t oy = layer.offsetY / 8;
        const Part parts[4] = {{0, 0, w - ox, h - oy, ox, oy},
                               {w - ox, h - oy, ox, oy, 0, 0},
                               {w - ox, 0, ox, h - oy, 0, oy},
                               {0, h - oy, w - ox, oy, ox, 0}};
        for (const Part &p : parts) {
            if (p.pw > 0 && p.ph > 0) {
                map_draw::DrawPart(p.dx, p.dy, p.sx, p.sy, p.pw, p.ph, graph);
            }
        }
        return;
    }
    // An offset below one pixel would make a part thinner than a pixel.
    const auto raise = [](int32_t offset) { return offset >= 4 && offset < 8 ? 8 : offset; };
    const int32_t ox = raise(layer.offsetX) / 8;
    const int32_t oy = raise(layer.offsetY) / 8;
    const Part parts[4] = {{0, 0, w - ox, h - oy, ox, oy},
                           {w - ox, h - oy, ox, oy, 0, 0},
                           {w - ox, 0, ox, h - oy, 0, oy},
                           {0, h - oy, w - ox, oy, ox, 0}};
    const auto zoomed = [&](int32_t p, int32_t pan) { return p * s + (p - pan) * (map.zoom - 100) * s / 100; };
    for (const Part &p : parts) {
        if (p.pw <= 0 || p.ph <= 0) {
            continue;
        }
        const int32_t derived = map_draw::DeriveRect(p.sx, p.sy, p.pw, p.ph, graph);
        if (derived == -1) {
            continue;
        }
        map_draw::DrawStretched(zoomed(p.dx, map.panX), zoomed(p.dy, map.panY), zoomed(p.dx + p.pw, map.panX),
                                zoomed(p.dy + p.ph, map.panY), derived);
        map_draw::Delete(derived);
    }
}

} // namespace

void LoadPanorama() {
    LoadByNumber(PanoramaKind());
}

void LoadFog() {
    LoadByNumber(FogKind());
}

void LoadPanoramaText() {
    LoadByText(PanoramaKind());
}

void LoadFogText() {
    LoadByText(FogKind());
}

void UpdatePanoramaScroll() {
    Step(PanoramaKind());
}

void UpdateFogScroll() {
    Step(FogKind());
}

void DrawPanorama() {
    Draw(PanoramaKind());
}

void DrawFog() {
    Draw(FogKind());
}

void ResetBackgroundLayers() {
    for (BackgroundLayer *layer : {&Panorama, &Fog}) {
        // Only a layer that shows an image has a cache entry to lose. Its
        // number becomes one no setting holds, so the next draw loads the
        // image again; a layer without an image keeps its number, so a
        // settings text written since is not overwritten by a load by number.
        if (layer->imageEntry != -1) {
            ClearLayer(*layer);
            layer->number = std::numeric_limits<int32_t>::min();
        }
    }
}
