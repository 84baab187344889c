// The screen, map, character and party commands driven through the
// interpreter on a generated map with a real hero and followers.
#include "game/data/tile_set.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/commands_pictures.h"
#include "game/map/character_effects.h"
#include "game/map/game_player.h"
#include "game/map/map_services.h"
#include "interpreter_fixture.h"
#include "support/fake_screen.h"
#include "support/neutral_services.h"

namespace {

// Cells holding an autotile are read as a code times 100000 plus a pattern, as the fill tests
// divide and take the remainder; a fill of the same autotile over a field of this value must leave
// it unchanged.
constexpr int32_t kAutotileField = 604444; // autotile index 5, every quarter joined

// A map event that is only its character.
class BareEvent : public MapEventObject {
public:
    // Each hook does nothing or reports success, and Character gives null, so the event's only
    // state is body, which Body returns.
    void Refresh() override {}
    void Update() override {}
    void WriteSave(SaveCursor &) const override {}
    bool ReadSave(SaveCursor &) override { return true; }
    bool SkipSave(SaveCursor &) override { return true; }
    VariableCharacter *Character() override { return nullptr; }
    Game_Character *Body() override { return &body; }
    // The character the tests move and inspect; AddEvent returns a reference to it, which stays
    // valid while GameMap.events owns the heap object.
    Game_Character body;
};

// Builds on the Interpreter fixture with a 20 by 15 map, a player with five followers and neutral
// map services, and puts the shared globals back afterwards.
class MapCommands : public Interpreter {
protected:
    // With 32-pixel tiles a 20 by 15 map is exactly the 640 by 480 screen (20 * 32 = 640, 15 * 32
    // = 480); the tests that scroll widen the map first.
    MapCommands() {
        TileSize = 32;
        ScreenWidth = 640;
        ScreenHeight = 480;
        PixelScale = 1;
        GameInfo.SetDefaults();
        // Resets only the SystemStateFields part of GlobalSystemState; anything GlobalSystemState
        // holds beyond that base stays as it was.
        static_cast<SystemStateFields &>(GlobalSystemState) = SystemStateFields{};
        GameRuntime = Game_Runtime();
        // The GameRuntime assignment above cleared the scene index the base fixture set, so it is
        // set to 1 again.
        SceneIndex = 1; // a part of the runtime record
        GameMap = Game_Map();
        GameMap.mapNumber = 1;
        // Width and height must be set before ResizeLayers; tests that change the size call it
        // again so Cell's indexes stay inside the layers.
        GameMap.definition.header.width = 20;
        GameMap.definition.header.height = 15;
        GameMap.definition.ResizeLayers();
        // The chip tests check that out-of-range chips leave these 64 flags in place, and
        // originalTileFlags is the copy the restore-all chip setting goes back to.
        GameMap.tileFlags.assign(64, 0);
        GameMap.originalTileFlags = GameMap.tileFlags;
        // The fixture owns the player; the destructor unregisters it with SetPlayer(nullptr)
        // before the member itself is destroyed.
        player = std::make_unique<Game_Player>();
        SetPlayer(player.get());
        // Both services live in this fixture's members, so the destructor reinstalls the neutral
        // ones before those members go away.
        SetGameServices(&mapServices);
        SetInterpreterServices(&mapWorld);
        InstallCharacterEffects();
        GlobalVariables.Reset();
    }
    // Undoes the constructor's global changes; it runs before the base destructor, which resets
    // the rest.
    ~MapCommands() override {
        PictureEffects = PictureEffectHooks{};
        InstallNeutralInterpreterServices();
        InstallNeutralGameServices();
        SetPlayer(nullptr);
        GameMap = Game_Map();
        GameRuntime = Game_Runtime();
        static_cast<SystemStateFields &>(GlobalSystemState) = SystemStateFields{};
        GameInfo.SetDefaults();
    }

    // Runs the list on a fresh interpreter for `frames` frames.
    void RunList(std::vector<std::vector<int32_t>> lines, int32_t frames = 1) {
        // The list is a member because Start keeps a pointer to it; a later Frame call continues
        // the same list, while each RunList replaces it and restarts the interpreter.
        list = List(std::move(lines));
        RunCommands(frames);
    }
    void RunCommands(int32_t frames, int32_t mapEvent = -1) {
        // mapEvent -1 means no executing map event; tests that need the executing event pass its
        // id here.
        interpreter.Start(&list, mapEvent, -1);
        for (int32_t i = 0; i < frames; ++i) {
            Frame(interpreter);
        }
    }

    // Indexed by layer, then x, then y, with no range check, so callers stay inside the map size.
    int32_t &Cell(int32_t layer, int32_t x, int32_t y) {
        return GameMap.definition.layers[static_cast<size_t>(layer)][static_cast<size_t>(x)][static_cast<size_t>(y)];
    }
    void FillLayer(int32_t layer, int32_t value) {
        for (auto &column : GameMap.definition.layers[static_cast<size_t>(layer)]) {
            std::fill(column.begin(), column.end(), value);
        }
    }
    // The definition and the live event are added together so both lists carry the same id.
    Game_Character &AddEvent(int32_t id) {
        MapEventDef def;
        def.id = id;
        GameMap.definition.events.push_back(def);
        auto event = std::make_unique<BareEvent>();
        event->body.id = id;
        Game_Character &body = event->body;
        GameMap.events.push_back(std::move(event));
        return body;
    }
    // Index 0 is the hero's graphic name and 1 to 5 the followers', the layout SetParty writes
    // too.
    std::array<std::string, 6> PartyNames() const {
        std::array<std::string, 6> names;
        names[0] = player->graphicName;
        for (size_t i = 0; i < 5; ++i) {
            names[i + 1] = player->followers[i].graphicName;
        }
        return names;
    }
    void SetParty(const std::array<std::string, 6> &names) {
        player->graphicName = names[0];
        for (size_t i = 0; i < 5; ++i) {
            player->followers[i].graphicName = names[i + 1];
        }
    }

    NeutralGameAnswers<MapGameServices> mapServices;
    NeutralFrameAnswers<MapInterpreterServices> mapWorld;
    std::unique_ptr<Game_Player> player;
    EventInterpreter interpreter;
    std::vector<EventCommand> list;
};

// ---- Tone, flash and transitions.

TEST_F(MapCommands, ToneTakesPackedOrOperandPercentagesRoundedTowardZero) {
    struct Case {
        std::vector<int32_t> command;
        std::array<int16_t, 3> target;
    };
    GlobalVariables.SetNumber(kVar + 1, 150);
    // A packed value uses 100 as neutral and maps percent p to (p - 100) * 255 / 100 rounded
    // toward zero: 150 gives 127 (from 127.5), 50 gives -127, 200 and 0 give 255 and -255. With
    // argument 1 at 0 the percentages come from the operands, which may be variable codes, here
    // one holding 150.
    const Case cases[] = {
        {{151, 200, 10}, {255, -255, -255}},
        {{151, 100 | (100 << 8) | (100 << 16), 0}, {0, 0, 0}},
        {{151, 0, 10, 150, 50, 100}, {127, -127, 0}},
        {{151, 0, 10, kVar + 1, 0, 200}, {127, -255, 255}},
    };
    for (const Case &c : cases) {
        // Cleared before each case so a case cannot pass on the previous one's target.
        GlobalSystemState.targetTone = {};
        RunList({c.command});
        EXPECT_EQ(GlobalSystemState.targetTone, c.target) << c.command[1];
        // The stored total is the frame count plus one: 10 frames give 11, 0 frames give 1.
        EXPECT_EQ(GlobalSystemState.toneTotal, c.command[2] + 1);
    }
}

// Bit 24 of argument 1 selects the flash; the packed percentages then set the flash colour and
// leave the tone target alone.
TEST_F(MapCommands, FlashSetsColourAndFramesAndLeavesTone) {
    GlobalSystemState.targetTone = {5, 6, 7};
    RunList({{151, (1 << 24) | 100 | (100 << 8) | (100 << 16), 30}});
    EXPECT_EQ(GlobalSystemState.flashColour, (std::array<int16_t, 3>{255, 255, 255}));
    EXPECT_EQ(GlobalSystemState.flashRemaining, 31);
    EXPECT_EQ(GlobalSystemState.flashTotal, 31);
    EXPECT_EQ(GlobalSystemState.targetTone, (std::array<int16_t, 3>{5, 6, 7}));

    // Unlike the tone, the flash colour has no neutral offset and no cap: 200 percent gives 510,
    // and 50 gives 128, so 127.5 rounds up here.
    RunList({{151, (1 << 24) | 0 | (200 << 8) | (50 << 16), 0}});
    EXPECT_EQ(GlobalSystemState.flashColour, (std::array<int16_t, 3>{0, 510, 128}));
    EXPECT_EQ(GlobalSystemState.flashTotal, 1);
}

// The frame count comes from a variable holding -1; both totals become 1, so two tone updates
// reach the full target without dividing by a zero or negative count.
TEST_F(MapCommands, NegativeFrameCountGivesOneFrameAndTheToneUpdateStaysFinite) {
    GlobalVariables.SetNumber(kVar, -1);
    RunList({{151, 200, kVar}, {151, (1 << 24) | 200, kVar}});
    EXPECT_EQ(GlobalSystemState.toneTotal, 1);
    EXPECT_EQ(GlobalSystemState.flashTotal, 1);
    GlobalSystemState.UpdateScreenTone();
    GlobalSystemState.UpdateScreenTone();
    EXPECT_EQ(GlobalSystemState.currentTone, (std::array<int16_t, 3>{255, -255, -255}));
}

// While the message window is open the preparation command holds the list for all three frames, so
// the count after it never runs and nothing is captured.
TEST_F(MapCommands, TransitionPreparationWaitsForTheMessageWindowAndCapturesTheScreen) {
    FakeScreen screen;
    GameRuntime.heldScreen = 7;
    GameRuntime.messageWindowOpen = true;
    RunList({{161}, {kCount}}, 3);
    EXPECT_EQ(Counter, 0);
    EXPECT_TRUE(screen.calls.empty());
    GameRuntime.messageWindowOpen = false;
    // Once the window closes, one frame captures the screen at the fixture's 640 by 480 with held
    // screen 7 and suspends drawing.
    Frame(interpreter);
    EXPECT_EQ(Counter, 1);
    EXPECT_TRUE(GameRuntime.drawingSuspended);
    EXPECT_EQ(screen.calls, std::vector<std::string>{"capture 640 480 7"});
}

TEST_F(MapCommands, TransitionStartRepeatsWhileOneRunsThenStartsWithTheChosenSettings) {
    FakeScreen screen;
    // The low 16 bits of argument 2 give the duration 12 and the bits above give the flag 1; the
    // duration is also copied to the runtime's transition parameter.
    RunList({{160, -1, 12 | (1 << 16)}});
    EXPECT_EQ(GlobalSystemState.transitionDuration, 12);
    EXPECT_EQ(GlobalSystemState.transitionFlag, 1);
    EXPECT_EQ(GameRuntime.transitionParameter, 12);

    // A running transition makes the start command repeat each frame; once it ends, the next frame
    // starts a new one with length and counter 12 and kind 1, from the settings stored above.
    GameRuntime.transitionActive = true;
    RunList({{162}, {kCount}}, 3);
    EXPECT_EQ(Counter, 0);
    GameRuntime.transitionActive = false;
    Frame(interpreter);
    EXPECT_EQ(Counter, 1);
    EXPECT_TRUE(GameRuntime.transitionActive);
    EXPECT_FALSE(GameRuntime.drawingSuspended);
    EXPECT_EQ(GameRuntime.transitionLength, 12);
    EXPECT_EQ(GameRuntime.transitionCounter, 12);
    EXPECT_EQ(GameRuntime.transitionKind, 1);
}

// Without the preparation command an open message window does not hold the start, and nothing is
// captured.
TEST_F(MapCommands, TransitionStartWithoutPreparationDuringAMessageCapturesNothing) {
    FakeScreen screen;
    GameRuntime.messageWindowOpen = true;
    RunList({{162}, {kCount}});
    EXPECT_EQ(Counter, 1);
    EXPECT_TRUE(GameRuntime.transitionActive);
    EXPECT_TRUE(screen.calls.empty());
}

// ---- Tiles.

TEST_F(MapCommands, ChipSettingChangesOneFlagAndMinusAMillionRestoresAll) {
    // Chip 5000 and chip -5 are ignored, as the flag count staying 64 shows.
    RunList({{240, 8, 0x0F}, {240, 3, 0x10}, {240, 5000, 1}, {240, -5, 1}});
    EXPECT_EQ(GameMap.tileFlags[32], 0x0F); // chip 8 is base tile 0
    EXPECT_EQ(GameMap.tileFlags[3], 0x10);
    EXPECT_EQ(GameMap.tileFlags.size(), 64u);
    EXPECT_TRUE(GameRuntime.tilemapReload);
    // -1000000 copies every original flag back, undoing the chip 8 change.
    RunList({{240, -1000000, 0}});
    EXPECT_EQ(GameMap.tileFlags, GameMap.originalTileFlags);
    EXPECT_EQ(GameMap.tileFlags[32], 0);
}

TEST_F(MapCommands, TileSetChangeTakesNamesFlagsAndTagsOfAnExistingSet) {
    GameMap.tileSets.resize(2);
    GameMap.tileSets[1].imageFiles[0] = "MapChip/Base.png";
    GameMap.tileSets[1].imageFiles[3] = "MapChip/Water.png";
    GameMap.tileSets[1].attributes.assign(40, 7);
    // With two tile sets, set 5 and set -1 are refused and change no image name.
    RunList({{241, 5}, {241, -1}});
    EXPECT_TRUE(GameMap.baseTileImage.empty());
    RunList({{241, 1}});
    EXPECT_EQ(GameMap.baseTileImage, "MapChip/Base.png");
    EXPECT_EQ(GameMap.autotileImages[2], "MapChip/Water.png");
    // The flags are replaced by the set's 40 attributes rather than merged into the old 64, and
    // the originals follow, so a later restore-all keeps them.
    EXPECT_EQ(GameMap.tileFlags, std::vector<int32_t>(40, 7));
    EXPECT_EQ(GameMap.originalTileFlags, GameMap.tileFlags);
    EXPECT_TRUE(GameRuntime.spriteRefresh);
    EXPECT_TRUE(GameRuntime.tilemapReload);
}

// Layer 2 lands in layers[1], so the layer argument counts from 1; the 10-wide fill from x 17
// covers only x 17 to 19 of the 20 columns, and height 2 covers rows 3 and 4.
TEST_F(MapCommands, ChipFillPastTheRightEdgeStopsAtTheEdge) {
    const int32_t empty = Cell(1, 0, 0);
    RunList({{242, 2, 17, 3, 10, 2, 9}}); // base tile 1
    for (int32_t x = 0; x < 20; ++x) {
        EXPECT_EQ(Cell(1, x, 3), x >= 17 ? 1 : empty) << x;
        EXPECT_EQ(Cell(1, x, 4), x >= 17 ? 1 : empty) << x;
        EXPECT_EQ(Cell(1, x, 5), empty) << x;
    }
}

// Chip 5 fills the square 5..7 with the autotile the field already holds, so after the patterns
// are rebuilt the square and the cells around it read as the full pattern again.
TEST_F(MapCommands, AutotileFillRebuildsPatternsAroundTheRectangle) {
    FillLayer(0, kAutotileField);
    RunList({{242, 1, 5, 5, 3, 3, 5}});
    for (int32_t x = 3; x <= 9; ++x) {
        for (int32_t y = 3; y <= 9; ++y) {
            EXPECT_EQ(Cell(0, x, y), kAutotileField) << x << "," << y;
        }
    }

    FillLayer(1, 0);
    Cell(1, 10, 10) = 3; // base tile 3 next to the new cell
    // Chip 5 alone at (10, 9) gets pattern 0, since its only filled neighbour is a base tile; the
    // second fill sits in the map's top-left corner.
    RunList({{242, 2, 10, 9, 1, 1, 5}, {242, 2, 0, 0, 1, 1, 5}});
    EXPECT_EQ(Cell(1, 10, 9), 600000); // no neighbour is the same autotile
    EXPECT_EQ(Cell(1, 10, 10), 3);     // base tiles are not touched
    // The outside counts as the same autotile; the cells right and below do not.
    EXPECT_EQ(Cell(1, 0, 0) % 100000,
              ComputeAutotilePattern({true, true, true, true, true, false, true, false, false}));
}

// The data version is set so chip numbers read from a variable go through this tile numbering; one
// value becomes a base tile, the other stays an autotile.
TEST_F(MapCommands, ChipFromAVariableUsesTheTileNumbering) {
    GameInfo.numbers[kNumberDataVersion] = 225;
    GlobalVariables.SetNumber(kVar + 1, 20);
    GlobalVariables.SetNumber(kVar + 2, 10);
    RunList({{242, 1, 0, 0, 1, 1, kVar + 1}, {242, 1, 4, 4, 1, 1, kVar + 2}});
    EXPECT_EQ(Cell(0, 0, 0), 36 - 32);     // index 20 became 36: base tile 4
    EXPECT_EQ(Cell(0, 4, 4) / 100000, 11); // index 10 stays an autotile
}

// Each line is refused on its own: a layer outside the ones the map has, a start cell off the 20
// by 15 map, or chip 100 past the 64 flags.
TEST_F(MapCommands, ChipFillWithBadInputChangesNothing) {
    FillLayer(0, 2);
    const auto before = GameMap.definition.layers;
    RunList({
        {242, 0, 0, 0, 1, 1, 9},   // layer 0
        {242, 4, 0, 0, 1, 1, 9},   // layer 4
        {242, 1, 20, 0, 1, 1, 9},  // x outside
        {242, 1, 0, -1, 1, 1, 9},  // y outside
        {242, 1, 0, 0, 1, 1, 100}, // index past the flags
    });
    EXPECT_EQ(GameMap.definition.layers, before);
}

// ---- Shake and scroll.

TEST_F(MapCommands, ShakeStartsOnTheChosenAxisAndStops) {
    // The flag word chooses axis, amplitude and speed; 0x123 starts only the X shake with
    // amplitude 8 and speed 4, and frames are stored plus one, so 60 gives 61.
    RunList({{280, 0x123, 60}});
    EXPECT_EQ(GameMap.shakeFramesX, 61);
    EXPECT_EQ(GameMap.shakeAmplitudeX, 8);
    EXPECT_EQ(GameMap.shakeSpeedX, 4);
    EXPECT_EQ(GameMap.shakeFramesY, 0);
    RunList({{280, 0x010, 5}});
    EXPECT_EQ(GameMap.shakeFramesY, 6);
    // 0x200 stops both axes whatever frames they have left.
    RunList({{280, 0x200, 0}});
    EXPECT_EQ(GameMap.shakeFramesX, 0);
    EXPECT_EQ(GameMap.shakeFramesY, 0);
}

// A 60-tile width gives room to scroll right; 0x180 with 2 tiles stores 2 * 32 * 4 = 256 and sets
// the wait flag, so the count waits until the map's update has moved scrollX the whole way.
TEST_F(MapCommands, ScrollWithWaitHoldsTheInterpreterUntilTheMapHasScrolled) {
    GameMap.definition.header.width = 60;
    GameMap.definition.ResizeLayers();
    RunList({{281, 0x180, 2, 0}, {kWait, 0}, {kCount}});
    EXPECT_TRUE(interpreter.waitMapScroll);
    EXPECT_EQ(GameMap.scrollRemainingX, 2 * 32 * 4);
    Frame(interpreter);
    EXPECT_EQ(Counter, 0); // still scrolling
    GameMap.Update();
    EXPECT_EQ(GameMap.scrollX, 2 * 32 * 4);
    Frame(interpreter);
    EXPECT_EQ(Counter, 1);

    // In this mode the amounts are not multiplied by the tile size: 3 and -1 give 12 and 4, and no
    // wait flag is set.
    RunList({{281, 0x280, 3, -1}});
    EXPECT_EQ(GameMap.scrollRemainingX, 12);
    EXPECT_EQ(GameMap.scrollRemainingY, 4);
    EXPECT_FALSE(interpreter.waitMapScroll);
}

TEST_F(MapCommands, ScrollBackToTheHeroClampsToTheMapAndLocksTheCamera) {
    GameMap.definition.header.width = 60;
    GameMap.definition.header.height = 40;
    GameMap.definition.ResizeLayers();
    struct Case {
        int32_t hx, hy, tx, ty;
    };
    // Targets are four times the hero's half-tile centre in pixels minus half the screen: at (60,
    // 40), (60 * 16 + 16 - 320) * 4 = 2624, the same as (61 * 32 - 640) * 2; results clamp at 0
    // and at (map size minus screen size) * 4.
    const Case cases[] = {
        {60, 40, (61 * 32 - 640) * 2, (41 * 32 - 480) * 2},
        {2, 2, 0, 0},                                      // clamped at the top left
        {118, 78, (60 - 20) * 32 * 4, (40 - 15) * 32 * 4}, // clamped at the far corner
    };
    for (const Case &c : cases) {
        GameMap.scrollX = 100;
        GameMap.scrollY = 0;
        player->x = c.hx;
        player->y = c.hy;
        // Scroll X starts at 100 and Y at 0, so the remaining X is the distance from 100,
        // direction 6 going right and 4 going left.
        RunList({{281, 0x81, 0, 0}});
        EXPECT_EQ(GameMap.scrollRemainingX, std::abs(c.tx - 100)) << c.hx;
        EXPECT_EQ(GameMap.scrollDirectionX, c.tx - 100 > 0 ? 6 : 4) << c.hx;
        EXPECT_EQ(GameMap.scrollRemainingY, c.ty) << c.hy;
    }
    RunList({{281, 2}});
    EXPECT_EQ(GlobalSystemState.cameraLocked, 1);
    RunList({{281, 3}});
    EXPECT_EQ(GlobalSystemState.cameraLocked, 0);
}

// ---- Characters.

TEST_F(MapCommands, HeroTransferWaitsWhileOneIsPending) {
    // The command gives no direction, and the expected target direction 4 is the hero's own, set
    // here.
    player->direction = 4;
    GameRuntime.transferPending = true;
    RunList({{130, -1, 3, 4, 7}, {kCount}}, 3);
    EXPECT_EQ(Counter, 0);
    GameRuntime.transferPending = false;
    Frame(interpreter);
    // The frame that issues the transfer holds the list too, until the pending flag is cleared and
    // the map number has become 7.
    EXPECT_EQ(Counter, 0); // waits while the transfer is carried out
    EXPECT_TRUE(GameRuntime.transferPending);
    // Tile coordinates are doubled into half tiles: 3 and 4 give 6 and 8.
    EXPECT_EQ(GameRuntime.targetMap, 7);
    EXPECT_EQ(GameRuntime.targetX, 6);
    EXPECT_EQ(GameRuntime.targetY, 8);
    EXPECT_EQ(GameRuntime.targetDirection, 4);
    GameRuntime.transferPending = false;
    GameMap.mapNumber = 7;
    Frame(interpreter);
    EXPECT_EQ(Counter, 1);
    GameMap.mapNumber = 1;

    GameRuntime.transferPending = false;
    // Map -1 keeps the current map, and the fifth argument 1 takes 3 and 5 as half tiles without
    // doubling.
    RunList({{130, -1, 3, 5, -1, 1}});
    EXPECT_EQ(GameRuntime.targetMap, 1); // the current map
    EXPECT_EQ(GameRuntime.targetX, 3);   // half tiles
    EXPECT_EQ(GameRuntime.targetY, 5);
}

// Map, x and y come from the three cells of item 2 of database type 7; the x cell holds a variable
// code, resolved to 11 before doubling to 22.
TEST_F(MapCommands, StoredLocationCellsMayHoldVariableCodes) {
    SystemDatabase.types[7].itemKinds = {kNumberItemKind, kNumberItemKind + 1, kNumberItemKind + 2};
    SystemDatabase.definitions[7].itemDefaults = {0, 0, 0};
    SystemDatabase.SetDataCount(7, 3);
    SystemDatabase.SetNumber(7, 2, 0, 4);
    SystemDatabase.SetNumber(7, 2, 1, kVar + 3);
    SystemDatabase.SetNumber(7, 2, 2, 9);
    GlobalVariables.SetNumber(kVar + 3, 11);
    RunList({{130, -10001, 2, 0, 0}});
    EXPECT_TRUE(GameRuntime.transferPending);
    EXPECT_EQ(GameRuntime.targetMap, 4);
    EXPECT_EQ(GameRuntime.targetX, 22);
    EXPECT_EQ(GameRuntime.targetY, 18);
}

TEST_F(MapCommands, MovingAnEventPlacesItAndMayRunATransition) {
    FakeScreen screen;
    Game_Character &event = AddEvent(3);
    // Event 3 moves to half tiles 10, 12 with no pending transfer, and the missing event 99
    // changes nothing; 0x10 in argument 5 starts a transition from the stored parameter and
    // option.
    RunList({{130, 3, 5, 6, 0, 0x10}, {130, 99, 1, 1, 0}});
    EXPECT_EQ(event.x, 10);
    EXPECT_EQ(event.y, 12);
    EXPECT_FALSE(GameRuntime.transferPending);
    EXPECT_TRUE(GameRuntime.screenHeld);
    EXPECT_TRUE(GameRuntime.transitionActive);
    EXPECT_FALSE(GameRuntime.drawingSuspended) << "the next drawn frame starts the transition";
    EXPECT_EQ(GameRuntime.transitionLength, GameRuntime.transitionParameter);
    EXPECT_EQ(GameRuntime.transitionKind, GameRuntime.transitionOption);

    // Resetting the runtime clears the scene index as well, so it is set again.
    GameRuntime = Game_Runtime();
    SceneIndex = 1;
    GameRuntime.messageWindowOpen = true;
    // With the message window open, 0x20 still moves the event but starts no transition.
    RunList({{130, 3, 1, 1, 0, 0x20}});
    EXPECT_EQ(event.x, 2);
    EXPECT_FALSE(GameRuntime.transitionActive); // no transition over an open message
    GameRuntime.messageWindowOpen = false;
    RunList({{130, 3, 1, 1, 0, 0x20}});
    EXPECT_TRUE(GameRuntime.screenHeld);
    EXPECT_EQ(GameRuntime.transitionKind, 2); // a fade
}

TEST_F(MapCommands, RouteWithTheWaitFlagHoldsUntilTheRouteEnds) {
    Game_Character &event = AddEvent(2);
    EventCommand route = Command({201, 2});
    MoveRoute moves;
    // The repeat flag keeps the route running, so only the test clearing routeRunning ends the
    // wait.
    moves.routeFlags = 4 | 1; // wait, repeat
    moves.commands.push_back(MoveCommand{1, {}, {}});
    route.moveRoutes.push_back(moves);
    list = {route, Command({kCount}), Command({kEndOfCommandList})};
    RunCommands(3);
    EXPECT_TRUE(event.routeRunning);
    EXPECT_EQ(interpreter.waitRouteCharacter, 2);
    EXPECT_EQ(Counter, 0);
    event.routeRunning = false;
    Frame(interpreter);
    EXPECT_EQ(interpreter.waitRouteCharacter, kNoRouteWait);
    EXPECT_EQ(Counter, 1);

    // The interpreter restarts on the new list; Counter still holds 1 from above, so 2 shows the
    // missing event was skipped.
    RunList({{201, 42}, {kCount}});
    EXPECT_EQ(Counter, 2); // no such event: nothing happens
}

TEST_F(MapCommands, WaitForAllRoutesAndMovingDuringEvents) {
    player->followers[2].routeRunning = true;
    // Follower 2's running route holds the wait, so for two frames the moving-during-events
    // command is not reached.
    RunList({{202}, {230}}, 2);
    EXPECT_TRUE(interpreter.waitAllMoveRoutes);
    EXPECT_EQ(GlobalSystemState.movingDuringEvents, 0);
    player->followers[2].routeRunning = false;
    Frame(interpreter);
    EXPECT_FALSE(interpreter.waitAllMoveRoutes);
    EXPECT_EQ(GlobalSystemState.movingDuringEvents, 1);

    // Aborting the wait stops every command route.
    Game_Character &event = AddEvent(4);
    event.routeRunning = true;
    player->routeRunning = true;
    player->followers[4].routeRunning = true;
    // StopAllCommandRoutes reaches map events, the hero and the followers alike.
    StopAllCommandRoutes();
    EXPECT_FALSE(event.routeRunning);
    EXPECT_FALSE(player->routeRunning);
    EXPECT_FALSE(player->followers[4].routeRunning);
    RunList({{231}});
    EXPECT_EQ(GlobalSystemState.movingDuringEvents, 0);
}

// ---- Party.

EventCommand PartyCommand(int32_t mode, int32_t member, std::string name = {}) {
    // Arguments are command 270, the mode, the member number and 0; the name travels as the
    // command's string.
    EventCommand command = Command({270, mode, member, 0});
    command.strings.push_back(std::move(name));
    return command;
}

TEST_F(MapCommands, PartyInsertRemoveAndCloseGaps) {
    SetParty({"Hero", "A", "B", "C", "D", "E"});
    // Mode 1 inserts at member 1 and shifts the rest down, dropping the sixth name "E".
    list = {PartyCommand(1, 1, "New"), Command({kEndOfCommandList})};
    RunCommands(1);
    EXPECT_EQ(PartyNames(), (std::array<std::string, 6>{"New", "Hero", "A", "B", "C", "D"}));
    // Mode 0 empties member 3 without moving the others; mode 4 with option 0 then moves the empty
    // slot to the end.
    list = {PartyCommand(0, 3), Command({kEndOfCommandList})};
    RunCommands(1);
    EXPECT_EQ(PartyNames(), (std::array<std::string, 6>{"New", "Hero", "", "B", "C", "D"}));
    list = {PartyCommand(4, 0), Command({kEndOfCommandList})};
    RunCommands(1);
    EXPECT_EQ(PartyNames(), (std::array<std::string, 6>{"New", "Hero", "B", "C", "D", ""}));
    // Mode 3 empties the member named "C" and leaves the gap; mode 2 sets member 6 to "Z".
    list = {PartyCommand(3, 0, "C"), PartyCommand(2, 6, "Z"), Command({kEndOfCommandList})};
    RunCommands(1);
    EXPECT_EQ(PartyNames(), (std::array<std::string, 6>{"New", "Hero", "B", "", "D", "Z"}));
}

TEST_F(MapCommands, PartyNamesLoseTheirDoubledBackslashes) {
    // The variable holds two backslashes; mode 2 with bit 8 takes the name from the string
    // variable in argument 3 and turns the pair into one.
    GlobalVariables.SetString(kStr + 1, nullptr, "Chara\\\\Walk.png");
    list = {PartyCommand(2, 1, std::string("Chara\x01\x02\x01") + "Hero.png"),
            Command({270, 2 | (1 << 8), 2, kStr + 1}), Command({kEndOfCommandList})};
    RunCommands(1);
    EXPECT_EQ(player->graphicName, "Chara\\Hero.png");
    EXPECT_EQ(player->followers[0].graphicName, "Chara\\Walk.png");
}

TEST_F(MapCommands, PartyMemberOutsideOneToSixShowsAnErrorAndChangesNothing) {
    SetParty({"Hero", "A", "", "", "", ""});
    list = {PartyCommand(2, 0, "X"), PartyCommand(1, 7, "X"), Command({kEndOfCommandList})};
    RunCommands(1);
    EXPECT_EQ(PartyNames(), (std::array<std::string, 6>{"Hero", "A", "", "", "", ""}));
    ASSERT_EQ(recorder.ErrorBoxes().size(), 2u);
    EXPECT_EQ(recorder.ErrorBoxes()[0].line1, "キャラ操作エラー：「0」人目以下の値が指定されました");
    EXPECT_EQ(recorder.ErrorBoxes()[0].line2, "この指定は「1」人目以上でなければなりません");
    EXPECT_EQ(recorder.ErrorBoxes()[1].line1, "キャラ操作エラー：「7」人目以上の値が指定されました");
    EXPECT_EQ(recorder.ErrorBoxes()[1].line2, "この指定は「6」人目以下でなければなりません");
}

TEST_F(MapCommands, PartyOptionsRememberRestoreHideAndGather) {
    SetParty({"Hero", "A", "B", "", "", ""});
    // Argument 1 is mode 4 with the option in bits 4 and up; option 8 with nothing remembered
    // empties all six names.
    list = {PartyCommand(4 | (8 << 4), 0), Command({kEndOfCommandList})};
    RunCommands(1);
    EXPECT_EQ(PartyNames(), (std::array<std::string, 6>{})); // nothing remembered: all cleared

    SetParty({"Hero", "A", "B", "", "", ""});
    GlobalSystemState.heroShadow = 3;
    player->x = 8;
    player->y = 10;
    // This batch leaves six remembered names, empties the party, sets opacity 0, gathers follower
    // 2 at the hero's 8, 10, copies heroShadow 3 into follower 0, and sets moveTogether with
    // followers hidden.
    list = {PartyCommand(4 | (7 << 4), 0), PartyCommand(4 | (1 << 4), 0), PartyCommand(4 | (5 << 4), 0),
            PartyCommand(4 | (2 << 4), 0), PartyCommand(4 | (3 << 4), 0), PartyCommand(4 | (10 << 4), 0),
            Command({kEndOfCommandList})};
    RunCommands(1);
    EXPECT_EQ(GlobalSystemState.partyGraphics.size(), 6u);
    EXPECT_EQ(PartyNames(), (std::array<std::string, 6>{}));
    EXPECT_EQ(player->opacity, 0);
    EXPECT_EQ(player->followers[4].opacity, 0);
    EXPECT_EQ(player->followers[2].x, 8);
    EXPECT_EQ(player->followers[2].y, 10);
    EXPECT_EQ(player->followers[0].rangeBytes[0], 3);
    EXPECT_TRUE(player->moveTogether);
    EXPECT_EQ(GlobalSystemState.followersShown, 0);

    // This batch brings the remembered names back and undoes the opacity, moveTogether and the
    // hidden followers.
    list = {PartyCommand(4 | (8 << 4), 0), PartyCommand(4 | (6 << 4), 0), PartyCommand(4 | (4 << 4), 0),
            PartyCommand(4 | (9 << 4), 0), Command({kEndOfCommandList})};
    RunCommands(1);
    EXPECT_EQ(PartyNames(), (std::array<std::string, 6>{"Hero", "A", "B", "", "", ""}));
    EXPECT_EQ(player->opacity, 255);
    EXPECT_FALSE(player->moveTogether);
    EXPECT_EQ(GlobalSystemState.followersShown, 1);
}

// ---- Picture effects on characters, the map view and the characters' mask use.

constexpr int32_t kEffect = 290;

// Command 290 on target 1 (a character) with effect e.
std::vector<int32_t> CharacterEffectLine(int32_t e, int32_t frames, int32_t character, std::vector<int32_t> values) {
    // Argument 1 packs target 1 in the low 4 bits and the effect above them; the values follow
    // argument 4, which is always 0.
    std::vector<int32_t> line{kEffect, 1 | e << 4, frames, character, 0};
    line.insert(line.end(), values.begin(), values.end());
    return line;
}

TEST_F(MapCommands, CharacterEffectsStoreTheirClampedValuesOnTheHero) {
    Game_Player &hero = *player;
    // A running opacity change: target 100 from 0, 5 of 10 frames left (now at 50).
    hero.opacityTarget = 100;
    hero.opacityStart = 0;
    hero.opacityTweenFrames = 10;
    hero.opacityTweenLeft = 5;
    // Every line uses character -2, the hero; two direction lines run so the ignored 5 leaves the
    // 7 in place.
    RunList({CharacterEffectLine(0, 20, -2, {150, -200, 0}), CharacterEffectLine(1, 0, -2, {4, 2, 3}),
             CharacterEffectLine(3, 12, -2, {100, 150, 50}), CharacterEffectLine(4, 8, -2, {-80}),
             CharacterEffectLine(5, 0, -2, {3}), CharacterEffectLine(6, 0, -2, {12}),
             CharacterEffectLine(8, 0, -2, {2}), CharacterEffectLine(9, 0, -2, {5}), CharacterEffectLine(9, 0, -2, {7}),
             CharacterEffectLine(10, 0, -2, {9}), CharacterEffectLine(11, 0, -2, {-1}),
             CharacterEffectLine(12, 0, -2, {1}), CharacterEffectLine(13, 0, -2, {1}),
             CharacterEffectLine(14, 0, -2, {1}), CharacterEffectLine(15, 0, -2, {9}),
             CharacterEffectLine(16, 0, -2, {-1}), CharacterEffectLine(17, 0, -2, {4}),
             CharacterEffectLine(18, 0, -2, {5}), CharacterEffectLine(40, 0, -2, {1})});
    EXPECT_EQ(hero.flashColour, 200 * 65536 + 0 * 256 + 100);
    EXPECT_EQ(hero.flashFrames, 20);
    EXPECT_EQ(hero.flashLeft, 20);
    EXPECT_EQ(hero.shakeAmpX, 4);
    EXPECT_EQ(hero.shakeAmpY, 2);
    EXPECT_EQ(hero.shakeCount, 3);
    EXPECT_EQ(hero.shakePeriod, 1) << "a period of 0 frames counts as 1";
    EXPECT_EQ(hero.shakePhase, 2);
    EXPECT_EQ(hero.blinkStrength, 200 * 65536 + 200 * 256 + 150);
    EXPECT_EQ(hero.blinkPeriod, 12);
    EXPECT_EQ(hero.blinkMode, 1);
    // The new tween starts at 50 and keeps its target -80 as given, over the 8 frames of its line.
    EXPECT_EQ(hero.opacityStart, 50);
    EXPECT_EQ(hero.opacityTarget, -80);
    EXPECT_EQ(hero.opacityTweenLeft, 8);
    EXPECT_EQ(hero.opacityTweenFrames, 8);
    EXPECT_EQ(hero.fixedFrame, 3);
    EXPECT_EQ(hero.heightOffset, 12);
    EXPECT_EQ(hero.animationMode, 1);
    EXPECT_EQ(hero.direction, 7) << "5 is no direction and is ignored";
    EXPECT_TRUE(hero.stepAnimation);
    EXPECT_FALSE(hero.walkAnimation);
    EXPECT_TRUE(hero.directionFixed);
    EXPECT_TRUE(hero.passThrough);
    EXPECT_TRUE(hero.alwaysOnTop);
    EXPECT_EQ(hero.moveSpeed, 6);
    EXPECT_EQ(hero.moveFrequency, 0);
    EXPECT_EQ(hero.animSpeed, 4);
    EXPECT_EQ(hero.stepSize, 2);

    // Effect 2 with zero values turns blinking off and sets each strength byte to 100; effect 18
    // with 0 gives a step size of 1.
    RunList({CharacterEffectLine(2, 6, -2, {0, 0, 0}), CharacterEffectLine(18, 0, -2, {0})});
    EXPECT_EQ(hero.blinkMode, 0);
    EXPECT_EQ(hero.blinkStrength, 100 * 65536 + 100 * 256 + 100);
    EXPECT_EQ(hero.stepSize, 1);
}

TEST_F(MapCommands, CharacterEffectNamesEventsFollowersAndTheExecutingEvent) {
    Game_Character &three = AddEvent(3);
    Game_Character &five = AddEvent(5);
    Game_Character &follower = player->followers[0];
    follower.graphicName = "A";
    // Lines run in order, so the last line's target 3, read from the variable, overwrites the 7
    // the first line wrote; 99 names nothing, and no line names -2, so the hero stays at 0.
    list = List({CharacterEffectLine(6, 0, 3, {7}), CharacterEffectLine(6, 0, -1, {9}),
                 CharacterEffectLine(6, 0, -3, {11}), CharacterEffectLine(6, 0, 99, {13}),
                 CharacterEffectLine(6, 0, kVar, {15})});
    GlobalVariables.SetNumber(kVar, 3);
    // The executing event is 5, so -1 names event 5; -3 names the first follower.
    RunCommands(1, 5);
    EXPECT_EQ(five.heightOffset, 9) << "-1 names the executing event";
    EXPECT_EQ(follower.heightOffset, 11);
    EXPECT_EQ(three.heightOffset, 15) << "the number may come from a variable";
    EXPECT_EQ(player->heightOffset, 0);
}

TEST_F(MapCommands, ShakeEffectMovesTheCharacterOnScreenPlusMinusPlus) {
    Game_Character &event = AddEvent(1);
    event.SetPosition(4, 4, false);
    const int32_t restX = event.GetScreenX(false);
    const int32_t restY = event.GetScreenY(false);
    // Amplitude 6, 2, three swings of period 2.
    RunList({CharacterEffectLine(1, 2, 1, {6, 2, 3})});
    std::vector<int32_t> xs;
    for (int i = 0; i < 14; ++i) {
        event.UpdateMovement();
        xs.push_back(event.GetScreenX(false) - restX);
        if (i == 2) {
            EXPECT_EQ(event.GetScreenY(false) - restY, 2);
        }
    }
    // Each update moves half the amplitude, 3 pixels, so period 2 takes two updates from rest to a
    // peak; the third swing stops at its peak of 6, the next update puts the character at rest,
    // and Y reaches its amplitude 2 at the third update.
    EXPECT_EQ(xs, (std::vector<int32_t>{0, 3, 6, 3, 0, -3, -6, -3, 0, 3, 6, 0, 0, 0}))
        << "three swings +, -, + and then at rest";
}

TEST_F(MapCommands, GraphicEffectsSetTheNameOrAnOverlayOfTheCharacter) {
    Game_Character &event = AddEvent(2);
    EventCommand graphic = Command(CharacterEffectLine(50, 0, 2, {}));
    graphic.strings.push_back("Chara/new.png");
    EventCommand overlay = Command(CharacterEffectLine(51, 0, -2, {2}));
    overlay.strings.push_back("Chara/hat.png");
    list = {graphic, overlay, Command({kEndOfCommandList})};
    RunCommands(1);
    EXPECT_EQ(event.graphicName, "Chara/new.png");
    // Overlay slot 2 is stored at index 1, so slots count from 1 and the list holds two names.
    EXPECT_EQ(player->overlayNames, (std::vector<std::string>{"", "Chara/hat.png"}));
    EXPECT_EQ(player->overlaysChanged, 1);
}

TEST_F(MapCommands, MapViewEffectStartsAZoomThatRunsOverItsFrames) {
    // Operand 3 above 0 takes the zoom of operand 7; otherwise the zoom is 1.
    RunList({{kEffect, 2, 4, 1, 0, 160, 120, 200}});
    // Operand 3 is 1, so the zoom 200 of operand 7 is used, and the pan start jumps to the new
    // point.
    EXPECT_EQ(GameMap.zoomTarget, 200);
    EXPECT_EQ(GameMap.panTargetX, 160);
    EXPECT_EQ(GameMap.panStartX, 160) << "an unzoomed view jumps to the new pan point";
    std::vector<int32_t> zooms;
    for (int i = 0; i < 5; ++i) {
        GameMap.Update();
        zooms.push_back(GameMap.zoom);
    }
    // Over 4 frames the zoom moves from 100 to 200 in steps of 25, then holds.
    EXPECT_EQ(zooms, (std::vector<int32_t>{125, 150, 175, 200, 200}));
    // With 0 frames and operand 3 at 0, the next update sets the zoom to 1 and the pan to 10 at
    // once.
    RunList({{kEffect, 2, 0, 0, 0, 10, 20, 300}});
    GameMap.Update();
    EXPECT_EQ(GameMap.zoom, 1);
    EXPECT_EQ(GameMap.panX, 10);
    RunList({{kEffect, 2 | 1 << 4, 0, 1, 0, 10, 20, 300}});
    EXPECT_EQ(GameMap.zoomTarget, 1) << "only effect 0 exists for the map view";
}

TEST_F(MapCommands, ScreenMaskEffectsSetTheMaskUseOfTheCharactersInTheRange) {
    Game_Character &own = AddEvent(7);
    Game_Character &zero = AddEvent(0);
    Game_Character &two = AddEvent(2);
    Game_Character &three = AddEvent(3);
    // Effect 7 over 2..-4 (operands in either order): followers 1 and 2, the
    // hero, the executing event 7, events 0 to 2.
    list = List({{kEffect, 3 | 7 << 4, 0, 2, -4}});
    // The expectations read -4 as follower 2, -3 as follower 1, -2 as the hero and -1 as the
    // executing event 7.
    RunCommands(1, 7);
    EXPECT_TRUE(player->followers[0].useScreenMask);
    EXPECT_TRUE(player->followers[1].useScreenMask);
    EXPECT_FALSE(player->followers[2].useScreenMask);
    EXPECT_TRUE(player->useScreenMask);
    EXPECT_TRUE(own.useScreenMask);
    EXPECT_TRUE(zero.useScreenMask);
    EXPECT_TRUE(two.useScreenMask);
    EXPECT_FALSE(three.useScreenMask);
    // Effect 8 over 2..3 clears events 2 and 3 only; -1 without a map event names none.
    RunList({{kEffect, 3 | 8 << 4, 0, 3, 2}, {kEffect, 3 | 8 << 4, 0, -1, -1}});
    // The second line runs with no executing event, so its -1 names nothing and events 0 and 7
    // keep their mask use.
    EXPECT_FALSE(two.useScreenMask);
    EXPECT_FALSE(three.useScreenMask);
    EXPECT_TRUE(zero.useScreenMask);
    EXPECT_TRUE(own.useScreenMask);
}

} // namespace
