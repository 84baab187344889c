// Command lists that the interpreter benchmarks run, in the benchmark process
// and in the player, each with the plain C++ that does the same work on the
// same values: one pass of a common-event call, and one pass of database
// reads. A pass is the body of a counted loop.
#pragma once

#include <cstdint>
#include <vector>

#include "game/data/event_records.h"

namespace interpreter_loops {

constexpr int32_t kVar = 2000000;             // normal variable 0
constexpr int32_t kSelf = 1600000;            // this common event's self variable 0
constexpr int32_t kUserCell = 1000000000;     // user database type 0, datum 0, item 0
constexpr int32_t kUserDatabaseBits = 2 << 8; // database command: the user database
constexpr int32_t kRead = 1 << 12;            // database command: read a cell into a variable
constexpr int32_t kReadItems = 8;             // items read in a pass of database reads
constexpr int32_t kReadData = 8;              // data the passes of database reads go through

inline EventCommand Line(uint8_t indent, std::vector<int32_t> arguments) {
    EventCommand command;
    command.indent = indent;
    command.arguments = std::move(arguments);
    return command;
}

// A counted loop of `passes` passes of `body`, which is indented one more.
inline std::vector<EventCommand> CountedLoop(int32_t passes, const std::vector<EventCommand> &body) {
    std::vector<EventCommand> list = {Line(0, {179, passes})};
    for (EventCommand command : body) {
        ++command.indent;
        list.push_back(std::move(command));
    }
    list.push_back(Line(0, {498}));
    return list;
}

// Plain 32-bit arithmetic with wrap-around, as the precompiled forms compute.
inline int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t Sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t Mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// ---- Calls: v2 := call `callee` (v1), which returns its self variable 1 =
// twice its argument; v1 := v1 + 1; v3 += v2.
inline std::vector<EventCommand> CallPass(int32_t callee) {
    return {Line(0, {210, 500000 + callee, 1 | (1 << 24), kVar + 1, kVar + 2}), // v2 := call (v1)
            Line(0, {121, kVar + 1, kVar + 1, 1, 0x0000}),                      // v1 := v1 + 1
            Line(0, {121, kVar + 3, kVar + 2, 0, 0x0100})};                     // v3 += v2
}

// The callee's list; its return value is self variable 1.
inline std::vector<EventCommand> CalleeList() {
    return {Line(0, {121, kSelf + 1, kSelf, 2, 0x2000}), // s1 := s0 * 2
            Line(0, {-1})};
}
constexpr int32_t kCalleeReturn = 1;

// Keeps the C++ call a real call, as the interpreter's is.
[[gnu::noinline]] inline int32_t Callee(int32_t *self, int32_t argument) {
    self[0] = argument;
    self[1] = Mul(self[0], 2);
    return self[1];
}

// values: v1-v3, then the callee's s0 and s1.
inline void CallPasses(std::vector<int32_t> &v, int32_t passes) {
    for (int32_t n = 0; n < passes; ++n) {
        v[1] = Callee(&v[3], v[0]);
        v[0] = Add(v[0], 1);
        v[2] = Add(v[2], v[1]);
    }
}

// ---- Database reads: s0 := s0 + 1; s1 := s0 % 8; s2 += cell(0, s1, i) of
// the user database for items 0-7. The self variables are those of the
// running common event, or with `self` 1100000 those of the running map event.
inline std::vector<EventCommand> ReadPass(int32_t self = kSelf) {
    std::vector<EventCommand> pass = {Line(0, {121, self, self, 1, 0x0000}),              // s0 := s0 + 1
                                      Line(0, {121, self + 1, self, kReadData, 0x4000})}; // s1 := s0 % 8
    for (int32_t item = 0; item < kReadItems; ++item) {
        pass.push_back(Line(0, {250, 0, self + 1, item, kUserDatabaseBits | kRead | (1 << 4), self + 2})); // s2 += cell
    }
    return pass;
}
constexpr int32_t kMapEventSelf = 1100000; // the running map event's self variable 0

// The value of cell (d, i) the reads start from.
inline int32_t ReadCellValue(int32_t d, int32_t item) {
    return 7 * d + item;
}

// values: s0-s2, then the cells (d, i) at 3 + 8d + i, a plain indexed array.
inline void ReadPasses(std::vector<int32_t> &v, int32_t passes) {
    int32_t *self = v.data();
    const int32_t *cell = v.data() + 3;
    for (int32_t n = 0; n < passes; ++n) {
        self[0] = Add(self[0], 1);
        self[1] = self[0] % kReadData;
        for (int32_t item = 0; item < kReadItems; ++item) {
            self[2] = Add(self[2], cell[kReadItems * self[1] + item]);
        }
    }
}

} // namespace interpreter_loops
