// The variable, string and extended variable commands, and the common-event
// precompiler: tables of worked values, and plain against precompiled runs of
// generated common events.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <set>

#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/data/text_encoding.h"
#include "game/interpreter/commands.h"
#include "interpreter_fixture.h"
#include "rezov/input/key_input.h"

namespace {

constexpr int32_t kLiterals = 0x0C;   // both right operands are literals
constexpr int32_t kCell = 1000000000; // user database type 0, datum 0, item 0

int32_t Flags(int32_t op, int32_t calculation, int32_t extra = kLiterals) {
    return (op << 8) | (calculation << 12) | extra;
}

class Variables : public Interpreter {
protected:
    Variables() { GlobalVariables.Reset(); }

    // Runs one command as common event 1 for one frame.
    void Run(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
        EventCommand command;
        command.arguments = std::move(arguments);
        command.strings = std::move(strings);
        CommonEvents[1].commands = {command, Command({kEndOfCommandList})};
        EventInterpreter interpreter;
        interpreter.Start(&CommonEvents[1].commands, -1, 1);
        RunFrame(interpreter);
    }
    int32_t Var(int32_t n) { return GlobalVariables.GetNumber(kVar + n); }
    std::string Str(int32_t n) { return GlobalVariables.GetString(kStr + n); }
};

TEST_F(Variables, IntegerCalculationsAndAssignmentsGiveTheWorkedValues) {
    struct Case {
        int32_t x, a, b, flags, expected;
    };
    const Case cases[] = {
        {0, 7, 0, Flags(0, 3), 7},                              // 7 / 0
        {0, 7, 0, Flags(0, 4), 0},                              // 7 % 0
        {0, -7, 2, Flags(0, 4), -1},                            // remainder keeps the sign of a
        {9, 0, 0, Flags(4, 0), 9},                              // x /= 0 leaves x
        {9, 0, 0, Flags(5, 0), 0},                              // x %= 0 gives 0
        {0, 1500000000, 1500000000, Flags(0, 0), 2000000000},   // sums saturate
        {0, 1500000000, 1500000000, Flags(0, 0) | 1, 999999},   // and the million limit
        {1900000000, 1000000000, 0, Flags(1, 0), 2000000000},   // x += f saturates
        {-1900000000, 1000000000, 0, Flags(2, 0), -2000000000}, // x -= f
        {100000, 100000, 1, Flags(3, 2), 2000000000},           // x *= f
        {5, 3, 0, Flags(1, 0), 8},                              //
        {5, 3, 0, Flags(6, 0), 5},                              // maximum
        {5, 3, 0, Flags(7, 0), 3},                              // minimum
        {5, -4, 0, Flags(8, 0), 4},                             // abs
        {0, 6, 3, Flags(0, 5), 2},                              // AND
        {0, 0, 10, Flags(9, 0), 900},                           // angles
        {0, 0, -10, Flags(9, 0), 2700},                         //
        {0, -10, 0, Flags(9, 0), 1800},                         //
        {0, 10, 0, Flags(9, 0), 0},                             //
        {0, 3, 0, Flags(9, 3), 184},                            // b = 0 counts as 1 with division
        {0, 900, 0, Flags(10, 0), 1000},                        // sine of 900
        {0, 900, 0, Flags(11, 0), 0},                           // cosine of 900
        {0, 0, 10, Flags(9, 0) | 1, 900},                       // no limit for the angle
        {0, 7, 2, Flags(0, 3) | 2, 3},                          // real: 3.5 truncated
        {10, 1, 4, Flags(3, 3) | 2, 2},                         // real: 10 x 0.25 = 2.5
        {10, 4, 0, Flags(4, 0) | 2, 2},                         // real: 10 / 4
        {1000000, 3000, 0, Flags(3, 0) | 2, 2000000000},        // real product limited
        {7, 0, 0, Flags(4, 0) | 2, 7},                          // real: / 0.0 counts as 1
    };
    for (const Case &c : cases) {
        GlobalVariables.SetNumber(kVar + 1, c.x);
        Run({121, kVar + 1, c.a, c.b, c.flags});
        EXPECT_EQ(Var(1), c.expected) << "x " << c.x << " a " << c.a << " b " << c.b << " flags " << std::hex
                                      << c.flags;
    }
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

TEST_F(Variables, RandomStaysBetweenItsOperandsInEitherOrder) {
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        Run({121, kVar + 1, 5, 3, Flags(0, 6)});
        ASSERT_GE(Var(1), 3);
        ASSERT_LE(Var(1), 5);
        seen.insert(Var(1));
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(Variables, OperandsAreReadThroughVariablesIndirectionAndText) {
    GlobalVariables.SetNumber(kVar + 2, 40);
    GlobalVariables.SetNumber(kVar + 3, kVar + 2); // a pointer to variable 2
    GlobalVariables.SetString(kStr + 1, nullptr, "  12abc");
    Run({121, kVar + 1, kVar + 2, 2, Flags(0, 0, 0)});
    EXPECT_EQ(Var(1), 42);
    Run({121, kVar + 1, kVar + 3, 0, Flags(0, 0, 0x20)});
    EXPECT_EQ(Var(1), 40);
    Run({121, kVar + 1, kStr + 1, 0, Flags(0, 0, 0)});
    EXPECT_EQ(Var(1), 12);
    // Indirect target: variable 3 names variable 2.
    Run({121, kVar + 3, 7, 0, Flags(0, 0, 0x10)});
    EXPECT_EQ(Var(2), 7);
}

TEST_F(Variables, ARangeSkipsStringTargetsAndChangesTheNumbers) {
    // Self variables 2..5 of common event 1; 5 is a text.
    const int32_t self = 15000000 + 100;
    GlobalVariables.SetString(self + 5, nullptr, "keep");
    Run({121, self + 2, 9, 0, Flags(0, 0) | 0x10000, 3});
    EXPECT_EQ(GlobalVariables.GetNumber(self + 2), 9);
    EXPECT_EQ(GlobalVariables.GetNumber(self + 3), 9);
    EXPECT_EQ(GlobalVariables.GetNumber(self + 4), 9);
    EXPECT_EQ(GlobalVariables.GetString(self + 5), "keep");
}

TEST_F(Variables, StringTargetsJoinReplaceOrRefuseNumbers) {
    GlobalVariables.SetString(kStr + 1, nullptr, "ab");
    GlobalVariables.SetString(kStr + 2, nullptr, "c");
    GlobalVariables.SetString(kStr + 3, nullptr, "d");
    Run({121, kStr + 1, kStr + 2, 0, Flags(1, 0, 0)});
    EXPECT_EQ(Str(1), "abc");
    Run({121, kStr + 1, kStr + 2, kStr + 3, Flags(0, 0, 0)});
    EXPECT_EQ(Str(1), "cd");
    Run({121, kStr + 1, kStr + 2, kStr + 3, Flags(0, 1, 0)}); // operand 2 only with +
    EXPECT_EQ(Str(1), "c");
    ASSERT_TRUE(recorder.ErrorBoxes().empty());
    Run({121, kStr + 1, 5, 0, Flags(0, 0, 0)});
    EXPECT_EQ(Str(1), "c");
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_NE(recorder.ErrorBoxes()[0].line1.find("文字列"), std::string::npos);
}

TEST_F(Variables, StorageErrorsNameTheCodeAndStopTheCommand) {
    GlobalVariables.SetNumber(kVar + 3, 500);
    Run({121, kVar + 3, 7, 0, Flags(0, 0, 0x10)});
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_NE(recorder.ErrorBoxes()[0].line1.find("> 500"), std::string::npos);
    recorder.Clear();
    Run({121, kVar + 1, 12, 0, Flags(0, 0, 0x20)}); // operand 1 points below the variables
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_NE(recorder.ErrorBoxes()[0].line1.find("> 12"), std::string::npos);
    EXPECT_EQ(Var(1), 0);
}

// ---- The string command.

TEST_F(Variables, StringOperationsGiveTheWorkedTexts) {
    struct Case {
        std::string target, source;
        int32_t op;
        std::string expected, sourceAfter;
    };
    const std::string japanese = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86"; // three kana
    const std::string colour = std::string("\x01\x04\x02\x0E\x0E", 5);
    const Case cases[] = {
        {"ab", "c", 1, "abc", "c"},
        {"ab", "c", 0, "c", "c"},
        {"", "a\r\nb", 2, "a", "a\r\nb"},
        {"", "a\r\nb", 3, "a", "b"},
        {"", japanese, 4, japanese.substr(0, 3), japanese.substr(3)},
        {"", colour + "x", 4, colour, "x"},
        {"x,y,z", ",", 10, "x", ","},
        {"x,y,z", ",", 11, "y,z", ","},
        {"xyz", ",", 10, "<<NotFound>>", ","},
        {"aaa", "a", 8, "", "a"},
    };
    for (const Case &c : cases) {
        GlobalVariables.SetString(kStr + 1, nullptr, c.target);
        GlobalVariables.SetString(kStr + 2, nullptr, c.source);
        Run({122, kStr + 1, StringFlags(1, c.op), kStr + 2});
        EXPECT_EQ(Str(1), c.expected) << "op " << c.op << " on " << c.target;
        EXPECT_EQ(Str(2), c.sourceAfter) << "op " << c.op;
    }
}

TEST_F(Variables, ReplaceResumesAfterEachInsertion) {
    GlobalVariables.SetString(kStr + 1, nullptr, "aaa");
    Run({122, kStr + 1, StringFlags(0, 9), 0}, {"a", "aa"});
    EXPECT_EQ(Str(1), "aaaaaa");
}

TEST_F(Variables, CutLastCharacterAndStoringIntoANumber) {
    GlobalVariables.SetString(kStr + 2, nullptr, "ab\xE3\x81\x82");
    Run({122, kStr + 1, StringFlags(1, 1, 0x40000), kStr + 2});
    EXPECT_EQ(Str(1), "\xE3\x81\x82");
    EXPECT_EQ(Str(2), "ab");
    Run({122, kVar + 1, StringFlags(0, 0), 0}, {"12abc"});
    EXPECT_EQ(Var(1), 12);
}

TEST_F(Variables, KeyboardInputWaitsForARunningOneAndThenStartsItsOwn) {
    GameRuntime.textInputMode = 1;
    EventCommand command = Command({122, kStr + 1, StringFlags(3, 0), 10});
    EventInterpreter interpreter;
    EXPECT_FALSE(CmdStringOperation(interpreter, command));
    EXPECT_EQ(interpreter.stringInputHandle, 0);
    GameRuntime.textInputMode = 0;
    EXPECT_TRUE(CmdStringOperation(interpreter, command));
    EXPECT_NE(interpreter.stringInputHandle, 0);
    EXPECT_EQ(GameRuntime.textInputMode, 1);
    DeleteKeyInputHandle(interpreter.stringInputHandle);
    interpreter.stringInputHandle = 0;
    GameRuntime.textInputMode = 0;
}

// ---- The extended variable command.

class Extended : public Variables {};

int32_t ExFlags(int32_t kind, int32_t op = 0, int32_t extra = 0) {
    return (kind << 12) | (op << 8) | extra;
}

TEST_F(Extended, CharacterTilePositionsWrapAndHalveTowardZero) {
    services.scroll = {true, 20, 15};
    services.events[4].halfX = -3;
    services.events[5].halfX = -1;
    Run({124, kVar + 1, ExFlags(1), 4, 0});
    EXPECT_EQ(Var(1), 19);
    Run({124, kVar + 1, ExFlags(1), 5, 0});
    EXPECT_EQ(Var(1), 0);
    Run({124, kVar + 1, ExFlags(1), 5, 2});
    EXPECT_EQ(Var(1), 39);
    Run({124, kVar + 1, ExFlags(1), 77, 0}); // no such event
    EXPECT_EQ(Var(1), -1);
    Run({124, kVar + 1, ExFlags(1, 1), 4, 10}); // += its id
    EXPECT_EQ(Var(1), 3);
}

TEST_F(Extended, MissingPicturesAndSystemReadings) {
    Run({124, kVar + 1, ExFlags(4), 3, 0});
    EXPECT_EQ(Var(1), -1);
    Run({124, kVar + 1, ExFlags(4), 3, 9});
    EXPECT_EQ(Var(1), 0);
    Run({124, kVar + 1, ExFlags(3), 17, 0}); // the common event running
    EXPECT_EQ(Var(1), 1);
    Run({124, kVar + 1, ExFlags(3), 14, 0}); // no map event
    EXPECT_EQ(Var(1), -1);
    Run({124, kVar + 1, ExFlags(3), 22, 0}); // working set in MiB
    EXPECT_GT(Var(1), 0);
    const int32_t saved = GameCharset;
    GameCharset = 2;
    Run({124, kVar + 1, ExFlags(3), 24, 0});
    EXPECT_EQ(Var(1), 6);
    GameCharset = -5; // outside the table
    Run({124, kVar + 1, ExFlags(3), 24, 0});
    EXPECT_EQ(Var(1), 0);
    GameCharset = saved;
    // Indirect target: a value below a million names a normal variable.
    GlobalVariables.SetNumber(kVar + 5, 6);
    Run({124, kVar + 5, ExFlags(3, 0, 0x10), 17, 0});
    EXPECT_EQ(Var(6), 1);
}

TEST_F(Extended, TileNumbersConvertUnlessTheNumberingIsExtended) {
    struct Case {
        int32_t tile, direction, expected;
    };
    const Case cases[] = {{5, 1, 5}, {16, 1, 32}, {20, -1, -1}, {32, -1, 16}, {5, -1, 5}, {40, 0, 40}};
    for (const Case &c : cases) {
        EXPECT_EQ(ConvertTileNumber(c.tile, c.direction), c.expected) << c.tile << " " << c.direction;
    }
    ExtendedTileNumbering = 1;
    EXPECT_EQ(ConvertTileNumber(20, -1), 20);
    ExtendedTileNumbering = 0;
}

TEST_F(Extended, TheOffMapWarningShowsOncePerRun) {
    services.scroll = {true, 10, 10};
    TestPlay = 1;
    Run({124, kVar + 1, ExFlags(2), 30, 1});
    Run({124, kVar + 1, ExFlags(2), 40, 1});
    TestPlay = 0;
    EXPECT_EQ(recorder.ErrorBoxes().size(), 1u);
}

// ---- The precompiler: plain and precompiled runs agree.

constexpr int32_t kMapSelf = 1000000;    // self variable 0 of map event 0 on the current map
constexpr int32_t kCallerSelf = 1100000; // self variable 0 of the calling map event
constexpr int32_t kCallingMapEvent = 3;  // the map event the generated common events run for
constexpr int32_t kCounter = 2100000;    // spare block 1 counts the generated loops and jumps

// A generated common event: variable operations (products among them) on
// variables 0-9, the event's self variables, map events' self variables and
// database cells; conditions of one to four comparisons against literals and
// variables, some whose head stays plain; counted and endless loops left by
// break, continue and their ends; jumps out of loops, backward and into a
// loop; comments.
std::vector<EventCommand> GenerateEvent(std::mt19937 &random, int32_t k) {
    std::vector<EventCommand> list;
    auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    auto operandCode = [&]() {
        switch (pick(8)) {
        case 0:
        case 1:
            return pick(20) - 5; // a literal
        case 2:
        case 3:
            return kVar + pick(8);
        case 4:
        case 5:
            return 1600000 + pick(5); // this common event's self variables
        case 6:
            return kMapSelf + 10 * pick(2) + pick(3); // never precompiled: read on the current map
        default:
            return kCallerSelf + pick(3); // never precompiled: re-based for the calling map event
        }
    };
    auto targetCode = [&]() {
        switch (pick(7)) {
        case 0:
        case 1:
            return kVar + pick(8);
        case 2:
        case 3:
            return 15000000 + k * 100 + pick(5);
        case 4:
            return kMapSelf + 10 * pick(2) + pick(3);
        default:
            return kCell + 100 * pick(3) + pick(2); // a user-database cell
        }
    };
    auto add = [&](uint8_t indent, std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
        EventCommand command;
        command.indent = indent;
        command.arguments = std::move(arguments);
        command.strings = std::move(strings);
        list.push_back(command);
    };
    auto variable = [&](uint8_t indent) {
        // No products here, so that no value leaves the range where limited
        // and wrapping arithmetic agree; products come with their own bounds.
        static const int32_t ops[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11};
        static const int32_t calculations[] = {0, 1, 3, 4, 5, 6};
        const int32_t op = ops[pick(11)];
        const int32_t calculation = calculations[pick(6)];
        add(indent, {121, targetCode(), operandCode(), operandCode(), (op << 8) | (calculation << 12)});
    };
    // Products of values first brought below 1,000 and 100: every result
    // stays far inside the limits, where the plain form's limits and the fast
    // codes' wrap-around agree.
    auto products = [&](uint8_t indent) {
        add(indent, {121, kVar + 8, operandCode(), 1000, 4 << 12});                // v8 := x % 1000
        add(indent, {121, kVar + 9, operandCode(), 100, 4 << 12});                 // v9 := y % 100
        add(indent, {121, targetCode(), kVar + 8, kVar + 9, 2 << 12});             // t := v8 * v9
        add(indent, {121, kVar + 9, kVar + 9, 0, 3 << 8});                         // v9 *= v9
        add(indent, {121, kVar + 8, kVar + 9, pick(9) - 4, (3 << 8) | (2 << 12)}); // v8 *= v9 * c
    };
    // Database commands on changeable type 0 and user type 0 (two number items
    // each). No %=, whose division by 0 the fast code answers with 1; reads of
    // the changeable database stay inside its data, since a plain read beyond
    // them grows the type for older game data.
    auto database = [&](uint8_t indent) {
        static const int32_t ops[] = {0, 1, 2, 3, 4, 6, 7};
        const int32_t op = ops[pick(7)];
        const int32_t item = pick(2);
        if (pick(2) == 0) {
            const int32_t data = pick(2) == 0 ? pick(4) : kVar + pick(8);
            add(indent, {250, 0, data, item, op << 4, operandCode()});
        } else {
            const bool user = pick(2) == 0;
            const int32_t data = user && pick(2) == 0 ? kVar + pick(8) : pick(3);
            const int32_t target = pick(2) == 0 ? kVar + pick(8) : 1600000 + pick(5);
            add(indent, {250, 0, data, item, (op << 4) | ((user ? 2 : 0) << 8) | (1 << 12), target});
        }
    };
    // A condition's left operand: mostly one the precompiler takes; a literal,
    // a map event's self variable or a changeable cell keeps the head plain.
    auto leftOperand = [&]() {
        switch (pick(8)) {
        case 0:
            return pick(10);
        case 1:
            return kMapSelf + pick(3);
        case 2:
            return kChangeableCell + 100 * pick(3) + pick(2);
        default:
            return targetCode();
        }
    };
    const int32_t blocks = 4 + pick(6);
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t counter = kCounter + i;
        const std::string label = "label" + std::to_string(i);
        switch (pick(11)) {
        case 0:
            variable(0);
            break;
        case 1:
            products(0);
            break;
        case 2:
            database(0);
            variable(0);
            database(0);
            break;
        case 3: // a condition of one to four comparisons with an else arm
        case 10: {
            const int32_t n = 1 + pick(4);
            std::vector<int32_t> arguments = {111, n};
            for (int32_t j = 0; j < n; ++j) {
                const bool literalRight = pick(2) == 0;
                const int32_t right = literalRight ? pick(10) : operandCode();
                arguments.insert(arguments.end(), {leftOperand(), right, pick(7) | (literalRight ? 0x10 : 0)});
            }
            add(0, arguments);
            for (int32_t j = 1; j <= n; ++j) {
                add(0, {401, j});
                variable(1);
                if (pick(3) == 0) {
                    products(1);
                }
            }
            add(0, {420, 0});
            variable(1);
            database(1);
            add(0, {499});
            break;
        }
        case 4: { // a counted loop with a break or a continue inside
            add(0, {179, pick(4)});
            variable(1);
            if (pick(2) == 0) {
                add(1, {111, 1, kVar + pick(8), pick(5), 0x10 | pick(7)});
            } else {
                add(1, {111, 1, kVar + pick(8), kVar + pick(8), pick(7)}); // against a variable
            }
            add(1, {401, 1});
            add(2, {pick(2) == 0 ? 171 : 176});
            add(1, {499});
            variable(1);
            add(0, {498});
            break;
        }
        case 5: // comments
            add(0, {103}, {"a"});
            add(0, {103}, {"b"});
            add(0, {106}, {"debug"});
            break;
        case 6: { // an endless loop that runs to its end and is left by a break after a few rounds
            add(0, {121, counter, 0, 0, 0});
            add(0, {170});
            add(1, {121, counter, counter, 1, 0});
            variable(1);
            add(1, {111, 1, counter, 2 + pick(3), 0x10 | 1}); // counter >= n
            add(1, {401, 1});
            add(2, {171});
            add(1, {499});
            if (pick(3) == 0) {
                products(1);
            }
            add(0, {498});
            break;
        }
        case 7: { // a jump backward, a few times
            add(0, {121, counter, 0, 0, 0});
            add(0, {212}, {label});
            add(0, {121, counter, counter, 1, 0});
            variable(0);
            add(0, {111, 1, counter, 2 + pick(3), 0x10 | 4}); // counter < n
            add(0, {401, 1});
            add(1, {213}, {label});
            add(0, {499});
            break;
        }
        case 8: // a jump into a counted loop
            add(0, {213}, {label});
            add(0, {179, 1 + pick(3)});
            variable(1);
            add(1, {212}, {label});
            variable(1);
            add(0, {498});
            break;
        default: // an endless loop left by a jump to a label
            add(0, {170});
            variable(1);
            add(1, {213}, {label});
            add(0, {498});
            add(0, {212}, {label});
            break;
        }
    }
    add(0, {kEndOfCommandList});
    return list;
}

struct Outcome {
    std::vector<int32_t> numbers;
    std::vector<int32_t> selfNumbers;
    std::vector<int32_t> mapSelfNumbers; // maps 1 and 2, events 0-3, variables 0-2
    std::vector<int32_t> cells;
    std::vector<int32_t> changeableCells; // data 0-3, then the data count
    bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &outcome, std::ostream *out) {
    for (const auto *values :
         {&outcome.numbers, &outcome.selfNumbers, &outcome.mapSelfNumbers, &outcome.cells, &outcome.changeableCells}) {
        for (const int32_t v : *values) {
            *out << v << " ";
        }
        *out << "/ ";
    }
}

// What storage looks like when a generated event runs.
enum class Storage {
    kAsStarted, // as the game started
    kGrown,     // the number block and both databases rebuilt larger, as a load does
    kShrunk,    // variables 4-9, user datum 2 and the event's self variables gone
};

// What happens to storage between two runs of a generated event, after the
// first run filled the precompiled forms' kept cell addresses. Each move is
// made by one kind of change only, so that each must be counted by itself.
enum class Move {
    kVariablesLoaded, // a load replaced the variables, number block 0 larger
    kDatabasesLoaded, // a load replaced both databases
    kVariablesShrunk, // a load without variables 4-9 and the event's self variables
    kDatabasesShrunk, // user datum 2 gone, changeable datum 2 moved to 1
    kMapChanged,      // the hero moved to map 2
};
constexpr Move kMoves[] = {Move::kVariablesLoaded, Move::kDatabasesLoaded, Move::kVariablesShrunk,
                           Move::kDatabasesShrunk, Move::kMapChanged};

class Precompiled : public Variables {
protected:
    Outcome RunEvent(int32_t k, uint32_t seed, Storage storage = Storage::kAsStarted, int32_t map = 1) {
        PrepareStorage(k, storage, map);
        RunGenerated(k, seed);
        return Collect(k);
    }

    // Runs the event, moves storage, then runs it again.
    Outcome RunAroundMove(int32_t k, Move move) {
        PrepareStorage(k, Storage::kAsStarted, 1);
        RunGenerated(k, 77);
        VariableContext loaded = GlobalVariables; // copies count nothing
        const Database user = UserDatabase;
        const Database changeable = ChangeableDatabase;
        switch (move) {
        case Move::kVariablesLoaded:
            loaded.numberBlocks[0].resize(loaded.numberBlocks[0].size() + 5000);
            GlobalVariables = std::move(loaded);
            break;
        case Move::kDatabasesLoaded:
            UserDatabase = user;
            ChangeableDatabase = changeable;
            break;
        case Move::kVariablesShrunk:
            loaded.numberBlocks[0].resize(4);
            loaded.commonSelfNumbers[static_cast<size_t>(k)].clear();
            GlobalVariables = std::move(loaded);
            break;
        case Move::kDatabasesShrunk:
            UserDatabase.SetDataCount(0, 2);
            Database::RemoveEntries(0, 1, 1);
            break;
        case Move::kMapChanged:
            services.mapNumber = 2;
            break;
        }
        RunGenerated(k, 78);
        return Collect(k);
    }

    void PrepareStorage(int32_t k, Storage storage, int32_t map) {
        SystemDatabase.SetDataCount(15, 20); // spare block 1, for the counters
        GlobalVariables.Reset();
        services.mapNumber = map;
        if (storage == Storage::kGrown) {
            std::vector<int32_t> larger = GlobalVariables.numberBlocks[0];
            larger.resize(larger.size() + 5000);
            GlobalVariables.numberBlocks[0] = std::move(larger);
        }
        // User-database type 0: two number items; kGrown also resizes it, which moves its cells.
        UserDatabase.SetTypeCount(1);
        UserDatabase.types[0].itemKinds = {kNumberItemKind, kNumberItemKind};
        UserDatabase.definitions[0].itemDefaults = {0, 0};
        UserDatabase.SetDataCount(0, 0);
        UserDatabase.SetDataCount(0, 3);
        if (storage == Storage::kGrown) {
            UserDatabase.SetDataCount(0, 400);
        }
        // Changeable type 0 likewise; kGrown first rebuilds the type list, which moves every cell.
        if (storage == Storage::kGrown) {
            ChangeableDatabase.SetTypeCount(0);
            ChangeableDatabase.SetTypeCount(6);
        }
        ChangeableDatabase.SetTypeCount(std::max<int32_t>(1, static_cast<int32_t>(ChangeableDatabase.types.size())));
        ChangeableDatabase.types[0].itemKinds = {kNumberItemKind, kNumberItemKind + 1};
        ChangeableDatabase.definitions[0].itemDefaults = {3, -2};
        ChangeableDatabase.SetDataCount(0, 0);
        ChangeableDatabase.SetDataCount(0, 3);
        for (int32_t d = 0; d < 3; ++d) {
            ChangeableDatabase.SetNumber(0, d, 0, 10 * d + 5);
            ChangeableDatabase.SetNumber(0, d, 1, -d);
        }
        for (int32_t n = 0; n < 10; ++n) {
            GlobalVariables.SetNumber(kVar + n, n * 3 - 4);
        }
        for (int32_t d = 0; d < 3; ++d) {
            for (int32_t i = 0; i < 2; ++i) {
                UserDatabase.SetNumber(0, d, i, d * 2 + i + 1);
            }
        }
        // Self variables of map events 0-3 differ between maps 1 and 2.
        for (int32_t m = 1; m <= 2; ++m) {
            for (int32_t e = 0; e < 4; ++e) {
                for (int32_t n = 0; n < 3; ++n) {
                    GlobalVariables.oneShotMap = m;
                    GlobalVariables.SetNumber(kMapSelf + 10 * e + n, m * 100 + e * 10 + n - 50);
                }
            }
        }
        if (storage == Storage::kShrunk) {
            GlobalVariables.numberBlocks[0].resize(4);
            UserDatabase.SetDataCount(0, 2);
            GlobalVariables.commonSelfNumbers[static_cast<size_t>(k)].clear();
        }
    }

    void RunGenerated(int32_t k, uint32_t seed) {
        services.randomState = seed;
        EventInterpreter interpreter;
        interpreter.Start(&CommonEvents[static_cast<size_t>(k)].commands, kCallingMapEvent, k);
        for (int frame = 0; frame < 3 && interpreter.commands != nullptr; ++frame) {
            RunFrame(interpreter);
        }
    }

    Outcome Collect(int32_t k) {
        Outcome outcome;
        for (int32_t n = 0; n < 10; ++n) {
            outcome.numbers.push_back(Var(n));
        }
        for (int32_t s = 0; s < 5; ++s) {
            outcome.selfNumbers.push_back(GlobalVariables.GetNumber(15000000 + k * 100 + s));
        }
        for (int32_t m = 1; m <= 2; ++m) {
            for (int32_t e = 0; e < 4; ++e) {
                for (int32_t n = 0; n < 3; ++n) {
                    GlobalVariables.oneShotMap = m;
                    outcome.mapSelfNumbers.push_back(GlobalVariables.GetNumber(kMapSelf + 10 * e + n));
                }
            }
        }
        for (int32_t d = 0; d < 3; ++d) {
            for (int32_t i = 0; i < 2; ++i) {
                outcome.cells.push_back(UserDatabase.GetNumber(0, d, i));
            }
        }
        for (int32_t d = 0; d < 4; ++d) {
            for (int32_t i = 0; i < 2; ++i) {
                outcome.changeableCells.push_back(ChangeableDatabase.GetNumber(0, d, i));
            }
        }
        outcome.changeableCells.push_back(ChangeableDatabase.GetDataCount(0));
        return outcome;
    }
    ~Precompiled() override { ChangeableDatabase = savedChangeable; }

    const Database savedChangeable = ChangeableDatabase;
};

// What the precompiled lists of the generated events held, so that the test
// shows it met every form it is meant to cover.
struct Coverage {
    int fastCodes = 0;
    int databaseFastCodes = 0;
    int products = 0;
    int endlessLoopEnds = 0;
    int multipleConditions = 0;    // precompiled heads of three or four comparisons
    int variableRightOperands = 0; // precompiled single comparisons against a variable
    int markersOfPlainHeads = 0;   // case markers after a head that stayed plain
    int labelJumps = 0;

    void Count(const std::vector<EventCommand> &list) {
        bool plainHead = false;
        for (const EventCommand &command : list) {
            const int32_t code = command.Code();
            fastCodes += code >= 103000 ? 1 : 0;
            databaseFastCodes += code == 250100 || code == 250101 ? 1 : 0;
            products += code == 210002 || code == 210030 || code == 210032 ? 1 : 0;
            endlessLoopEnds += code == 498000 ? 1 : 0;
            labelJumps += code == 213 && !command.jumpTargets.empty() ? 1 : 0;
            if (code == 111) {
                plainHead = command.jumpTargets.empty();
                multipleConditions += !plainHead && (command.arguments[1] & 0x0F) >= 3 ? 1 : 0;
            } else if (code >= 111000 && code <= 111006) {
                plainHead = false;
                variableRightOperands += !command.valueReferences[1].IsLiteral() ? 1 : 0;
            } else if (code == 401 && plainHead) {
                ++markersOfPlainHeads;
            }
        }
    }
};

TEST_F(Precompiled, GeneratedCommonEventsGiveTheSameResultsPlainAndPrecompiled) {
    std::mt19937 random(1234);
    Coverage coverage;
    for (int round = 0; round < 300; ++round) {
        const int32_t k = 1 + round % 4;
        CommonEvents[static_cast<size_t>(k)].commands = GenerateEvent(random, k);
        const std::vector<EventCommand> plain = CommonEvents[static_cast<size_t>(k)].commands;
        const Outcome expectedShrunk = RunEvent(k, 77, Storage::kShrunk);
        const Outcome expectedOnMap2 = RunEvent(k, 77, Storage::kAsStarted, 2);
        const Outcome expected = RunEvent(k, 77); // last, so that the precompiler sees storage as the game started
        PrecompileCommonEvents();
        coverage.Count(CommonEvents[static_cast<size_t>(k)].commands);
        EXPECT_EQ(RunEvent(k, 77), expected) << "round " << round;
        // After the storage was rebuilt larger (number block, both databases): the references still hold.
        EXPECT_EQ(RunEvent(k, 77, Storage::kGrown), expected) << "round " << round << " after a resize";
        // After a map change: map events' self variables are those of the new map.
        EXPECT_EQ(RunEvent(k, 77, Storage::kAsStarted, 2), expectedOnMap2) << "round " << round << " on map 2";
        // Cells that no longer exist send the commands to their plain forms.
        EXPECT_EQ(RunEvent(k, 77, Storage::kShrunk), expectedShrunk) << "round " << round << " shrunk";
        CommonEvents[static_cast<size_t>(k)].commands = plain;
    }
    UserDatabase.SetTypeCount(0);
    EXPECT_GT(coverage.fastCodes, 100);
    EXPECT_GT(coverage.databaseFastCodes, 20);
    EXPECT_GT(coverage.products, 20);
    EXPECT_GT(coverage.endlessLoopEnds, 5);
    EXPECT_GT(coverage.multipleConditions, 5);
    EXPECT_GT(coverage.variableRightOperands, 5);
    EXPECT_GT(coverage.markersOfPlainHeads, 5);
    EXPECT_GT(coverage.labelJumps, 10);
}

// The fast forms keep their cells' addresses between runs: a load, shrinking
// storage and a map change after a run must not leave one in use.
TEST_F(Precompiled, KeptCellsFollowStorageThatMovedBetweenRuns) {
    std::mt19937 random(4321);
    for (int round = 0; round < 100; ++round) {
        const int32_t k = 1 + round % 4;
        CommonEvents[static_cast<size_t>(k)].commands = GenerateEvent(random, k);
        const std::vector<EventCommand> plain = CommonEvents[static_cast<size_t>(k)].commands;
        std::vector<Outcome> expected;
        for (const Move move : kMoves) {
            expected.push_back(RunAroundMove(k, move));
        }
        PrecompileCommonEvents();
        size_t m = 0;
        for (const Move move : kMoves) {
            EXPECT_EQ(RunAroundMove(k, move), expected[m++]) << "round " << round << " move " << static_cast<int>(move);
        }
        CommonEvents[static_cast<size_t>(k)].commands = plain;
    }
    UserDatabase.SetTypeCount(0);
}

TEST_F(Precompiled, TheStepGuardStopsAPrecompiledLoopOnTheSameCommandAsAPlainOne) {
    // Endless loops of three and four variable operations: five million steps
    // end the frame in the middle of the straight run either way.
    for (const int32_t length : {3, 4}) {
        auto runFrame = [&](bool precompile) {
            GlobalVariables.Reset();
            recorder.Clear();
            std::vector<EventCommand> list = {Command({170})};
            for (int32_t n = 1; n <= length; ++n) {
                list.push_back(Command({121, kVar + n, kVar + n, n, 0})); // vn := vn + n
                list.back().indent = 1;
            }
            list.push_back(Command({498}));
            list.push_back(Command({kEndOfCommandList}));
            CommonEvents[1].commands = list;
            if (precompile) {
                PrecompileCommonEvents();
            }
            EventInterpreter interpreter;
            interpreter.Start(&CommonEvents[1].commands, -1, 1);
            RunFrame(interpreter);
            std::vector<int32_t> values = {interpreter.line};
            for (int32_t n = 1; n <= length; ++n) {
                values.push_back(Var(n));
            }
            const std::string location = recorder.ErrorBoxes().size() == 1 ? recorder.ErrorBoxes()[0].line3 : "";
            return std::pair{values, location};
        };
        const auto plain = runFrame(false);
        EXPECT_FALSE(plain.second.empty()) << "the guard's box names where it stopped";
        EXPECT_NE(plain.first[1], plain.first[length] / length) << "it stopped inside the run";
        EXPECT_EQ(runFrame(true), plain) << length << " operations";
    }
}

TEST_F(Precompiled, CommentRunsLoopsAndDivisionsTakeTheirFastCodes) {
    CommonEvents[1].commands = {
        Command({103}),
        Command({103}),
        Command({103}),
        Command({103}),
        Command({121, kVar, 5, 5, Flags(4, 1, 0)}), // x /= (5 - 5): never 210041
        Command({121, kVar, 5, 3, Flags(4, 1, 0)}), // x /= (5 - 3)
        Command({179, 0}),
        Command({498}),
        Command({kEndOfCommandList}),
    };
    CommonEvents[1].commands[6].indent = 0;
    PrecompileCommonEvents();
    const auto &list = CommonEvents[1].commands;
    EXPECT_EQ(list[0].Code(), 103000);
    EXPECT_EQ(list[0].jumpTargets, std::vector<int32_t>{3});
    EXPECT_EQ(list[4].Code(), 121);
    EXPECT_EQ(list[5].Code(), 210041);
    EXPECT_EQ(list[6].Code(), 179000);
    EXPECT_EQ(list[7].Code(), 498001);
}

TEST_F(Precompiled, AValueWatchTextInTestPlayUndoesEveryFastCode) {
    TestPlay = 1;
    CommonEvents[1].commands = {Command({103}), Command({103}), Command({kEndOfCommandList})};
    EventCommand watch = Command({106});
    watch.strings = {"ValWatch:2000000"};
    CommonEvents[2].commands = {watch, Command({kEndOfCommandList})};
    PrecompileCommonEvents();
    TestPlay = 0;
    EXPECT_EQ(CommonEvents[1].commands[0].Code(), 103);
    EXPECT_TRUE(CommonEvents[1].commands[0].jumpTargets.empty());
}

TEST_F(Precompiled, ALiteralLeftOperandKeepsTheConditionPlain) {
    CommonEvents[1].commands = {Command({111, 1, 5, 3, 0x10}),    Command({401, 1}), Command({499}),
                                Command({111, 1, kVar, 3, 0x10}), Command({401, 1}), Command({499}),
                                Command({kEndOfCommandList})};
    PrecompileCommonEvents();
    EXPECT_EQ(CommonEvents[1].commands[0].Code(), 111);
    EXPECT_TRUE(CommonEvents[1].commands[0].jumpTargets.empty());
    EXPECT_EQ(CommonEvents[1].commands[3].Code(), 111000);
}

} // namespace
