// The variable operation command (121): a calculation of two operands combined
// into one or more targets by an assignment operator, in integer or real
// arithmetic, with the string join for string targets and the precompiled
// forms that work on resolved references.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "game/catalogue/catalogue.h"
#include "game/data/game_services.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/fast_forms.h"
#include "game/interpreter/interpreter_services.h"
#include "game/interpreter/location_text.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"

namespace {

// Operand codes at or above this are read through the interpreter; an indirect operand or indirect
// target that resolves below it is reported and ends the command.
constexpr int32_t kLiteralEnd = 1000000;
// A target argument equal to this selects a database cell, whose code DatabaseTargetCode builds
// from arguments 5 to 7 on top of this base.
constexpr int32_t kDatabaseTarget = 1100000000;
// Pi to ten places, used to convert tenths of a degree: a full turn is 3600 tenths.
constexpr double kPi = 3.1415926535;
// OperandText turns a string read as exactly this marker into empty text, so a failed read adds
// nothing to a join.
constexpr char kErrorText[] = "<<ERROR>>";

// Arguments past the end read as 0, so a short argument list behaves as if padded with zeros.
int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

// Clamps into the int32 range, e.g. 3000000000 gives 2147483647 and -3000000000 gives -2147483648.
int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A double truncated toward zero into 64 bits; NaN gives 0, out of range saturates.
int64_t TruncateTo64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 9.2e18 lies just below 2^63 (about 9.223e18), so the cast below only ever receives values
    // that fit in int64.
    if (value >= 9.2e18) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -9.2e18) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

// Division and remainder that never fault: a zero divisor counts as 1.
int64_t Divide(int64_t a, int64_t b) {
    // Operands arrive as int32 widened to int64, so INT32_MIN / -1 gives 2147483648 instead of
    // overflowing; callers saturate or wrap it.
    return a / (b == 0 ? 1 : b);
}

int64_t Remainder(int64_t a, int64_t b) {
    // With a zero divisor the result is always 0, since any a % 1 is 0.
    return a % (b == 0 ? 1 : b);
}

// Direction of (a, b) in tenths of a degree, 0 to 3599: the atan2 radians are divided by -pi and
// scaled by 1800, and 3600 minus that is reduced modulo 3600. E.g. a=0, b=1: atan2 is pi/2, turn
// is -900, and (3600+900)%3600 gives 900. For a=0, b=-1, turn is 900 and the result is 2700.
int32_t Angle(int32_t a, int32_t b) {
    const int64_t turn = TruncateTo64(std::atan2(static_cast<double>(b), static_cast<double>(a)) / -kPi * 1800.0);
    return static_cast<int32_t>((3600 - turn) % 3600);
}

// Sine of an angle in tenths of a degree, scaled by 1000 and truncated: 900 gives 1000. Because
// kPi is slightly below pi and the product is truncated, 300 gives 499, not 500.
int32_t SineOf(double tenths) {
    return Saturate(TruncateTo64(std::sin(tenths * kPi / 1800.0) * 1000.0));
}

// Cosine counterpart of SineOf, with the same scaling by 1000 and the same truncation toward zero.
int32_t CosineOf(double tenths) {
    return Saturate(TruncateTo64(std::cos(tenths * kPi / 1800.0) * 1000.0));
}

// Gives an inclusive range between the two bounds in either order, with the span computed in 64
// bits. E.g. a=5, b=2: span 4, results 2 to 5. a=INT32_MIN, b=INT32_MAX spans 2^32 values without
// overflow.
int64_t RandomBetween(int32_t a, int32_t b) {
    const uint64_t r = Services().NextRandom();
    const uint64_t span = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(a) - b)) + 1;
    return static_cast<int64_t>(r % span) + std::min(a, b);
}

// Combines the two right-hand operands by the calculation code from flag bits 12 to 15. Sums,
// differences and products are clamped to ±2000000000; quotient and remainder use the zero-safe
// helpers; unknown codes give 0.
int64_t IntegerCalculation(int32_t calculation, int32_t a, int32_t b) {
    switch (calculation) {
    case 0:
        return LimitToTwoBillion(static_cast<int64_t>(a) + b);
    case 1:
        return LimitToTwoBillion(static_cast<int64_t>(a) - b);
    case 2:
        return LimitToTwoBillion(static_cast<int64_t>(a) * b);
    case 3:
        return Divide(a, b);
    case 4:
        return Remainder(a, b);
    case 5:
        return a & b;
    case 6:
        return RandomBetween(a, b);
    default:
        return 0;
    }
}

// The stored value of the integer mode, before the million limit.
int32_t IntegerAssignment(int32_t op, int32_t x, int64_t f64, int32_t a, int32_t b) {
    // The 64-bit calculation result is saturated first, so the ops below work on int32 even after
    // INT32_MIN / -1.
    const int32_t f = Saturate(f64);
    switch (op) {
    case 0:
        return f;
    case 1:
        return LimitToTwoBillion(static_cast<int64_t>(x) + f);
    case 2:
        return LimitToTwoBillion(static_cast<int64_t>(x) - f);
    case 3:
        return LimitToTwoBillion(static_cast<int64_t>(x) * f);
    case 4:
        return Saturate(Divide(x, f));
    case 5:
        return Saturate(Remainder(x, f));
    case 6:
        return std::max(x, f);
    case 7:
        return std::min(x, f);
    case 8:
        // The absolute value is taken in 64 bits, so INT32_MIN saturates to INT32_MAX instead of
        // staying negative.
        return Saturate(std::llabs(static_cast<int64_t>(f)));
    case 9:
        // The angle ignores both x and f and uses the raw operands, with b already adjusted by the
        // caller.
        return Angle(a, b);
    case 10:
        return SineOf(f);
    case 11:
        return CosineOf(f);
    default:
        return x;
    }
}

// Real counterpart of IntegerCalculation: sums and quotients keep their fractions, e.g. 7 / 2
// gives 3.5 rather than 3. Only the product is clamped here; the remainder stays integral.
double RealCalculation(int32_t calculation, int32_t a, int32_t b) {
    switch (calculation) {
    case 0:
        return static_cast<double>(a) + b;
    case 1:
        return static_cast<double>(a) - b;
    case 2:
        return std::clamp(static_cast<double>(a) * b, -2000000000.0, 2000000000.0);
    case 3:
        return static_cast<double>(a) / (b == 0 ? 1.0 : static_cast<double>(b));
    case 4:
        return static_cast<double>(Remainder(a, b));
    case 5:
        return a & b;
    default:
        return 0.0; // random and unknown calculations have no real form
    }
}

// Applies the op to x in double arithmetic and truncates only once at the end, clamped to
// ±2000000000. E.g. x=10, f=0.5 with op 3 gives 5, where integer mode would truncate f to 0 first.
int32_t RealAssignment(int32_t op, int32_t x, double f, int32_t a, int32_t b) {
    double result = x;
    switch (op) {
    case 0:
        result = f;
        break;
    case 1:
        result = x + f;
        break;
    case 2:
        result = x - f;
        break;
    case 3: {
        // The product is first estimated with f truncated to a whole number, capped at ±4e9 so
        // that x*whole fits in int64. An estimate at or beyond ±2e9 pins the result to ±2000000000
        // without the real multiply. E.g. x=1000000, f=2500.7: whole is 2500, exact is 2.5e9,
        // result 2000000000.
        const int64_t whole = std::clamp<int64_t>(TruncateTo64(f), -4000000000LL, 4000000000LL);
        const int64_t exact = static_cast<int64_t>(x) * whole;
        if (exact >= 2000000000 || exact <= -2000000000) {
            return exact > 0 ? 2000000000 : -2000000000;
        }
        result = x * f;
        break;
    }
    case 4:
        result = x / (f == 0.0 ? 1.0 : f);
        break;
    case 5:
        // The divisor is truncated first, so f=2.9 acts as 2, and an f that truncates to 0 counts
        // as 1.
        result = static_cast<double>(Remainder(x, TruncateTo64(f)));
        break;
    case 6:
        result = f > x ? f : x;
        break;
    case 7:
        result = f < x ? f : x;
        break;
    case 8:
        result = f < 0 ? -f : f;
        break;
    case 9:
        return Angle(a, b);
    case 10:
        return SineOf(f);
    case 11:
        return CosineOf(f);
    default:
        break;
    }
    return LimitToTwoBillion(TruncateTo64(result));
}

void ShowCodeError(const char16_t *message, int32_t code) {
    const std::string line = FormatText(GetLocalizedText(message), code);
    const std::string location = GetProcessingLocationText();
    ShowErrorBox(true, line.c_str(), location.c_str(), "");
}

// The value of an operand code: numbers directly, string codes read as decimal text.
int32_t NumberOrDecimal(EventInterpreter &interpreter, int32_t code) {
    if (IsNumberVariableCode(code)) {
        return interpreter.GetOperandNumber(code);
    }
    // ReadDecimalText takes leading digits only, so "12ab" gives 12 and text with no digits gives
    // 0.
    return ReadDecimalText(interpreter.GetOperandString(code));
}

// Operand 1 or 2 of the general form; false after an error.
bool ReadOperand(EventInterpreter &interpreter, int32_t argument, bool literal, bool indirect, const char16_t *error,
                 int32_t *value) {
    // A literal argument is the value itself; otherwise the argument is an operand code read
    // through the interpreter.
    int32_t v = literal ? argument : NumberOrDecimal(interpreter, argument);
    if (indirect) {
        // With indirection the value read is itself a code; one below kLiteralEnd is reported with
        // the given message and makes the caller stop the command.
        if (v < kLiteralEnd) {
            ShowCodeError(error, v);
            return false;
        }
        v = NumberOrDecimal(interpreter, v);
    }
    *value = v;
    return true;
}

// Each of arguments 5 to 7 is used as it stands when below kLiteralEnd, or read through the
// interpreter otherwise. The code is a5*1000000 + a6*100 + a7 + kDatabaseTarget, computed in 64
// bits and saturated. E.g. 2, 3, 4 gives 1102000304.
int32_t DatabaseTargetCode(EventInterpreter &interpreter, const EventCommand &command) {
    auto operand = [&](size_t index) {
        const int32_t v = Argument(command, index);
        return v >= kLiteralEnd ? interpreter.GetOperandNumber(v) : v;
    };
    const int64_t code = static_cast<int64_t>(operand(5)) * 1000000 + static_cast<int64_t>(operand(6)) * 100 +
                         operand(7) + kDatabaseTarget;
    return Saturate(code);
}

std::string OperandText(EventInterpreter &interpreter, int32_t code) {
    std::string text = interpreter.GetOperandString(code);
    return text == kErrorText ? std::string() : text;
}

// Joins text into a string target. Operand codes are taken as they stand or, with flags 0x20 and
// 0x40, read from a number variable first. The first operand must name a string source: a number
// code or the literal flag 0x04 shows the error box and leaves the target unchanged.
void AssignString(EventInterpreter &interpreter, const EventCommand &command, int32_t target) {
    const int32_t flags = Argument(command, 4);
    const int32_t op = (flags >> 8) & 0x0F;
    const int32_t calculation = (flags >> 12) & 0x0F;
    // Op 1 appends to the target's current text; every other op starts from empty text, so the
    // target is overwritten.
    std::string start = op == 1 ? interpreter.GetOperandString(target) : std::string();
    const int32_t code1 =
        (flags & 0x20) != 0 ? interpreter.GetOperandNumber(Argument(command, 2)) : Argument(command, 2);
    const int32_t code2 =
        (flags & 0x40) != 0 ? interpreter.GetOperandNumber(Argument(command, 3)) : Argument(command, 3);
    std::string joined;
    // A first code of 0 means there is no first operand, and it is neither checked nor joined.
    if (code1 != 0) {
        if (IsNumberVariableCode(code1) || (flags & 0x04) != 0) {
            const std::string line1 =
                GetLocalizedText(u"エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました");
            const std::string line2 = GetLocalizedText(u"格納したい場合は、「右辺の左」にだけ、数値を格納して下さい");
            const std::string location = GetProcessingLocationText();
            ShowErrorBox(true, line1.c_str(), line2.c_str(), location.c_str());
            return;
        }
        joined += OperandText(interpreter, code1);
    }
    // The second operand joins only under calculation 0; any other calculation uses the first
    // operand alone.
    if (calculation == 0 && code2 != 0) {
        joined += OperandText(interpreter, code2);
    }
    // Only the newly joined part is expanded; text kept by op 1 is added back unexpanded.
    start += ExpandCommandText(interpreter, joined, interpreter.startMap, 0);
    interpreter.SetOperandString(target, start);
}

// One target of the general form; false when an error ends the command.
bool SetOneTarget(EventInterpreter &interpreter, const EventCommand &command, int32_t i, bool range) {
    const int32_t flags = Argument(command, 4);
    // The database code does not depend on i, so every step of a range acts on the same cell.
    const bool database = Argument(command, 1) == kDatabaseTarget;
    // Ordinary targets are consecutive codes, e.g. base 1000000 with i=2 gives 1000002, saturated
    // against overflow.
    int32_t target = database ? DatabaseTargetCode(interpreter, command) : Saturate(int64_t{Argument(command, 1)} + i);
    // Flag 0x10 means the target holds the code of the real target; a held code below kLiteralEnd
    // is reported and ends the command.
    if ((flags & 0x10) != 0) {
        const int32_t v = interpreter.GetOperandNumber(target);
        if (v < kLiteralEnd) {
            ShowCodeError(u"変数操作エラーD：999999以下の場所に格納しようとしました > %d", v);
            return false;
        }
        target = v;
    }
    // Outside a range a string target gets the join, which ends the command. Inside a range string
    // targets are skipped and the loop moves on to the next code.
    if (!IsNumberVariableCode(target)) {
        if (!range) {
            AssignString(interpreter, command, target);
            return false; // the string join ends the command
        }
        return true;
    }
    // x is the target's value before assignment; every op except assign, angle, sine and cosine
    // combines with it.
    const int32_t x = interpreter.GetOperandNumber(target);
    int32_t a = 0;
    int32_t b = 0;
    if (!ReadOperand(interpreter, Argument(command, 2), (flags & 0x04) != 0, (flags & 0x20) != 0,
                     u"変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d", &a) ||
        !ReadOperand(interpreter, Argument(command, 3), (flags & 0x08) != 0, (flags & 0x40) != 0,
                     u"変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d", &b)) {
        return false;
    }
    // The map refresh is requested only after both operands were read without error.
    InterpreterWorld().SetMapRefreshNeeded();
    const int32_t op = (flags >> 8) & 0x0F;
    const int32_t calculation = (flags >> 12) & 0x0F;
    // For calculations 3 and 4 a zero second operand becomes 1, matching the divisor rule. This
    // adjusted value reaches only the angle op; the calculation itself still receives the raw b.
    const int32_t angleB = b == 0 && (calculation == 3 || calculation == 4) ? 1 : b;
    int32_t value = 0;
    // Flag 0x02 selects real arithmetic; flag 0x01 selects the ±999999 limit applied below.
    if ((flags & 0x02) != 0) {
        value = RealAssignment(op, x, RealCalculation(calculation, a, b), a, angleB);
    } else {
        value = IntegerAssignment(op, x, IntegerCalculation(calculation, a, b), a, angleB);
    }
    // The angle result, 0 to 3599, skips the million limit; every other op is limited when flag
    // 0x01 is set.
    if (op != 9) {
        value = LimitToMillion((flags & 0x01) != 0, value);
    }
    interpreter.SetOperandNumber(target, value);
    return true;
}

// Plain 32-bit arithmetic with wrap-around of the precompiled forms.
int32_t Wrap(int64_t value) {
    // The value is reduced modulo 2^32 through unsigned casts, e.g. 2147483648 becomes
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

} // namespace

// Skips leading C whitespace, takes an optional sign, then decimal digits up to the first other
// character. The magnitude is capped while reading and saturated at the end: "  +42x" gives 42,
// "-99999999999" gives INT32_MIN, and empty text gives 0.
int32_t ReadDecimalText(const std::string &text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                text[at] == '\v' || text[at] == '\f')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Capping at 2^32 keeps value*10 inside int64 on every step, and any magnitude above the
        // int32 range saturates alike.
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t{1} << 32);
        ++at;
    }
    return Saturate(negative ? -value : value);
}

// Integer assignment without operands a and b: op 9 then gives the angle of (0, 0), which is 0.
int32_t PlainAssignmentLimited(int32_t op, int32_t x, int32_t f) {
    return IntegerAssignment(op, x, f, 0, 0);
}

// Unlike IntegerCalculation, sums, differences and products wrap around 32 bits instead of
// clamping, e.g. 2000000000 + 2000000000 gives -294967296. A zero divisor leaves a unchanged and a
// zero remainder divisor gives 0, as in the general form.
int32_t PlainCalculation(int32_t calculation, int32_t a, int32_t b) {
    switch (calculation) {
    case 0:
        return Wrap(int64_t{a} + b);
    case 1:
        return Wrap(int64_t{a} - b);
    case 2:
        return Wrap(int64_t{a} * b);
    case 3:
        // INT32_MIN / -1 gives 2147483648 in 64 bits, which wraps back to INT32_MIN.
        return b == 0 ? a : Wrap(int64_t{a} / b);
    case 4:
        return b == 0 ? 0 : Wrap(int64_t{a} % b);
    case 5:
        return a & b;
    case 6:
        return static_cast<int32_t>(RandomBetween(a, b));
    default:
        return 0;
    }
}

// Wrapping counterpart of IntegerAssignment, with no ±2000000000 clamp and no million limit. Op 8
// applied to INT32_MIN wraps back to INT32_MIN.
int32_t PlainAssignment(int32_t op, int32_t x, int32_t f, int32_t a, int32_t b) {
    switch (op) {
    case 0:
        return f;
    case 1:
        return Wrap(int64_t{x} + f);
    case 2:
        return Wrap(int64_t{x} - f);
    case 3:
        return Wrap(int64_t{x} * f);
    case 4:
        return f == 0 ? x : Wrap(int64_t{x} / f);
    case 5:
        return f == 0 ? 0 : Wrap(int64_t{x} % f);
    case 6:
        return std::max(x, f);
    case 7:
        return std::min(x, f);
    case 8:
        return Wrap(std::llabs(int64_t{f}));
    case 9:
        return Angle(a, b);
    case 10:
        return SineOf(f);
    case 11:
        return CosineOf(f);
    default:
        return x;
    }
}

// jumpTargets hold the mode, the op and the calculation at indexes 0 to 2; valueReferences hold
// the destination and both operands, resolved straight to number cells. Returns false to hand the
// command to the general form when a list is short or a reference no longer resolves.
bool RunPrecompiledVariable(const EventCommand &command) {
    const std::vector<int32_t> &targets = command.jumpTargets;
    const std::vector<NumberReference> &refs = command.valueReferences;
    if (targets.size() < 3 || refs.size() < 3) {
        return false;
    }
    // dst points into storage and is written directly. No million limit, real mode or map refresh
    // request applies on this path.
    int32_t *dst = ResolveNumberReference(refs[0]);
    int32_t a = 0;
    int32_t b = 0;
    if (dst == nullptr || !ReadNumberReference(refs[1], &a) || !ReadNumberReference(refs[2], &b)) {
        return false; // storage no longer holds the cell: the general form decides
    }
    const int32_t op = targets[1];
    // Mode 2 assigns the first operand with no calculation; b is not used, and the angle op then
    // gets (a, 0).
    if (targets[0] == 2) {
        *dst = PlainAssignment(op, *dst, a, a, 0);
    } else {
        // The angle takes a divisor of 0 as 1, as the general form does.
        const int32_t angleB = b == 0 && (targets[2] == 3 || targets[2] == 4) ? 1 : b;
        *dst = PlainAssignment(op, *dst, PlainCalculation(targets[2], a, b), a, angleB);
    }
    return true;
}

// Tries the precompiled form when the command carries one, and falls back to the general form if
// it declines. Flag 0x10000 makes a range of argument 5 plus one consecutive targets; a negative
// count acts as 0. Always returns true: an error only ends the loop early.
bool CmdSetVariable(EventInterpreter &interpreter, const EventCommand &command) {
    if (!command.jumpTargets.empty() && RunPrecompiledVariable(command)) {
        return true;
    }
    const int32_t flags = Argument(command, 4);
    const bool range = (flags & 0x10000) != 0;
    // E.g. argument 5 = 3 sets base+0 to base+3. A count of 0 is passed to SetOneTarget as no
    // range, so a string target still gets its join.
    const int32_t n = range ? std::max(Argument(command, 5), 0) : 0;
    for (int32_t i = 0; i <= n; ++i) {
        if (!SetOneTarget(interpreter, command, i, n > 0)) {
            break;
        }
    }
    return true;
}
