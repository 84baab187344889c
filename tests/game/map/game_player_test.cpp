/*
 * Drives Game_Player through scripted frames and direct calls to check its followers, event
 * triggers, input handling, follower trail, camera scrolling and save form. PlayerTest installs
 * the interpreter, map and player services, registers its player as the hero and swaps in a
 * ten-entry number block 0; when destroyed it restores the block and scene index and reinstalls
 * the neutral services. ScriptedInput registers itself as the hero's input for its lifetime. Each
 * Frame call advances it by one queued frame, then updates the map, the hero and the main
 * interpreter in that order, while finer tests call Next, Update or the movement methods
 * themselves.
 */
#include "game/map/game_player.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "character_fixture.h"
#include "game/data/variable_context.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/interpreter_services.h"
#include "game/map/game_event.h"
#include "game/scene/player_services.h"
#include "game/shell/game_runtime.h"
#include "support/neutral_services.h"
#include "support/save_field_tables.h"

namespace {

// Input played back one frame at a time.
class ScriptedInput : public HeroInput {
public:
    // Registers itself as the hero's input on construction and clears that slot on destruction, so
    // the hero reads this object only while it lives.
    ScriptedInput() { SetHeroInput(this); }
    ~ScriptedInput() override { SetHeroInput(nullptr); }
    struct Frame {
        int32_t direction = 0;
        bool decide = false;
    };
    // Both the eight- and four-direction queries return the same queued value, so a diagonal such
    // as 9 reaches the hero unchanged whichever one it asks.
    int32_t Direction8() override { return current.direction; }
    int32_t Direction4() override { return current.direction; }
    bool DecidePressed() override { return current.decide; }
    // Only the direction equal to `disabled` reports as off; with the default 0, directions 1 to 9
    // are all on.
    bool DirectionEnabled(int32_t d) override { return d != disabled; }
    bool DecideEnabled() override { return true; }
    // Takes the next queued frame, or a default frame (no direction, no decide) once the queue is
    // empty, so a test that runs more frames than it queued sees the hero idle.
    void Next() {
        current = frames.empty() ? Frame{} : frames.front();
        if (!frames.empty()) {
            frames.pop_front();
        }
    }
    std::deque<Frame> frames;
    Frame current;
    int32_t disabled = 0;
};

// Builds a one-page event whose command list holds only the end marker, so a started event
// finishes on its first Run; the tests pass trigger 0 for their decide-key events and 3 for their
// hero-touch events.
EventPage PageWith(const std::string &graphic, uint8_t trigger, uint8_t direction = 2) {
    EventPage page;
    page.graphicName = graphic;
    page.conditions.trigger = trigger;
    page.direction = direction;
    EventCommand end;
    end.arguments = {kEndOfCommandList};
    page.commands = {end};
    page.moveRoute.characterFlags = kCharacterWalkAnimation;
    return page;
}

class PlayerTest : public CharacterTest {
protected:
    // Members are initialised before this body runs, so savedScene already holds the scene index
    // from before it is set to 1 here.
    PlayerTest() {
        InstallEventInterpreter();
        InstallMapServices();
        InstallPlayerServices();
        SceneIndex = 1;
        // Number block 0 is copied aside and replaced by ten zeros; the destructor puts the copy
        // back.
        savedBlock = GlobalVariables.numberBlocks[0];
        GlobalVariables.numberBlocks[0].assign(10, 0);
        SetPlayer(&player);
        GlobalSystemState.followersShown = 1;
    }
    // Unregisters the player, restores the block and scene, clears the main interpreter's state
    // and reinstalls the neutral services.
    ~PlayerTest() override {
        SetPlayer(nullptr);
        GlobalVariables.numberBlocks[0] = savedBlock;
        GlobalSystemState.mainInterpreter->Clear();
        InstallNeutralGameServices();
        InstallNeutralInterpreterServices();
        SceneIndex = savedScene;
    }

    // Adds the event to both the map definition and the live event list, then returns the live
    // event; the reference points at the heap object, so it stays valid when later calls grow
    // GameMap.events.
    Game_Event &AddGameEvent(int32_t id, int32_t tileX, int32_t tileY, const EventPage &page) {
        MapEventDef definition;
        definition.id = id;
        definition.x = tileX;
        definition.y = tileY;
        definition.pages = {page};
        GameMap.definition.events.push_back(definition);
        GameMap.events.push_back(MakeGameEvent(1, &definition));
        return *AsGameEvent(GameMap.events.back().get());
    }

    // One frame in the shell's order: map, hero, main interpreter.
    void Frame() {
        // Update(true, false) is the call the tests use to have the hero act on the current input,
        // and Update(false, true) the one WalkTo repeats to carry a step in progress.
        input.Next();
        GameMap.Update();
        player.Update(false, true);
        player.Update(true, false);
        GlobalSystemState.mainInterpreter->Run();
    }

    // Walks the hero one step by hand and lets it arrive.
    void WalkTo(int32_t direction) {
        // Fails the test at once if the step is refused; otherwise updates until IsMoving turns
        // false.
        ASSERT_TRUE(player.MoveInDirection(direction, true));
        while (player.IsMoving()) {
            player.Update(false, true);
        }
    }

    // Declared before input, so input is built after the player and destroyed before it.
    Game_Player player;
    ScriptedInput input;
    std::vector<int32_t> savedBlock;
    const int32_t savedScene = SceneIndex;
};

TEST_F(PlayerTest, NewHeroHasFivePassThroughFollowers) {
    EXPECT_TRUE(player.isHero);
    EXPECT_TRUE(player.slideAlways);
    for (size_t i = 0; i < kFollowerCount; ++i) {
        EXPECT_TRUE(player.followers[i].isFollower);
        EXPECT_TRUE(player.followers[i].passThrough);
        // Follower i gets id -3 - i: -3 for the first, -7 for the fifth.
        EXPECT_EQ(player.followers[i].id, -3 - static_cast<int32_t>(i));
    }
    EXPECT_EQ(HeroCharacter, &player);
    EXPECT_EQ(FollowerCharacters[4], &player.followers[4]);
}

TEST_F(PlayerTest, ScriptedInputWalksToADecideKeyEventThatTurnsRunsAndTurnsBack) {
    // The guard faces 4 on a decide-key page; the hero starts below it with the camera centred on
    // the hero.
    Game_Event &guard = AddGameEvent(4, 5, 5, PageWith("guard.png", 0, 4));
    player.SetPosition(10, 14, true);
    CenterCameraOn(10, 14);
    // Forty frames of direction 8 leave room for the walk to end against the guard before the
    // input runs out.
    for (int i = 0; i < 40; ++i) {
        input.frames.push_back({8, false});
    }
    for (int i = 0; i < 40; ++i) {
        Frame();
    }
    EXPECT_EQ(player.x, 10);
    EXPECT_EQ(player.y, 11) << "stopped by the guard, who has a graphic";
    EXPECT_EQ(player.direction, 8);
    EXPECT_FALSE(guard.startRequested) << "walking into it does not start a decide-key event";
    // One frame with decide held and no direction; calling Update(true, false) alone runs the
    // check without another map update.
    input.frames.push_back({0, true});
    input.Next();
    player.Update(true, false);
    ASSERT_TRUE(guard.startRequested);
    EventInterpreter &main = *GlobalSystemState.mainInterpreter;
    // Picking the event is what turns the guard toward the hero; Run then plays the one-command
    // list, after which the guard returns to its page direction 4.
    main.PickNextEvent();
    EXPECT_EQ(main.mapEventId, 4);
    EXPECT_EQ(guard.direction, 2) << "turned toward the hero below";
    main.Run();
    EXPECT_EQ(main.commands, nullptr);
    EXPECT_EQ(guard.direction, 4) << "faces as before once its list ended";
}

TEST_F(PlayerTest, HeroTouchEventsStartByBumpingOrStanding) {
    // The door graphic makes the event block its own cell.
    Game_Event &touch = AddGameEvent(1, 5, 3, PageWith("door.png", 3));
    player.SetPosition(10, 7, true);
    // Stepping into the blocked cell runs the touch test for that cell.
    EXPECT_FALSE(player.Step(8, true));
    EXPECT_TRUE(touch.startRequested);
    touch.startRequested = false;
    // An open step does not run it (data version above 325).
    Game_Event &far = AddGameEvent(2, 12, 3, PageWith("far.png", 3));
    // The step to the left is open, so neither touch event is requested.
    EXPECT_TRUE(player.Step(4, true));
    EXPECT_FALSE(touch.startRequested);
    EXPECT_FALSE(far.startRequested);
    // A walkable hero-touch event starts when the hero arrives on it.
    Game_Event &mat = AddGameEvent(3, 2, 4, PageWith("", 3));
    player.SetPosition(5, 8, true);
    ASSERT_TRUE(player.MoveLeft(true));
    // Twenty updates give the step time to finish; the request comes on arrival, not when the move
    // starts.
    for (int i = 0; i < 20; ++i) {
        player.Update(false, true);
    }
    EXPECT_TRUE(mat.startRequested);
}

TEST_F(PlayerTest, ADiagonalKeyWithTheVerticalDisabledMovesSideways) {
    player.SetPosition(10, 10, true);
    input.frames.push_back({9, false});
    // With up disabled, the up-right key keeps only its horizontal part: x goes from 10 to 11 and
    // y stays 10.
    input.disabled = 8;
    input.Next();
    player.Update(true, false);
    EXPECT_EQ(player.x, 11);
    EXPECT_EQ(player.y, 10);
    input.disabled = 0;
    player.SetPosition(10, 10, true);
    // Sets the frame directly instead of through Next; with nothing disabled the same key moves
    // both ways, to (11, 9).
    input.current = {9, false};
    player.Update(true, false);
    EXPECT_EQ(player.x, 11);
    EXPECT_EQ(player.y, 9);
}

TEST_F(PlayerTest, DecideReachesAcrossACounter) {
    // Layer 1 at cell (3, 5) holds base tile 2, whose flags sit at 32 + 2 = 34.
    GameMap.tileFlags[34] = 0x80;
    GameMap.definition.layers[1][3][5] = 2; // a counter in half-tile columns 6-7
    const struct {
        int32_t eventX;
        bool starts;
    } cases[] = {{5, true}, {6, true}, {7, true}, {8, true}, {9, true}, {10, false}};
    for (const auto &c : cases) {
        // Each case clears both lists so the single new event is the only one the check can find.
        GameMap.events.clear();
        GameMap.definition.events.clear();
        MapEventDef definition;
        definition.id = 1;
        definition.pages = {PageWith("clerk.png", 0)};
        GameMap.definition.events.push_back(definition);
        GameMap.events.push_back(MakeGameEvent(1, &definition));
        Game_Event &event = *AsGameEvent(GameMap.events.back().get());
        event.SetPosition(c.eventX, 10, true);
        player.SetPosition(5, 10, true);
        player.direction = 6;
        player.CheckTriggersInFront({true, false, false, false, false});
        EXPECT_EQ(event.startRequested, c.starts) << c.eventX;
    }
}

TEST_F(PlayerTest, FollowersRepeatTheTrailBySpacing) {
    // With spacing 2, follower i sits 2 × (i + 1) steps back on the trail: after eight steps to x
    // 18 that is 16, 14, 12 and 10, and the fifth, ten steps back, reads an entry from before the
    // walk, still 10.
    GlobalSystemState.followerSpacing = 2;
    player.SetPosition(10, 10, true);
    // Gathering fills the trail to 100 entries, a size each later step keeps.
    player.GatherFollowers();
    EXPECT_EQ(player.stepHistory.size(), 100u);
    for (int step = 0; step < 8; ++step) {
        WalkTo(6);
    }
    EXPECT_EQ(player.x, 18);
    EXPECT_EQ(player.stepHistory.size(), 100u) << "a step adds one entry and removes one";
    const int32_t expected[kFollowerCount] = {16, 14, 12, 10, 10};
    for (size_t i = 0; i < kFollowerCount; ++i) {
        EXPECT_EQ(player.followers[i].x, expected[i]) << "follower " << i + 1;
    }
    // Hidden followers do not step.
    GlobalSystemState.followersShown = 0;
    WalkTo(6);
    // The hero moves on to x 19 while the first follower stays at 16.
    EXPECT_EQ(player.followers[0].x, 16);
    // Together: every follower copies the latest step at once.
    GlobalSystemState.followersShown = 1;
    player.moveTogether = true;
    WalkTo(2);
    for (size_t i = 0; i < kFollowerCount; ++i) {
        EXPECT_EQ(player.followers[i].y, 11) << "follower " << i + 1;
    }
}

TEST_F(PlayerTest, WalkingOffALoopingMapWrapsTheHeroAndTheCameraTogether) {
    // The map loops horizontally, so two steps right from x 38 cross the edge and wrap to 0.
    GameMap.loopX = true;
    player.SetPosition(38, 10, true);
    CenterCameraOn(38, 10);
    // The hero's position relative to the scroll, which the wrap must keep.
    const int32_t onScreen = player.drawX - GameMap.scrollX;
    WalkTo(6);
    WalkTo(6);
    EXPECT_EQ(player.x, 0);
    EXPECT_EQ(player.drawX, 0);
    EXPECT_EQ(player.drawX - GameMap.scrollX, onScreen) << "the screen does not jump";
    // The expected value reads as 1216 plus two steps of 64, less 20 × 32 × 4 for the map width in
    // scroll units.
    EXPECT_EQ(GameMap.scrollX, 1216 + 2 * 64 - 20 * 32 * 4) << "moved back by the map's width";
}

TEST_F(PlayerTest, PixelMovesOfTheHeroCarryTheCamera) {
    MakeOpenMap(40, 30);
    player.SetPosition(40, 30, true);
    CenterCameraOn(40, 30);
    const int32_t startX = GameMap.scrollX;
    // A 12-pixel move shifts the scroll by 48, four scroll units per pixel.
    player.MoveByPixels(12, 0);
    EXPECT_EQ(GameMap.scrollX, startX + 48);
    // With the camera locked the hero still moves, but the scroll keeps its value.
    GlobalSystemState.cameraLocked = 1;
    player.MoveByPixels(12, 0);
    EXPECT_EQ(GameMap.scrollX, startX + 48) << "a locked camera stays";
}

TEST_F(PlayerTest, CenterCameraOnClampsOnMapsThatDoNotLoop) {
    CenterCameraOn(20, 14);
    EXPECT_EQ(GameMap.scrollX, 0) << "the map is as wide as the screen";
    MakeOpenMap(40, 30);
    CenterCameraOn(40, 30);
    // Centring on (40, 30) is not clamped here: 82 × 32 − 2 × 640 = 1344 on x and 62 × 32 − 2 ×
    // 480 = 1024 on y.
    EXPECT_EQ(GameMap.scrollX, (82 * 32 - 2 * 640));
    EXPECT_EQ(GameMap.scrollY, (62 * 32 - 2 * 480));
    CenterCameraOn(79, 59);
    // Near the far corner the scroll stops at (40 × 32 − 640) × 4 = 2560.
    EXPECT_EQ(GameMap.scrollX, (40 * 32 - 640) * 4);
    GameMap.loopX = true;
    // With looping on, centring on (0, 0) keeps the negative 64 − 1280 = −1216 instead of clamping
    // to 0.
    CenterCameraOn(0, 0);
    EXPECT_EQ(GameMap.scrollX, 2 * 32 - 2 * 640);
}

TEST_F(PlayerTest, HeroBlockRoundTripsAndRefusesTruncation) {
    player.SetPosition(7, 9, true);
    player.GatherFollowers();
    player.followers[2].x = 3;
    player.moveTogether = true;
    // Short hand-set histories so the round trip checks exact vector contents.
    player.stepHistory = {6, 2, 0};
    player.pixelHistoryX = {1, 2};
    player.pixelHistoryY = {3, 4};
    SaveCursor cursor;
    ASSERT_TRUE(player.WriteSave(cursor));
    cursor.position = 0;
    Game_Player read;
    ASSERT_TRUE(read.ReadSave(cursor));
    // The reader consumes exactly the bytes the writer produced.
    EXPECT_EQ(cursor.position, cursor.buffer.size());
    EXPECT_EQ(read.x, 7);
    EXPECT_EQ(read.followers[2].x, 3);
    // -5 = -3 - 2, the id follower 2 has in a new player.
    EXPECT_EQ(read.followers[2].id, -5);
    EXPECT_TRUE(read.moveTogether);
    EXPECT_EQ(read.stepHistory, player.stepHistory);
    EXPECT_EQ(read.pixelHistoryX, player.pixelHistoryX);
    EXPECT_EQ(read.pixelHistoryY, player.pixelHistoryY);
    // Every seventh prefix length from 0 up, each shorter than the full stream, must make ReadSave
    // fail and raise the cursor's overflow flag.
    for (size_t length = 0; length < cursor.buffer.size(); length += 7) {
        SaveCursor cut;
        cut.buffer.assign(cursor.buffer.begin(), cursor.buffer.begin() + static_cast<std::ptrdiff_t>(length));
        Game_Player partial;
        EXPECT_FALSE(partial.ReadSave(cut)) << length;
        EXPECT_TRUE(cut.overflow) << length;
    }
}

// The hero block: the hero's record, each follower's, and the trail.
TEST_F(PlayerTest, EveryFieldOfTheHeroBlockSurvivesItsSaveForm) {
    // The per-character field table is reused for the hero record and for each follower.
    const SaveFieldTable<Game_Character> characterFields = CharacterSaveFields();
    SaveFieldTable<Game_Player> table;
    table.Add(
        "hero", [&](Game_Player &p, int32_t &seed) { characterFields.FillAll(p, seed); },
        [&](const Game_Player &a, const Game_Player &b) { return characterFields.Differences(a, b).empty(); });
    for (size_t i = 0; i < kFollowerCount; ++i) {
        // The lambdas capture i by value so each row fills and compares its own follower rather
        // than whatever index the loop ended on.
        table.Add(
            "follower", [&, i](Game_Player &p, int32_t &seed) { characterFields.FillAll(p.followers[i], seed); },
            [&, i](const Game_Player &a, const Game_Player &b) {
                return characterFields.Differences(a.followers[i], b.followers[i]).empty();
            });
    }
    // The remaining rows cover moveTogether and the stepped flag and trail vectors.
    table.Add("moveTogether", &Game_Player::moveTogether).Add("stepped", &Game_Character::stepped);
    table.Add("stepHistory", &Game_Character::stepHistory);
    table.Add("pixelHistoryX", &Game_Character::pixelHistoryX).Add("pixelHistoryY", &Game_Character::pixelHistoryY);

    Game_Player filled;
    int32_t seed = 1000;
    // FillAll gives each field a value driven by the running seed.
    table.FillAll(filled, seed);
    const Game_Player fresh;
    // Unchanged lists the fields still equal to a fresh player's; empty lists show the fill
    // reached every field, so the round trip below compares nothing left at its default.
    EXPECT_EQ(characterFields.Unchanged(filled, fresh), std::vector<std::string>{});
    EXPECT_EQ(characterFields.Unchanged(filled.followers[4], fresh.followers[4]), std::vector<std::string>{});
    EXPECT_EQ(table.Unchanged(filled, fresh), std::vector<std::string>{});
    SaveCursor cursor;
    ASSERT_TRUE(filled.WriteSave(cursor));
    cursor.position = 0;
    Game_Player read;
    ASSERT_TRUE(read.ReadSave(cursor));
    EXPECT_EQ(cursor.position, cursor.buffer.size());
    // Differences lists the fields that came back with another value; the hero, each follower and
    // the table must all give none.
    EXPECT_EQ(characterFields.Differences(filled, read), std::vector<std::string>{});
    for (size_t i = 0; i < kFollowerCount; ++i) {
        EXPECT_EQ(characterFields.Differences(filled.followers[i], read.followers[i]), std::vector<std::string>{})
            << "follower " << i;
    }
    EXPECT_EQ(table.Differences(filled, read), std::vector<std::string>{});
}

} // namespace
