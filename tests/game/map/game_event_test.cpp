/*
 * Exercises Game_Event through the shared GameMap. Each test builds page and event definitions
 * with the helpers, adds them with the fixture, then drives Refresh, Update, RequestStart,
 * movement calls or the main interpreter and checks the resulting page, graphic, flags, position
 * and start requests. Page conditions read variable 0 of number block 0, which the fixture zeroes
 * and SetVariable writes, so writing it and calling Refresh is how a test moves an event between
 * pages. The fixture installs the event interpreter, map and player services, and afterwards
 * restores the variable block, the main interpreter, the neutral services and the scene index.
 */
#include "game/map/game_event.h"

#include <gtest/gtest.h>

#include "character_fixture.h"
#include "game/data/variable_context.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/interpreter_services.h"
#include "game/scene/player_services.h"
#include "game/shell/game_runtime.h"
#include "support/neutral_services.h"

namespace {

// Page gives each page this one command as its whole list, which the decide-key test runs to its
// end in a single Run.
EventCommand EndLine() {
    EventCommand command;
    command.arguments = {kEndOfCommandList};
    return command;
}

// A page shown while variable 0 is at least `minimum` (no condition for -1).
EventPage Page(const std::string &graphic, int32_t minimum, uint8_t trigger = 0) {
    EventPage page;
    page.graphicName = graphic;
    page.conditions.trigger = trigger;
    if (minimum >= 0) {
        page.conditions.conditions[0] = 0x11; // in use, >=
        page.conditions.left[0] = 2000000;
        page.conditions.right[0] = minimum;
    }
    page.commands = {EndLine()};
    // Pages start with walk animation on; the facing test replaces these flags outright to check
    // that walkAnimation turns off.
    page.moveRoute.characterFlags = kCharacterWalkAnimation;
    return page;
}

// Sets pageCount from the vector size, so it always matches the pages passed in.
MapEventDef Definition(int32_t id, int32_t tileX, int32_t tileY, std::vector<EventPage> pages) {
    MapEventDef definition;
    definition.id = id;
    definition.x = tileX;
    definition.y = tileY;
    definition.pages = std::move(pages);
    definition.pageCount = static_cast<int32_t>(definition.pages.size());
    return definition;
}

class GameEventTest : public CharacterTest {
protected:
    // Scene 1 and a ten-entry zeroed block 0 give every test the same start: no page that needs
    // variable 0 to be at least 1 holds until SetVariable changes it.
    GameEventTest() {
        InstallEventInterpreter();
        InstallMapServices();
        InstallPlayerServices();
        SceneIndex = 1;
        savedBlock = GlobalVariables.numberBlocks[0];
        GlobalVariables.numberBlocks[0].assign(10, 0);
    }
    // Undoes the constructor and clears the main interpreter, so starts queued by one test are
    // dropped before the next.
    ~GameEventTest() override {
        GlobalVariables.numberBlocks[0] = savedBlock;
        GlobalSystemState.mainInterpreter->Clear();
        InstallNeutralGameServices();
        InstallNeutralInterpreterServices();
        SceneIndex = savedScene;
    }

    // Appends the definition to the map's list and builds the live event from it, returning the
    // event held in GameMap.events.
    Game_Event &Add(const MapEventDef &definition) {
        GameMap.definition.events.push_back(definition);
        GameMap.events.push_back(MakeGameEvent(1, &definition));
        return *AsGameEvent(GameMap.events.back().get());
    }

    void SetVariable(int32_t value) { GlobalVariables.numberBlocks[0][0] = value; }

    std::vector<int32_t> savedBlock;
    // Captured by the member initializer, which runs before the constructor body sets SceneIndex
    // to 1.
    const int32_t savedScene = SceneIndex;
};

TEST_F(GameEventTest, ShowsTheHighestPageWhoseConditionsHold) {
    Game_Event &event = Add(Definition(3, 2, 2, {Page("a.png", 1), Page("b.png", 2), Page("c.png", 3)}));
    // Tile (2, 2) lands at x 4, y 4: event positions count two units per tile.
    EXPECT_EQ(event.x, 4);
    EXPECT_EQ(event.y, 4);
    EXPECT_EQ(event.activePage, -1) << "no page holds with variable 0 at 0";
    EXPECT_EQ(event.graphicName, "");
    Game_Character walker;
    walker.id = 9;
    // Both a fresh character and the hero are expected to move freely while the event has no page.
    EXPECT_TRUE(walker.CanMove(2, 4, 6)) << "a page-less event is pass-through";
    EXPECT_TRUE(hero.CanMove(2, 4, 6));
    event.RequestStart();
    EXPECT_FALSE(event.startRequested) << "no commands without a page";

    const struct {
        int32_t variable, page;
        const char *graphic;
    } steps[] = {{1, 0, "a.png"}, {3, 2, "c.png"}, {2, 1, "b.png"}, {0, -1, ""}};
    for (const auto &step : steps) {
        SetVariable(step.variable);
        event.Refresh(false);
        EXPECT_EQ(event.activePage, step.page) << step.variable;
        EXPECT_EQ(event.graphicName, step.graphic) << step.variable;
    }
    // keepPage applies nothing new to the active page.
    SetVariable(3);
    event.Refresh(true);
    EXPECT_EQ(event.activePage, -1);
    EXPECT_EQ(event.graphicName, "c.png") << "the graphic of the chosen page is applied";
}

TEST_F(GameEventTest, StartFlagsPlaceTheEventHalfATileUpOrLeft) {
    EventPage page = Page("a.png", -1);
    page.moveRoute.characterFlags |= kCharacterHalfTileUp | kCharacterHalfTileLeft;
    Game_Event &event = Add(Definition(1, 3, 5, {page}));
    // Tile (3, 5) would be x 6, y 10; the half-tile flags pull each back by one unit, and drawX
    // and drawY follow at 64 per unit.
    EXPECT_EQ(event.x, 5);
    EXPECT_EQ(event.y, 9);
    EXPECT_EQ(event.drawX, 5 * 64);
    EXPECT_EQ(event.drawY, 9 * 64);
}

TEST_F(GameEventTest, PageSettingsFacingAndKeptFacing) {
    EventPage first = Page("a.png", -1);
    first.direction = 4;
    first.pattern = 0;
    // Assigning rather than or-ing replaces the flags Page set, so walk animation is off for this
    // page.
    first.moveRoute.characterFlags =
        kCharacterStepAnimation | kCharacterDirectionFixed | kCharacterPassThrough | kCharacterOnTop | kCharacterTall;
    first.moveRoute.moveSpeed = 5;
    first.opacity = 100;
    // The second page keeps Page's default flags, so switching to it is expected to clear
    // passThrough.
    EventPage second = Page("b.png", 1);
    second.direction = 8;
    second.pattern = 2;
    second.options = {7, 0, 0, 1}; // keeps the facing
    Game_Event &event = Add(Definition(1, 2, 2, {first, second}));
    EXPECT_EQ(event.direction, 4);
    EXPECT_EQ(event.pattern, 0);
    EXPECT_EQ(event.standingPattern, 0);
    EXPECT_TRUE(event.stepAnimation);
    EXPECT_FALSE(event.walkAnimation);
    EXPECT_TRUE(event.directionFixed);
    EXPECT_TRUE(event.passThrough);
    EXPECT_TRUE(event.alwaysOnTop);
    EXPECT_TRUE(event.tall);
    EXPECT_EQ(event.moveSpeed, 5);
    EXPECT_EQ(event.opacity, 100);
    SetVariable(1);
    event.Refresh(false);
    EXPECT_EQ(event.activePage, 1);
    EXPECT_EQ(event.direction, 4) << "byte 3 keeps the facing";
    EXPECT_EQ(event.pattern, 0);
    // The page options land unchanged in rangeBytes.
    EXPECT_EQ(event.rangeBytes, second.options);
    EXPECT_FALSE(event.passThrough);
}

TEST_F(GameEventTest, DecideKeyEventTurnsTowardTheHeroRunsAndTurnsBack) {
    EventPage page = Page("guard.png", -1, 0);
    page.direction = 2;
    Game_Event &event = Add(Definition(4, 5, 5, {page}));
    // The event sits at x 10, y 10 and the hero at x 14 in the same row, so turning toward the
    // hero means facing 6 instead of the page's 2.
    hero.x = 14;
    hero.y = 10;
    event.RequestStart();
    ASSERT_TRUE(event.startRequested);
    EventInterpreter &main = *GlobalSystemState.mainInterpreter;
    // Picking the event consumes its request, turns it and saves the old facing; Run then reaches
    // the end of the one-command list and restores that facing.
    main.PickNextEvent();
    EXPECT_EQ(main.mapEventId, 4);
    EXPECT_FALSE(event.startRequested);
    EXPECT_EQ(event.direction, 6) << "turned toward the hero";
    EXPECT_TRUE(event.facingSaved);
    main.Run();
    EXPECT_EQ(main.commands, nullptr);
    EXPECT_EQ(event.direction, 2) << "faces as before once the list ends";
    EXPECT_FALSE(event.facingSaved);
}

TEST_F(GameEventTest, AutomaticEventsRequestEveryFrameUntilTheirPageChanges) {
    Game_Event &event = Add(Definition(2, 1, 1, {Page("", -1, 1)}));
    // A trigger 1 page requests a start as soon as it becomes active, already inside Add.
    EXPECT_TRUE(event.startRequested) << "requested when the page becomes active";
    EventInterpreter &main = *GlobalSystemState.mainInterpreter;
    main.PickNextEvent();
    EXPECT_EQ(main.mapEventId, 2);
    EXPECT_TRUE(event.startRequested) << "the main interpreter leaves an automatic start set";
    // Ending the list and clearing the flag by hand shows that the next Update sets it again on
    // its own.
    main.EndOfList();
    event.startRequested = false;
    event.Update();
    EXPECT_TRUE(event.startRequested) << "it asks again after the list ended";
    main.PickNextEvent();
    EXPECT_EQ(main.mapEventId, 2);
}

TEST_F(GameEventTest, ParallelPagesGetAFreshInterpreterAndLoseItOnAPageChange) {
    // Pages 0 and 1 use trigger 2 and page 2 does not; the thresholds 5 and 9 choose between them.
    Game_Event &event = Add(Definition(1, 1, 1, {Page("", -1, 2), Page("", 5, 2), Page("", 9, 0)}));
    ASSERT_EQ(event.interpreters.size(), 1u);
    EventInterpreter *first = event.interpreters[0].get();
    EXPECT_EQ(first->isParallel, 1);
    event.Update();
    EXPECT_EQ(first->mapEventId, 1);
    SetVariable(5);
    // Switching between two parallel pages replaces the interpreter instead of keeping the old
    // one; a page without the parallel trigger leaves none.
    event.Refresh(false);
    ASSERT_EQ(event.interpreters.size(), 1u);
    EXPECT_EQ(event.interpreters[0]->mapEventId, -1) << "a fresh interpreter, not yet started";
    SetVariable(9);
    event.Refresh(false);
    EXPECT_TRUE(event.interpreters.empty());
}

TEST_F(GameEventTest, EraseFadesOutThenLosesThePage) {
    Game_Event &event = Add(Definition(1, 1, 1, {Page("a.png", -1, 1)}));
    // Clears the start the trigger 1 page requested in Add, so the loop can check that fading does
    // not request one again.
    event.startRequested = false;
    // Four fade frames from 200 give steps of 200 / 4 = 50, so 150, 100, 50, 0; after that the
    // event stays at 0 and drops its page.
    event.eraseFrames = event.eraseFramesLeft = 4;
    event.eraseStartOpacity = 200;
    std::vector<int32_t> opacities;
    for (int frame = 0; frame < 6; ++frame) {
        event.Update();
        opacities.push_back(event.opacity);
        EXPECT_FALSE(event.startRequested) << "no start while fading";
    }
    EXPECT_EQ(opacities, (std::vector<int32_t>{150, 100, 50, 0, 0, 0}));
    EXPECT_TRUE(event.erased);
    EXPECT_EQ(event.activePage, -1);
    EXPECT_EQ(event.graphicName, "");
    SetVariable(3);
    // Even with variable 3, Refresh keeps an erased event without a page.
    event.Refresh(false);
    EXPECT_EQ(event.activePage, -1) << "erased until the map loads again";
}

TEST_F(GameEventTest, TouchEventsStartWhenTheHeroIsInside) {
    // A walkable touch event (no graphic) starts with the hero standing in it.
    Game_Event &walkable = Add(Definition(1, 3, 3, {Page("", -1, 4)}));
    // The event is at x 6, y 6; the hero half a tile to its right still counts as standing in it.
    hero.x = 7;
    hero.y = 6;
    walkable.Update();
    EXPECT_TRUE(walkable.startRequested);
    // A solid touch event moving into the hero starts; a step elsewhere does not.
    Game_Event &solid = Add(Definition(2, 8, 3, {Page("s.png", -1, 4)}));
    solid.startRequested = false;
    // The solid event at x 16, y 6 steps down to y 7; the hero at x 7 is not in its way, so no
    // start is requested.
    EXPECT_TRUE(solid.EventStep(2, true));
    EXPECT_EQ(solid.y, 7);
    EXPECT_FALSE(solid.startRequested);
    // With the hero directly below at y 8, the next step fails and starts the event instead.
    hero.x = 16;
    hero.y = 8;
    EXPECT_FALSE(solid.EventStep(2, true)) << "the hero blocks the way";
    EXPECT_TRUE(solid.startRequested);
}

TEST_F(GameEventTest, EventsWrapOnLoopingMapsWhileGliding) {
    // A 20-tile looping map is 40 units wide, so a step left from x 0 goes to -1 and the next
    // Update wraps it to 39.
    GameMap.loopX = true;
    Game_Event &event = Add(Definition(1, 0, 3, {Page("", -1)}));
    ASSERT_TRUE(event.MoveLeft(true));
    EXPECT_EQ(event.x, -1);
    event.Update();
    EXPECT_EQ(event.x, 39) << "wrapped while still gliding";
    // After one frame the glide is 8 sub-units left of 0; wrapping adds the map width 20 x 32 x 4
    // = 2560 to drawX as well.
    EXPECT_EQ(event.drawX, -8 + 20 * 32 * 4) << "the glide goes on from the other side";
    while (event.IsMoving()) {
        event.Update();
    }
    // Gliding ends at 39 x 64 = 2496, the resting position for x 39.
    EXPECT_EQ(event.drawX, 39 * 64);
}

TEST_F(GameEventTest, CommandRouteSurvivesAPageChangeAndThePageRouteResumes) {
    EventPage first = Page("a.png", -1);
    // moveType 1 gives the page its own route; the second page differs only in its condition and
    // the speed argument 4, so the test can tell which page's route is loaded.
    first.moveRoute.moveType = 1;
    first.moveRoute.commands.resize(1);
    first.moveRoute.commands[0].code = 29; // speed := 2
    first.moveRoute.commands[0].arguments = {2};
    EventPage second = first;
    second.conditions.conditions[0] = 0x11;
    second.conditions.left[0] = 2000000;
    second.conditions.right[0] = 1;
    second.moveRoute.commands[0].arguments = {4};
    Game_Event &event = Add(Definition(1, 3, 3, {first, second}));
    MoveRoute command;
    command.routeFlags = 0;
    command.commands.resize(2);
    command.commands[0].code = 2; // step right
    command.commands[1].code = 2;
    // The command route starts its first step at once: x goes from 6 to 7 before any Update.
    event.StartMoveRoute(command);
    EXPECT_TRUE(event.routeRunning);
    EXPECT_EQ(event.x, 7);
    SetVariable(1);
    event.Refresh(false);
    EXPECT_EQ(event.activePage, 1);
    EXPECT_TRUE(event.routeRunning) << "the command route goes on";
    // The new page's route is held in savedRoute while the command route runs.
    EXPECT_EQ(event.savedRoute.commands[0].arguments, std::vector<int32_t>{4});
    // The 80-frame bound ends the loop, so a route that never finishes fails the checks below
    // instead of hanging.
    for (int frame = 0; frame < 80 && event.routeRunning; ++frame) {
        event.Update();
    }
    EXPECT_FALSE(event.routeRunning);
    EXPECT_EQ(event.x, 8);
    EXPECT_EQ(event.route.commands[0].arguments, std::vector<int32_t>{4}) << "page 2's route from its start";
    EXPECT_EQ(event.routeIndex, 0);
}

} // namespace
