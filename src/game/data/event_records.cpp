/*
 * Reads the event records shared by map events and common events from data files and save data
 * through a cursor, and writes move routes back in save form. Each reader takes its fields in
 * stored order and lets the cursor's overrun flag carry failure, so a single final !cursor.overrun
 * test decides its result. Every stored count passes CountFits before anything is resized.
 * EventPage::Read reads its route with MoveRoute::Read and each line with EventCommand::Read,
 * which may read one route of its own. MoveRoute::Skip walks the same layout by hand over the raw
 * bytes, and CheckPageConditions turns a page's stored operands into this event's codes before
 * comparing them.
 */
#include "game/data/event_records.h"

#include <algorithm>

namespace {

// The fewest bytes a stored element can take: a command line is four count and
// flag bytes, a move step three, a string its 32-bit count.
constexpr size_t kMinimumCommandBytes = 4;
constexpr size_t kMinimumMoveCommandBytes = 3;
constexpr size_t kMinimumStringBytes = 4;
constexpr size_t kIntBytes = 4;

// When CountFits refuses the count, the vector keeps its previous contents; otherwise it is
// replaced by exactly `count` values.
void ReadInts(ByteCursor &cursor, std::vector<int32_t> &values, int32_t count) {
    if (!cursor.CountFits(count, kIntBytes)) {
        return;
    }
    values.resize(static_cast<size_t>(count));
    for (int32_t &value : values) {
        value = cursor.ReadInt32();
    }
}

// Reads `count` bytes into the first entries of `options`, growing it when shorter.
void ReadOptionBytes(ByteCursor &cursor, std::vector<uint8_t> &options, int32_t count) {
    if (!cursor.CountFits(count, 1)) {
        return;
    }
    // Entries past `count` keep their old values: a stored count of 1 over a page's default three
    // zeros replaces only [0].
    if (options.size() < static_cast<size_t>(count)) {
        options.resize(static_cast<size_t>(count));
    }
    std::span<const uint8_t> bytes = cursor.ReadBytes(static_cast<size_t>(count));
    std::copy(bytes.begin(), bytes.end(), options.begin());
}

// Little-endian: 0x01020304 is appended as 04 03 02 01, and negative values go out as their
// two's-complement bits.
void AppendInt32(std::vector<uint8_t> &out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(bits >> shift));
    }
}

// Self variables (1,000,000 + event * 10 + n) and this event's information
// (9,190,000 + field) become those of event `eventId`. Wraps like the 32-bit
// arithmetic it stands for.
int32_t SelfCode(int32_t code, int32_t base, int32_t eventId) {
    // Only the last digit of `code` survives: self variable 1000003 for event 7 becomes 1000000 +
    // 70 + 3 = 1000073.
    return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(eventId) * 10u +
                                static_cast<uint32_t>(code % 10));
}

int32_t ResolveThisEventInfo(int32_t code, int32_t eventId) {
    // For example, 9190005 for event 12 becomes 9100000 + 120 + 5 = 9100125; codes outside the
    // range are returned unchanged.
    return code >= 9190000 && code <= 9199999 ? SelfCode(code, 9100000, eventId) : code;
}

} // namespace

// Layout: code byte, argument count byte (0-255, so it is never negative), the arguments, a length
// byte and that many text bytes. The text stops at the first zero, so the terminator WriteToSave
// appends does not become part of it.
bool MoveCommand::Read(ByteCursor &cursor) {
    code = cursor.ReadByte();
    ReadInts(cursor, arguments, cursor.ReadByte());
    const uint8_t length = cursor.ReadByte();
    std::span<const uint8_t> bytes = cursor.ReadBytes(length);
    text.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    return !cursor.overrun;
}

bool MoveRoute::Read(ByteCursor &cursor) {
    animationSpeed = cursor.ReadByte();
    moveSpeed = cursor.ReadByte();
    moveFrequency = cursor.ReadByte();
    moveType = cursor.ReadByte();
    characterFlags = cursor.ReadByte();
    routeFlags = cursor.ReadByte();
    const int32_t count = cursor.ReadInt32();
    // Overrun is tested before the limit, so a truncated count fails as damage and not as a
    // refused route.
    if (cursor.overrun) {
        return false;
    }
    // By this point the six option bytes have already been assigned, even though the route is
    // refused.
    if (count > kMaximumMoveRouteCommands) {
        return false;
    }
    // Each step takes at least three bytes (code, argument count, length), so 10 bytes left allow
    // at most 3 steps before anything is allocated.
    if (!cursor.CountFits(count, kMinimumMoveCommandBytes)) {
        return false;
    }
    commands.resize(static_cast<size_t>(count));
    for (MoveCommand &command : commands) {
        // The steps before a failing one stay read; those after it stay default.
        if (!command.Read(cursor)) {
            return false;
        }
    }
    return true;
}

bool MoveRoute::Skip(ByteCursor &cursor) {
    // Read fails exactly where one of these bytes is missing, or on the count.
    const std::span<const uint8_t> data = cursor.data;
    size_t at = cursor.position;
    const auto left = [&] { return at < data.size() ? data.size() - at : 0; };
    // Six option bytes and four count bytes; the count is assembled little-endian from offsets 6-9
    // without moving the cursor.
    if (left() < 6 + 4) {
        // Except for a refused count, a failure leaves the position unchanged and only marks the
        // overrun.
        cursor.MarkOverrun();
        return false;
    }
    const int32_t count =
        static_cast<int32_t>(static_cast<uint32_t>(data[at + 6]) | (static_cast<uint32_t>(data[at + 7]) << 8) |
                             (static_cast<uint32_t>(data[at + 8]) << 16) | (static_cast<uint32_t>(data[at + 9]) << 24));
    at += 10;
    if (count > kMaximumMoveRouteCommands) {
        cursor.position = at;
        return false;
    }
    // The same three-byte minimum per step as Read's CountFits test, with a negative count treated
    // as damage.
    if (count < 0 || static_cast<size_t>(count) > left() / kMinimumMoveCommandBytes) {
        cursor.MarkOverrun();
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Code and argument count, the arguments, the text length, the text.
        if (left() < 2) {
            cursor.MarkOverrun();
            return false;
        }
        // Byte 1 of a step is its argument count, four bytes each, and one more byte holds the
        // text length: 2 arguments and 5 text bytes span 2 + 8 + 1 + 5 = 16 bytes.
        const size_t argumentBytes = size_t{data[at + 1]} * kIntBytes;
        at += 2;
        if (left() < argumentBytes + 1) {
            cursor.MarkOverrun();
            return false;
        }
        at += argumentBytes;
        const size_t length = data[at];
        at += 1;
        if (left() < length) {
            cursor.MarkOverrun();
            return false;
        }
        at += length;
    }
    cursor.position = at;
    return true;
}

void MoveRoute::WriteToSave(std::vector<uint8_t> &out) const {
    out.insert(out.end(), {animationSpeed, moveSpeed, moveFrequency, moveType, characterFlags, routeFlags});
    // The command count is written uncapped; only the per-step counts are limited.
    AppendInt32(out, static_cast<int32_t>(commands.size()));
    for (const MoveCommand &command : commands) {
        const size_t argumentCount = std::min<size_t>(command.arguments.size(), 255);
        // find gives npos when there is no zero, so the size capped at 254 wins. Text "abc" is
        // stored as 4, 'a', 'b', 'c', 0, and a zero inside the text cuts it there.
        const size_t textLength = std::min<size_t>(command.text.find('\0'), std::min<size_t>(command.text.size(), 254));
        out.push_back(command.code);
        out.push_back(static_cast<uint8_t>(argumentCount));
        for (size_t i = 0; i < argumentCount; ++i) {
            AppendInt32(out, command.arguments[i]);
        }
        out.push_back(static_cast<uint8_t>(textLength + 1));
        out.insert(out.end(), command.text.begin(), command.text.begin() + static_cast<ptrdiff_t>(textLength));
        out.push_back(0);
    }
}

bool EventCommand::Read(DataFileCursor &cursor) {
    // The argument count is a signed byte; when CountFits refuses it, the arguments keep their
    // previous contents.
    ReadInts(cursor, arguments, cursor.ReadSignedByte());
    indent = cursor.ReadByte();
    const int8_t stringCount = cursor.ReadSignedByte();
    if (cursor.CountFits(stringCount, kMinimumStringBytes)) {
        strings.resize(static_cast<size_t>(stringCount));
        for (std::string &text : strings) {
            text = cursor.ReadString();
        }
    }
    // Only overrun is tested afterwards, so a route refused for its count still counts as success
    // here, with its option bytes read and no steps.
    if (cursor.ReadSignedByte() >= 1 && !cursor.overrun) {
        moveRoutes.resize(1);
        moveRoutes[0].Read(cursor);
    }
    return !cursor.overrun;
}

bool EventPage::ReadGraphic(DataFileCursor &cursor) {
    tileGraphic = cursor.ReadInt32();
    graphicName = cursor.ReadString();
    direction = cursor.ReadByte();
    pattern = cursor.ReadByte();
    opacity = cursor.ReadByte();
    blendMode = cursor.ReadByte();
    return !cursor.overrun;
}

bool EventPage::Read(DataFileCursor &cursor) {
    // One leading byte is passed over here, and one trailing byte after the options.
    cursor.Skip(1);
    // The graphic's result is not checked; an overrun it causes is caught by the final test.
    ReadGraphic(cursor);
    conditions.trigger = cursor.ReadByte();
    for (uint8_t &condition : conditions.conditions) {
        condition = cursor.ReadByte();
    }
    for (int32_t &operand : conditions.left) {
        operand = cursor.ReadInt32();
    }
    for (int32_t &operand : conditions.right) {
        operand = cursor.ReadInt32();
    }
    moveRoute.Read(cursor); // a refused route leaves the page's route empty and reading goes on
    // Kept as stored even when refused, so it can differ from commands.size().
    commandCount = cursor.ReadInt32();
    commands.clear();
    if (cursor.CountFits(commandCount, kMinimumCommandBytes)) {
        for (int32_t i = 0; i < commandCount && !cursor.overrun; ++i) {
            // Each line is appended before it is read, so one that overruns stays in the list and
            // ends the loop.
            commands.emplace_back().Read(cursor);
        }
    }
    // These steps make sure a last line with an argument 0 exists before the write, even when the
    // list was empty or refused.
    if (commands.empty()) {
        commands.emplace_back();
    }
    if (commands.back().arguments.empty()) {
        commands.back().arguments.resize(1);
    }
    commands.back().arguments[0] = kEndOfCommandList;
    ReadOptionBytes(cursor, options, cursor.ReadInt32());
    cursor.Skip(1);
    return !cursor.overrun;
}

bool MapEventDef::Read(DataFileCursor &cursor) {
    // Four leading bytes are passed over. The pages are not touched, and the options grow from
    // empty to the stored count.
    cursor.Skip(4);
    id = cursor.ReadInt32();
    name = cursor.ReadString();
    x = cursor.ReadInt32();
    y = cursor.ReadInt32();
    pageCount = cursor.ReadInt32();
    ReadOptionBytes(cursor, options, cursor.ReadInt32());
    return !cursor.overrun;
}

bool CheckPageConditions(const PageConditions &conditions, int32_t eventId, const VariableNumberReader &readNumber) {
    for (int k = 0; k < 4; ++k) {
        const uint8_t condition = conditions.conditions[k];
        // The default condition byte 0x20 has bit 0 clear, so a page left at its defaults passes
        // at once; conditions after the first unused one are never checked.
        if ((condition & 1) == 0) {
            return true;
        }
        int32_t left = conditions.left[k];
        if (left >= 1000000 && left <= 1199999) {
            left = SelfCode(left, 1000000, eventId);
        }
        left = ResolveThisEventInfo(left, eventId);
        int32_t right = conditions.right[k];
        // Left operands anywhere in 1000000-1199999 are re-based, right ones only in
        // 1100000-1199999, so a right side of 1000003 is read as stored.
        if (right >= 1100000 && right <= 1199999) {
            right = SelfCode(right, 1000000, eventId);
        }
        right = ResolveThisEventInfo(right, eventId);
        // The high nibble is the kind: 0x21 is in use and compares with kind 2, equality.
        if (!CompareNumbers(static_cast<uint8_t>(condition >> 4), readNumber(left), readNumber(right))) {
            return false;
        }
    }
    return true;
}
