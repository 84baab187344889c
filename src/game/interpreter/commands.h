// The command handlers of the families built so far, for the dispatch table,
// and the text-code services they use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/data/event_records.h"

class EventInterpreter;

// Text codes of compiled text: expansion and search. The compiled-text area
// installs them at start-up.
struct TextCodeHooks {
    std::string (*expand)(const std::string &text, int32_t mapEvent, int32_t commonEvent, int32_t map,
                          int32_t option) = nullptr;
    // The byte position of `search` in `text`, -1 when absent.
    int32_t (*find)(const std::string &text, const std::string &search) = nullptr;
    // The same from a byte position on.
    int32_t (*findFrom)(const std::string &text, const std::string &search, int32_t start) = nullptr;
    // Plain text without display codes.
    std::string (*strip)(const std::string &text) = nullptr;
};
extern TextCodeHooks TextCodes;

std::string ExpandCommandText(const EventInterpreter &interpreter, const std::string &text, int32_t map,
                              int32_t option);

// The integer a text starts with: blanks skipped, an optional sign, decimal
// digits up to the first other byte; 0 without digits. Values beyond int32 saturate.
int32_t ReadDecimalText(const std::string &text);

// The label `wanted` as the jump from `line` finds it (names through nameOf),
// with the loop-stack operations on the way (-1 a pop, else indent x 10 + 1
// for an endless loop, + 0 for a counted one); -1 when there is none.
int32_t FindLabelJump(const std::vector<EventCommand> &list, int32_t line, const std::string &wanted,
                      const std::function<std::string(const EventCommand &)> &nameOf,
                      std::vector<int32_t> *jumpOperations);

// ---- Precompiled commands of common events.
// Rewrites every loaded common event's list with fast codes; run after every full load.
void PrecompileCommonEvents();
// Runs a fast code (103,000 and above); false for a code that is none.
bool ExecuteFastCode(EventInterpreter &interpreter, const EventCommand &command);
// The plain 32-bit forms of the variable command's calculation and assignment.
int32_t PlainCalculation(int32_t calculation, int32_t a, int32_t b);
int32_t PlainAssignment(int32_t op, int32_t x, int32_t f, int32_t a, int32_t b);
// Assignment operators 0-8 of the integer mode: sums limited to two billion, x / 0 keeps x, x % 0 gives 0.
int32_t PlainAssignmentLimited(int32_t op, int32_t x, int32_t f);

// Common-event names to numbers for the call by name; a name used twice maps
// to the lowest number until a ".common" file brings a new one.
void BuildCommonEventNameIndex();
// After the common events were read again (the test-play reload): the call by
// name looks names up in the new list, and the insert command reads its
// ".common" files anew.
void ResetCommonEventLookups();

// Conditions and branch blocks.
bool CmdConditionNumber(EventInterpreter &interpreter, const EventCommand &command);
bool CmdConditionString(EventInterpreter &interpreter, const EventCommand &command);
bool CmdCaseMarker(EventInterpreter &interpreter, const EventCommand &command);
bool CmdCaseEnd(EventInterpreter &interpreter, const EventCommand &command);
bool CmdBranchEnd(EventInterpreter &interpreter, const EventCommand &command);
// Sound and speech.
bool CmdSound(EventInterpreter &interpreter, const EventCommand &command);
bool CmdSpeech(EventInterpreter &interpreter, const EventCommand &command);
// Loops, labels and jumps.
bool CmdLoop(EventInterpreter &interpreter, const EventCommand &command);
bool CmdLoopCount(EventInterpreter &interpreter, const EventCommand &command);
bool CmdBreakLoop(EventInterpreter &interpreter, const EventCommand &command);
bool CmdContinueLoop(EventInterpreter &interpreter, const EventCommand &command);
bool CmdLoopEnd(EventInterpreter &interpreter, const EventCommand &command);
bool CmdJumpToLabel(EventInterpreter &interpreter, const EventCommand &command);
// Common-event calls.
bool CmdCallCommonEvent(EventInterpreter &interpreter, const EventCommand &command);
// A call of a common event by number that sets nothing but the callee's self
// numbers 0-4 (and, when the child ends, its return value into a number
// variable or a map event's self variable) and shows no box: target and
// arguments literals or variables, no text arguments. Started as
// CmdCallCommonEvent starts it; false, having done nothing, for any other
// command.
bool StartQuietCall(EventInterpreter &interpreter, const EventCommand &command);
// The deepest call depth that may still call a common event.
constexpr int32_t kMaximumCallDepth = 500;
bool CmdInsertCommonEvent(EventInterpreter &interpreter, const EventCommand &command);
bool CmdReserveEvent(EventInterpreter &interpreter, const EventCommand &command);
// Flow and screen hold.
bool CmdAbortEvent(EventInterpreter &interpreter, const EventCommand &command);
bool CmdEraseEvent(EventInterpreter &interpreter, const EventCommand &command);
bool CmdReturnToTitle(EventInterpreter &interpreter, const EventCommand &command);
bool CmdEndGame(EventInterpreter &interpreter, const EventCommand &command);
bool CmdHideScreen(EventInterpreter &interpreter, const EventCommand &command);
bool CmdShowScreen(EventInterpreter &interpreter, const EventCommand &command);
bool CmdWait(EventInterpreter &interpreter, const EventCommand &command);
// The file, folder and query operations (5, 6, 7, 14) of the string command,
// installed at start-up by the area that reads and writes game files: the
// result text, or false when the command ends without storing.
extern bool (*StringFileOperation)(EventInterpreter &interpreter, const EventCommand &command, int32_t operation,
                                   const std::string &source, const std::string &target, std::string *result);
// Pictures: show, move, erase and clear delayed commands over a number range.
bool CmdPicture(EventInterpreter &interpreter, const EventCommand &command);
// Picture effects on pictures, one character, the map view and the screen mask.
bool CmdPictureEffect(EventInterpreter &interpreter, const EventCommand &command);
// Downloads over HTTP and HTTPS.
bool CmdDownload(EventInterpreter &interpreter, const EventCommand &command);
// Restart, folder, screen image, file copy and map image-mode lists.
bool CmdSpecial(EventInterpreter &interpreter, const EventCommand &command);
// Variables and strings.
bool CmdSetVariable(EventInterpreter &interpreter, const EventCommand &command);
bool CmdStringOperation(EventInterpreter &interpreter, const EventCommand &command);
bool CmdSetVariableEx(EventInterpreter &interpreter, const EventCommand &command);
// Database values, CSV files of a type, and inserting, removing and copying data.
bool CmdDatabase(EventInterpreter &interpreter, const EventCommand &command);
bool CmdDatabaseCsv(EventInterpreter &interpreter, const EventCommand &command);
bool CmdDatabaseInsert(EventInterpreter &interpreter, const EventCommand &command);
// Turns a database command of common event commonEvent into its fast code
// where it qualifies (looking its names up once), or back into the plain one.
void PrecompileDatabaseCommand(EventCommand &command, int32_t commonEvent);
// Runs the fast codes 250100 (a variable into a cell) and 250101 (a cell into a variable).
bool RunDatabaseFastCode(EventInterpreter &interpreter, const EventCommand &command);
// Save, load, and single variables of save files.
bool CmdSaveLoad(EventInterpreter &interpreter, const EventCommand &command);
bool CmdReadSaveData(EventInterpreter &interpreter, const EventCommand &command);
bool CmdWriteSaveData(EventInterpreter &interpreter, const EventCommand &command);
// Key input, automatic input and input control.
bool CmdKeyInput(EventInterpreter &interpreter, const EventCommand &command);
bool CmdAutoInput(EventInterpreter &interpreter, const EventCommand &command);
bool CmdInputControl(EventInterpreter &interpreter, const EventCommand &command);
class Game_Map;
// Screen tone and transitions, shake and scroll.
bool CmdScreenTone(EventInterpreter &interpreter, const EventCommand &command);
bool CmdTransitionSetting(EventInterpreter &interpreter, const EventCommand &command);
bool CmdTransitionPrepare(EventInterpreter &interpreter, const EventCommand &command);
bool CmdTransitionExecute(EventInterpreter &interpreter, const EventCommand &command);
// Captures the screen for a transition unless a window is open or one runs.
bool PrepareScreenTransition();
// Starts the prepared transition; false (nothing started) while one runs.
bool StartScreenTransition();
bool CmdShakeScreen(EventInterpreter &interpreter, const EventCommand &command);
bool CmdScrollScreen(EventInterpreter &interpreter, const EventCommand &command);
// Map tiles.
bool CmdChangeChipSetting(EventInterpreter &interpreter, const EventCommand &command);
bool CmdChangeTileSet(EventInterpreter &interpreter, const EventCommand &command);
bool CmdChangeMapChips(EventInterpreter &interpreter, const EventCommand &command);
// Fills tiles x..x+w-1, y..y+h-1 of `layer` (0-2) with a tile index (clipped to
// the map; nothing for a bad layer, index or corner) and rebuilds the autotile
// patterns on the fill's border and the ring around it.
void FillMapChips(Game_Map &map, int32_t layer, int32_t x, int32_t y, int32_t w, int32_t h, int32_t chip);
// Characters and the party.
bool CmdMoveCharacter(EventInterpreter &interpreter, const EventCommand &command);
bool CmdMoveRoute(EventInterpreter &interpreter, const EventCommand &command);
bool CmdWaitAllMoveRoutes(EventInterpreter &interpreter, const EventCommand &command);
// Clears every character's route-running flag, so that command routes stop:
// what aborting the main interpreter does while it waits for all routes.
void StopAllCommandRoutes();
bool CmdMoveDuringEventsOn(EventInterpreter &interpreter, const EventCommand &command);
bool CmdMoveDuringEventsOff(EventInterpreter &interpreter, const EventCommand &command);
bool CmdParty(EventInterpreter &interpreter, const EventCommand &command);
// A tile number between the old and the new numbering (1 old to new, -1 new
// to old); unchanged when the game uses the extended numbering.
int32_t ConvertTileNumber(int32_t tile, int32_t direction);
// The game's extended tile numbering setting; the map area sets it from the game data.
extern int32_t ExtendedTileNumbering;
// Test play: set at start-up when the file that silences the off-map warning exists.
extern bool PositionErrorSilenced;
