// Conformance game of the character and party commands, run in the real
// player on the demo map: a map event placed and walked along a move route,
// the hero moved within the map, and the party's members set, removed,
// hidden and shown, each read back through the extended variable command
// and the character file-name query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/temp_folder.h"

namespace {

using conformance::Command;
using conformance::End;
using conformance::Report;
using conformance::ReportVariable;
using conformance::RunOnce;

using scene_commands::CharacterInfo;
using scene_commands::kStringVariable;
using scene_commands::kVariable;
using scene_commands::PositionInfo;
constexpr int32_t kHero = -2;
constexpr int32_t kFirstFollower = -3;

// Reports "label=x,y" of a character (information 0 and 1).
std::vector<EventCommand> ReportPosition(const std::string &label, int32_t character, int32_t n) {
    return {CharacterInfo(n, character, 0), CharacterInfo(n + 1, character, 1),
            Report(label, "\\v[" + std::to_string(n) + "],\\v[" + std::to_string(n + 1) + "]")};
}
// The graphic of a character, through the file-name query into string variable n.
std::vector<EventCommand> ReportGraphic(const std::string &label, int32_t character, int32_t n) {
    return {Command({122, kStringVariable + n, 5 << 8, 0}, {"<<GET_MAPEV_FILENAME>>" + std::to_string(character)}),
            Report(label, "\\s[" + std::to_string(n) + "]")};
}
// A move route of `steps` (0 down, 1 left, 2 right, 3 up) that the event waits for.
EventCommand Route(int32_t character, std::vector<uint8_t> steps) {
    EventCommand command = Command({201, character});
    MoveRoute route;
    route.moveType = 1;
    route.moveSpeed = 5;
    route.routeFlags = kRouteSkipBlocked | kRouteWaitForEnd;
    for (const uint8_t step : steps) {
        MoveCommand move;
        move.code = step;
        route.commands.push_back(move);
    }
    command.moveRoutes = {route};
    return command;
}
// Command 270: member n's graphic set (operation 2) or removed (0); party options (4).
EventCommand SetMember(int32_t n, const std::string &graphic) {
    return Command({270, 2, n, 0}, {graphic});
}
EventCommand RemoveMember(int32_t n) {
    return Command({270, 0, n, 0});
}
EventCommand PartyOption(int32_t option) {
    return Command({270, 4 | option << 4, 0, 0});
}

template <typename... Parts> std::vector<EventCommand> Join(Parts... parts) {
    std::vector<EventCommand> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

TEST(CharactersConformance, MovesRoutesAndThePartyInTheRealPlayer) {
    TempFolder folder;
    DemoGameOptions options;
    const MapEventDef walker = conformance::MapEvent(1, 8, 3, {conformance::Page({})});
    options.extraMapEvents = {walker};
    options.extraCommonEvents = {
        RunOnce("Characters", 30,
                Join(ReportPosition("walker at start", 1, 40), ReportPosition("hero at start", kHero, 42),
                     std::vector<EventCommand>{Command({130, 1, 2, 2, -1, 0}), PositionInfo(44, 1, 2, 2),
                                               PositionInfo(45, 1, 8, 3), ReportVariable("event on 2,2", 44),
                                               ReportVariable("event on 8,3", 45)},
                     ReportPosition("walker placed", 1, 46),
                     std::vector<EventCommand>{Route(1, {2, 2, 3}), CharacterInfo(48, 1, 5),
                                               ReportVariable("walker facing", 48)},
                     ReportPosition("walker after route", 1, 49),
                     // The hero moved within the map takes the next frame.
                     std::vector<EventCommand>{Command({130, -1, 6, 6, -1, 0}), Command({180, 2})},
                     ReportPosition("hero moved", kHero, 51),
                     // The demo gives the hero one follower (member 2); member 3 joins.
                     std::vector<EventCommand>{SetMember(3, "CharaChip/villager.png"), Command({180, 1})},
                     ReportGraphic("member 2", kFirstFollower, 1), ReportGraphic("member 3", kFirstFollower - 1, 2),
                     std::vector<EventCommand>{RemoveMember(2), PartyOption(0), Command({180, 1})},
                     ReportGraphic("member 2 after removal and closing up", kFirstFollower, 3),
                     ReportGraphic("member 3 after closing up", kFirstFollower - 1, 4),
                     std::vector<EventCommand>{PartyOption(5), CharacterInfo(53, kHero, 26), PartyOption(6),
                                               CharacterInfo(54, kHero, 26), ReportVariable("hidden opacity", 53),
                                               ReportVariable("shown opacity", 54)}))};
    conformance::RunSettings settings;
    settings.arguments = {"Test_Of_Main"};
    settings.frameLimit = 150;
    settings.timeoutSeconds = 40;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
    EXPECT_FALSE(run.timedOut) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.errorLog.empty()) << run.errorLog;
    const std::pair<const char *, const char *> expected[] = {
        {"walker at start", "8,3"},
        {"hero at start", "4,3"},
        {"event on 2,2", "1"},
        {"event on 8,3", "-1"},
        {"walker placed", "2,2"},
        {"walker facing", "8"}, // the last step went up
        {"walker after route", "4,1"},
        {"hero moved", "6,6"},
        {"member 2", "CharaChip/follower.png"},
        {"member 3", "CharaChip/villager.png"},
        {"member 2 after removal and closing up", "CharaChip/villager.png"},
        {"member 3 after closing up", ""},
        {"hidden opacity", "0"},
        {"shown opacity", "255"},
    };
    for (const auto &[label, value] : expected) {
        EXPECT_EQ(run.Value(label), value) << label << "\n" << run.errors;
    }
}

} // namespace
