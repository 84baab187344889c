/*
 * Draws one map character each frame and keeps its graphics loaded. Update calls RefreshGraphic,
 * which loads the character's sheet (or a square of the map's base tile image), then its shadow
 * and overlays, but only when what it shows has changed. ChooseFrame then picks a frame index from
 * the direction, pattern and sheet kind. Update places the sprite with map shake and zoom, skips
 * it when it is off screen, and draws the shadow, base frame and overlays with the character's
 * blend, opacity, bush split and flash or blink brightness. A cache entry is a group of graphs,
 * and element k is frame k. A failed sheet load sets loadFailed, and from then on the sprite
 * neither refreshes nor draws.
 */
#include "game/map/character_sprite.h"

#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/interpreter/location_text.h"
#include "game/map/game_character.h"
#include "game/map/game_map.h"
#include "game/map/map_draw_calls.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"

namespace {

// Text type read from SystemDatabase to get the sheet name of a shadow number.
constexpr int32_t kShadowType = 9;
// Shadow number that means the character has no shadow.
constexpr int32_t kNoShadow = 255;
// Blend codes passed to map_draw::SetBlend.
constexpr int32_t kBlendNone = 0;
constexpr int32_t kBlendAlpha = 1;
constexpr int32_t kBlendAdd = 2;
constexpr int32_t kBlendSubtract = 3;
constexpr int32_t kBlendSpecial = 11;

// Index of the cache group loaded under this name, or -1 when no group has that name.
int32_t CacheEntry(const std::string &name) {
    const auto found = GraphicCache.nameIndex.find(name);
    return found == GraphicCache.nameIndex.end() ? -1 : found->second;
}

// Checked both when the shadow loads and when it is drawn, so turning the setting off hides
// shadows that are already loaded.
bool ShadowsOn() {
    return GameInfo.Setting(5) == 1;
}

// The columns of a sheet of a kind: 2P, 2P + 2 or 4P, halved without diagonal frames.
int32_t SheetColumns(int32_t kind, bool diagonal) {
    const int32_t p = CharacterPatternCount();
    // With 3 patterns, kind 1 gives 8 columns, kind 2 gives 12 and any other kind gives 6. Without
    // diagonal frames these become 4, 6 and 3.
    const int32_t columns = kind == 1 ? 2 * p + 2 : kind == 2 ? 4 * p : 2 * p;
    return diagonal ? columns : columns / 2;
}

// Loads a sheet cut into columns x 4 frames (one frame for kind -1); the cache
// entry or -1.
int32_t LoadSheet(const std::string &name, int32_t kind, int32_t columns) {
    // Kind -1 is a single picture, loaded as one 1 x 1 cut. Every other kind is cut into columns x
    // 4 frames.
    const bool loaded = kind == -1 ? LoadGraphic(1, 1, 0, name) : LoadGraphic(columns, 4, 0, name);
    return loaded ? CacheEntry(name) : -1;
}

// Both sizes stay 0 for an entry outside the cache, so frame sizes derived from them come out as
// 0.
void ImageSize(int32_t entry, int32_t *width, int32_t *height) {
    *width = 0;
    *height = 0;
    if (entry >= 0 && static_cast<size_t>(entry) < GraphicCache.groups.size()) {
        // The size of the group's first graph is taken as the whole sheet's size, and callers
        // divide it by the columns and rows.
        map_draw::GraphSize(GraphicCache.groups[static_cast<size_t>(entry)].front(), width, height);
    }
}

// The layer blend of a character's blend mode at an opacity.
void ApplyBlend(int32_t blendMode, int32_t opacity, bool solid) {
    // Mode 0 draws without blending only when the sprite is solid (full opacity and not in a
    // bush). Otherwise it uses alpha. Modes 1 to 3 use add, subtract and the special blend, and
    // any other mode falls back to alpha.
    switch (blendMode) {
    case 0:
        if (solid) {
            map_draw::SetBlend(kBlendNone, 255);
        } else {
            map_draw::SetBlend(kBlendAlpha, opacity);
        }
        break;
    case 1:
        map_draw::SetBlend(kBlendAdd, opacity);
        break;
    case 2:
        map_draw::SetBlend(kBlendSubtract, opacity);
        break;
    case 3:
        map_draw::SetBlend(kBlendSpecial, opacity);
        break;
    default:
        map_draw::SetBlend(kBlendAlpha, opacity);
        break;
    }
}

// Channel 0 is bits 16-23, channel 1 is bits 8-15 and channel 2 is bits 0-7. For example, 0x123456
// gives 0x12 for channel 0.
int32_t ColourByte(int32_t value, int32_t channel) {
    return (value >> (16 - 8 * channel)) & 0xFF;
}

// Where a frame goes on the screen, in screen pixels.
struct FrameBox {
    int32_t x1, y1, x2, y2;
    // When false, the box is stretched to (x2, y2) and drawing scales the frame into it.
    bool plain; // unscaled: drawn at (x1, y1)
};

// Draws rows fromRow to fromRow + rows of one frame. Unscaled boxes offset those rows by whole
// pixels. Scaled boxes map the rows to the same fraction of the box height: a 32-row frame in a
// 64-pixel box puts rows 16-32 at y1 + 32 to y1 + 64.
void DrawFramePart(int32_t graph, const FrameBox &box, int32_t frameWidth, int32_t frameHeight, int32_t fromRow,
                   int32_t rows) {
    // A missing frame graph or an empty row range (such as a bush split with no upper part) draws
    // nothing.
    if (graph == -1 || rows <= 0) {
        return;
    }
    if (box.plain) {
        // A whole frame uses the simpler whole-graph calls, and only a split frame needs the part
        // calls.
        if (fromRow == 0 && rows == frameHeight) {
            map_draw::DrawAt(box.x1, box.y1, graph);
        } else {
            map_draw::DrawPart(box.x1, box.y1 + fromRow, 0, fromRow, frameWidth, rows, graph);
        }
        return;
    }
    const float height = static_cast<float>(box.y2 - box.y1);
    const float top = static_cast<float>(box.y1) + height * static_cast<float>(fromRow) / frameHeight;
    const float bottom = static_cast<float>(box.y1) + height * static_cast<float>(fromRow + rows) / frameHeight;
    if (fromRow == 0 && rows == frameHeight) {
        map_draw::DrawStretched(box.x1, box.y1, box.x2, box.y2, graph);
    } else {
        map_draw::DrawPartStretched(static_cast<float>(box.x1), top, static_cast<float>(box.x2), bottom, 0, fromRow,
                                    frameWidth, rows, graph);
    }
}

} // namespace

int32_t CharacterPatternCount() {
    // Any setting other than 5 gives 3 patterns.
    return GameInfo.Setting(7) == 5 ? 5 : 3;
}

// Links both ways and calls Update at once, so the sheet loads (and the sprite draws) on
// construction whenever a map is loaded.
Game_CharacterSprite::Game_CharacterSprite(Game_Character *target) : character(target) {
    if (character != nullptr) {
        character->sprite = this;
    }
    Update();
}

int32_t Game_CharacterSprite::FrameGraph(int32_t entry, int32_t k) {
    // Bounds checks on both the entry and k, so a frame index outside the group gives -1 and
    // nothing is drawn.
    if (entry < 0 || static_cast<size_t>(entry) >= GraphicCache.groups.size() || k < 0) {
        return -1;
    }
    const std::vector<int32_t> &group = GraphicCache.groups[static_cast<size_t>(entry)];
    return static_cast<size_t>(k) < group.size() ? group[static_cast<size_t>(k)] : -1;
}

int32_t Game_CharacterSprite::FrameCount(int32_t entry) {
    // 0 for an entry outside the cache, which keeps fixed-frame and shadow-frame checks from
    // passing.
    if (entry < 0 || static_cast<size_t>(entry) >= GraphicCache.groups.size()) {
        return 0;
    }
    return static_cast<int32_t>(GraphicCache.groups[static_cast<size_t>(entry)].size());
}

void Game_CharacterSprite::RefreshGraphic() {
    // A sheet that failed stays unloaded until the scene builds its sprites anew.
    if (character == nullptr || loadFailed) {
        return;
    }
    Game_Character &c = *character;
    // A reload happens on a global refresh or when the tile, name or sheet kind differs from what
    // was last loaded.
    const bool changed = GameRuntime.spriteRefresh || c.tileGraphic != shownTileGraphic || c.graphicName != shownName ||
                         c.sheetKind != shownKind;
    bool sheetLoaded = false;
    if (changed) {
        shownTileGraphic = c.tileGraphic;
        shownName = c.graphicName;
        // Cleared before loading, so a tile image that fails to load leaves -1 and Update stops
        // before drawing.
        graphic = -1;
        // A negative tile graphic means a sheet character. With an empty name, graphic stays -1
        // and only the default 2P columns are set.
        if (c.tileGraphic < 0) {
            shownKind = 0;
            columns = 2 * CharacterPatternCount();
            if (!c.graphicName.empty()) {
                shownKind = c.sheetKind;
                columns = shownKind == -1 ? 1 : SheetColumns(shownKind, c.diagonalFrames);
                graphic = LoadSheet(c.graphicName, shownKind, columns);
                // A failed load leaves the frame sizes as they were and stops all later refreshes
                // through loadFailed.
                if (graphic == -1) {
                    loadFailed = true;
                    return;
                }
                int32_t w = 0;
                int32_t h = 0;
                ImageSize(graphic, &w, &h);
                frameWidth = w / columns;
                // A kind -1 picture is one frame, so its whole height is the frame height.
                frameHeight = shownKind == -1 ? h : h / 4;
                halfWidth = frameWidth / 2;
                // Forces RefreshShadow to reload the shadow even when the shadow number is
                // unchanged.
                sheetLoaded = true;
            }
        } else {
            const int32_t tile = TileSize;
            // The base tile image is cut into TileSize squares.
            if (LoadGraphic(tile, tile, 1, GameMap.baseTileImage)) {
                graphic = CacheEntry(GameMap.baseTileImage);
            }
            // Frame numbers count from 1 past the tile graphic number, in the same way ChooseFrame
            // gives them.
            frame = c.tileGraphic + 1;
            frameWidth = frameHeight = tile;
            halfWidth = tile / 2;
            columns = 8;
        }
        // The frame size is copied to the character on every reload, tile or sheet.
        c.frameWidth = frameWidth;
        c.frameHeight = frameHeight;
    }
    if (c.tileGraphic >= 0) {
        // Tiles have no shadow. Since shadowShown is set to -1, which no byte shadow number
        // equals, the shadow reloads if the character returns to a sheet.
        shadowGraphic = -1;
        c.shadowShown = -1;
    } else {
        RefreshShadow(sheetLoaded);
    }
    // Overlays reload only when the character marks them changed, and RefreshOverlays clears that
    // mark.
    if (c.overlaysChanged != 0) {
        RefreshOverlays();
    }
}

void Game_CharacterSprite::RefreshShadow(bool sheetLoaded) {
    Game_Character &c = *character;
    // The shadow number is the first byte of rangeBytes, or 0 when there are none.
    const int32_t number = c.rangeBytes.empty() ? 0 : c.rangeBytes[0];
    // Runs only after a new sheet load or a change of shadow number. A character without a sheet
    // name never gets a shadow.
    if (!(sheetLoaded || c.shadowShown != number) || c.graphicName.empty()) {
        return;
    }
    // The number is recorded before loading, so a shadow that fails to load is not retried every
    // frame.
    c.shadowShown = static_cast<int16_t>(number);
    // Shadows always use the kind-0 layout: 2P columns, or P without diagonal frames.
    shadowColumns = SheetColumns(0, c.diagonalFrames);
    shadowGraphic = -1;
    if (number == kNoShadow || !ShadowsOn()) {
        return;
    }
    const std::string name = SystemDatabase.GetText(kShadowType, number, 0);
    if (name.empty() || !LoadGraphic(shadowColumns, 4, 0, name)) {
        return;
    }
    shadowGraphic = CacheEntry(name);
    int32_t w = 0;
    int32_t h = 0;
    ImageSize(shadowGraphic, &w, &h);
    // Half of one frame's width. For example, a 192-pixel-wide sheet with 6 columns gives 16.
    shadowHalfWidth = w / shadowColumns / 2;
    shadowFrameHeight = h / 4;
}

void Game_CharacterSprite::RefreshOverlays() {
    Game_Character &c = *character;
    // At most kOverlaySlots overlays are kept, whatever the character holds.
    const size_t count = std::min(c.overlayNames.size(), kOverlaySlots);
    // A global refresh, a change of sheet kind or a change of overlay count reloads every slot.
    // Otherwise only slots whose name changed are reloaded.
    const bool all = GameRuntime.spriteRefresh || c.sheetKind != shownKind || count != overlayNames.size();
    // Resizing keeps existing slots, and new slots start empty at -1 and 0.
    overlayGraphics.resize(count, -1);
    overlayNames.resize(count);
    overlayHalfWidths.resize(count, 0);
    overlayFrameHeights.resize(count, 0);
    overlayWidths.resize(count, 0);
    overlayHeights.resize(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const std::string &name = c.overlayNames[i];
        if (!all && name == overlayNames[i]) {
            continue;
        }
        // The name is recorded before loading, so a slot that fails stays empty until its name
        // changes or all slots reload.
        overlayNames[i] = name;
        overlayGraphics[i] = -1;
        if (name.empty()) {
            continue;
        }
        // Overlays cannot be put on a tile graphic. The slot stays empty after the error box.
        if (c.tileGraphic >= 0) {
            ShowErrorBox(false, GetLocalizedText(u"タイル画像には重ねキャラチップは使えません！"),
                         BuildProcessingLocationText().c_str(), "");
            continue;
        }
        // Overlays are cut with the base sheet's kind and columns, so the same frame index selects
        // the matching frame.
        const int32_t entry = LoadSheet(name, shownKind, columns);
        if (entry == -1) {
            continue;
        }
        int32_t w = 0;
        int32_t h = 0;
        ImageSize(entry, &w, &h);
        const int32_t baseWidth = columns * frameWidth;
        const int32_t baseHeight = shownKind == -1 ? frameHeight : 4 * frameHeight;
        // The overlay must be exactly the size of the base sheet. For example, 6 columns of 32
        // pixels by 4 rows of 48 needs 192 x 192. Any other size shows both sizes and leaves the
        // slot empty.
        if (w != baseWidth || h != baseHeight) {
            ShowErrorBox(false,
                         FormatText(GetLocalizedText(
                                        u"重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)"),
                                    w, h, baseWidth, baseHeight)
                             .c_str(),
                         BuildProcessingLocationText().c_str(), "");
            continue;
        }
        overlayGraphics[i] = entry;
        overlayWidths[i] = w / std::max(columns, 1);
        overlayHeights[i] = shownKind == -1 ? h : h / 4;
        overlayHalfWidths[i] = overlayWidths[i] / 2;
        overlayFrameHeights[i] = overlayHeights[i];
    }
    // Clears the change mark so the next RefreshGraphic skips overlays.
    c.overlaysChanged = 0;
}

void Game_CharacterSprite::ChooseFrame() {
    const Game_Character &c = *character;
    if (c.tileGraphic >= 0) {
        frame = c.tileGraphic + 1;
        return;
    }
    if (shownKind == -1) {
        frame = 1;
        return;
    }
    // Busy means moving in this frame or either of the last two, holding a pixel animation, or
    // having animation mode 1.
    const bool busy = c.IsBusy() || c.animationMode == 1;
    const int32_t d = c.direction;
    const int32_t p = c.pattern;
    const int32_t C = columns;
    const int32_t S = shadowColumns;
    const int32_t P = CharacterPatternCount();
    // Diagonal columns are used only when the sheet has them and the direction is odd (1, 3, 7 or
    // 9).
    const bool diagonal = c.diagonalFrames && d % 2 == 1;
    if (!diagonal) {
        // Directions 2, 4, 6 and 8 give rows 0 to 3. For example, kind 0 with C = 3, direction 4
        // and pattern 1 gives frame 1 * 3 + 1 + 1 = 5.
        const int32_t row = (d - 2) / 2;
        shadowFrame = row * S + p + 1;
        if (shownKind == 1) {
            // Kind 1 shows its first column while standing still and the columns after it while
            // busy. For example, with C = 8, facing 6 and pattern 0 while busy gives frame 18.
            frame = row * C + (busy ? p + 2 : 1);
        } else if (shownKind == 2) {
            // Both choices give P: C / 2 equals P when the sheet has no diagonal half.
            frame = row * C + (busy ? (c.diagonalFrames ? P : C / 2) : 0) + p + 1;
        } else {
            frame = row * C + p + 1;
        }
    } else {
        // Directions 1, 3, 7 and 9 give rows 0 to 3. Diagonal frames sit in the right half of each
        // row, C / 2 columns in.
        const int32_t row = d < 5 ? (d - 1) / 2 : (d - 3) / 2;
        shadowFrame = S / 2 + 1 + row * S + p;
        if (shownKind == 1) {
            frame = C / 2 + row * C + (busy ? p + 2 : 1);
        } else if (shownKind == 2) {
            // With diagonal frames, kind 2 has C = 4P, so the busy offset C / 4 is again P.
            frame = C / 2 + row * C + (busy ? C / 4 : 0) + p + 1;
        } else {
            frame = C / 2 + row * C + p + 1;
        }
    }
    // A fixed frame overrides the choice only when it lies in 1 to FrameCount - 1.
    if (c.fixedFrame > 0 && c.fixedFrame < FrameCount(graphic)) {
        frame = c.fixedFrame;
    }
}

void Game_CharacterSprite::Update() {
    // Does nothing while no map is loaded (map number -1), and nothing for a sprite without a
    // character.
    if (character == nullptr || GameMap.mapNumber == -1) {
        return;
    }
    RefreshGraphic();
    Game_Character &c = *character;
    // The link is set again every frame, so the character always points back at the sprite that
    // draws it.
    c.sprite = this;
    if (loadFailed) {
        return;
    }
    map_draw::SetUseMask(c.useScreenMask ? 1 : 0);
    ChooseFrame();
    const Game_Map &map = GameMap;
    // The character's own shake is in its screen position; the map's is added here.
    screenX = c.GetScreenX(true) + map.shakeOffsetX;
    screenY = c.GetScreenY(true) + map.shakeOffsetY;
    screenZ = c.GetScreenZ() + map.shakeOffsetY;
    // The screen values and blend mode are recorded even when there is no graphic, before the
    // early returns.
    onTop = c.alwaysOnTop ? 999 : 0;
    drawBlend = c.blendMode;
    if (graphic == -1) {
        return;
    }

    // In 64 bits: the command stores any offset it is given.
    const int64_t target = c.opacityTarget;
    // The tween moves an offset from opacityStart to opacityTarget as tweenLeft counts down. With
    // start 0, target -255, 30 frames and 15 left, (-255) * 15 / 30 = -127, so the offset is -255
    // + 127 = -128.
    const int64_t tween = target - (target - c.opacityStart) * c.opacityTweenLeft / std::max(c.opacityTweenFrames, 1);
    const int32_t opacity = static_cast<int32_t>(
        std::clamp<int64_t>(std::min<int64_t>(c.opacity, 255 - GameRuntime.screenFade) + tween, 0, 255));
    drawOpacity = opacity;
    if (opacity == 0) {
        return;
    }
    // The bush look applies only on the ground: not mid-jump and not raised by a height offset.
    const bool bush = map.IsBushAt(c.x, c.y) && c.jumpFramesLeft <= 0 && c.heightOffset <= 0;
    // q is the opacity for the lower part of the frame in a bush: a third of the full opacity.
    const int32_t q = bush ? opacity / 3 : opacity;
    const bool solid = opacity == 255 && !bush;
    ApplyBlend(c.blendMode, q, solid);

    const int32_t tile = TileSize;
    const int32_t z = map.zoom;
    // Zoom scales distance from the pan point. With zoom 200, panX 160 and screenX 200, the result
    // is 200 + 40 = 240.
    const int32_t zoomedX = (screenX - map.panX) * (z - 100) / 100 + screenX;
    int32_t zoomedY = (screenY - map.panY) * (z - 100) / 100 + screenY;
    int32_t zoomedZ = (screenZ - map.panY) * (z - 100) / 100 + screenZ;
    const int32_t half = halfWidth * z / 100;
    const int32_t height = frameHeight * z / 100;
    const int32_t gameWidth = GameScreenWidth();
    const int32_t gameHeight = GameScreenHeight();
    // Culled with a one-tile margin at the sides and bottom, and four tiles above for the feet
    // line.
    if (zoomedX + half < -tile || zoomedX - half > gameWidth + tile || zoomedZ < -4 * tile ||
        zoomedY - height > gameHeight + tile) {
        return;
    }
    // The global character offset is added after culling, so it does not affect what counts as off
    // screen.
    zoomedY += GlobalSystemState.characterOffsetY;
    zoomedZ += GlobalSystemState.characterOffsetY;
    // PixelScale multiplies every final coordinate.
    const int32_t s = PixelScale;

    // The shadow is drawn with the blend already set for the character.
    if (shadowGraphic != -1 && ShadowsOn()) {
        const int32_t count = FrameCount(shadowGraphic);
        // The shadow frame is clamped into 1 to count - 1.
        const int32_t k = std::clamp(shadowFrame, 1, std::max(count - 1, 1));
        const int32_t w = z * shadowHalfWidth / 100;
        const int32_t kh = z * shadowFrameHeight / 100;
        const int32_t u = std::max(c.heightOffset, 0);
        // The shadow shrinks as the character rises. With height 40 and half width 16, a = min(12,
        // 10) = 10 and b = min(8, 5) = 5, so the shadow is 12 pixels wide instead of 32 and lifted
        // 5 pixels off the feet line.
        const int32_t a = std::min(4 * w / 5, u / 4);
        const int32_t b = std::min(w / 2, u / 8);
        map_draw::DrawStretched((zoomedX - w + a) * s, (zoomedZ - kh + b) * s, (zoomedX + w - a) * s, (zoomedZ - b) * s,
                                FrameGraph(shadowGraphic, k));
    }

    const bool flash = c.flashLeft > 0 || c.blinkPeriod > 0;
    int32_t bright[3] = {0, 0, 0};
    if (flash) {
        // f is the remaining flash as per mille of its length.
        const int32_t f = c.flashLeft * 1000 / std::max(c.flashFrames, 1);
        const int32_t period = std::max(c.blinkPeriod, 1);
        // Blink mode 0 gives a triangle wave over the 2 * period phase, mode 1 a sawtooth over the
        // period, and any other mode follows the flash.
        const int32_t g = c.blinkMode == 0   ? std::abs(c.blinkPhase - c.blinkPeriod) * 1000 / period
                          : c.blinkMode == 1 ? (c.blinkPeriod - c.blinkPhase) * 1000 / period
                                             : f;
        for (int32_t ch = 0; ch < 3; ++ch) {
            const int32_t flashPart =
                static_cast<int32_t>(static_cast<double>((ColourByte(c.flashColour, ch) - 100) * f / 1000) * 2.55);
            bright[ch] =
                static_cast<int32_t>(static_cast<double>((ColourByte(c.blinkStrength, ch) - 100) * g / 1000) * 2.55) +
                flashPart;
        }
        // The first pass can only darken: a negative component lowers that channel, and a positive
        // one stays at 255.
        map_draw::SetBright(std::min(255, 255 + bright[0]), std::min(255, 255 + bright[1]),
                            std::min(255, 255 + bright[2]));
    }

    // The box centres the frame on zoomedX with its bottom at zoomedY. Drawing is plain only at
    // zoom 100 and pixel scale 1.
    FrameBox box{(zoomedX - half) * s, (zoomedY - height) * s, (zoomedX + half) * s, zoomedY * s, z == 100 && s == 1};
    // Draws the base frame, then each loaded overlay, with the same frame index and the same rows.
    const auto drawAll = [&](int32_t fromRow, int32_t rows) {
        DrawFramePart(FrameGraph(graphic, frame), box, frameWidth, frameHeight, fromRow, rows);
        for (int32_t entry : overlayGraphics) {
            if (entry != -1) {
                DrawFramePart(FrameGraph(entry, frame), box, frameWidth, frameHeight, fromRow, rows);
            }
        }
    };
    if (bush) {
        // The lower half tile, capped at the frame height, is drawn at a third of the opacity.
        const int32_t bushRows = std::min(tile / 2, frameHeight);
        drawAll(frameHeight - bushRows, bushRows);
        // The blend is reset at full opacity before the rows above the bush are drawn.
        ApplyBlend(c.blendMode, opacity, opacity == 255);
        drawAll(0, frameHeight - bushRows);
    } else {
        drawAll(0, frameHeight);
    }
    // A second, additive pass adds the positive part of the brightness as light over the frame.
    if (flash) {
        map_draw::SetBlend(kBlendAdd, 255);
        map_draw::SetBright(std::clamp(bright[0], 0, 255), std::clamp(bright[1], 0, 255),
                            std::clamp(bright[2], 0, 255));
        drawAll(0, frameHeight);
    }
    // Brightness is reset to neutral and the screen tone applied again, so the next sprite starts
    // from plain drawing state.
    map_draw::SetBright(255, 255, 255);
    GlobalSystemState.ApplyScreenTone(false, false, nullptr);
}
