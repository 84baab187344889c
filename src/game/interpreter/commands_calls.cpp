// Common-event calls: 210 by number (or a map event's page), 300 by name with
// ".common" files, and 211, which reserves a common event or starts a map event.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/storage_generation.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/fast_forms.h"
#include "game/interpreter/interpreter_services.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"

std::unordered_map<std::string, int32_t> CommonEventNameIndex;

namespace {

constexpr int32_t kCommonTargetStart = 500000;
constexpr int32_t kRelativeTargetStart = 600000;
constexpr int32_t kRelativeSelf = 600100;
constexpr int32_t kPageOperandDataVersion = 323;
constexpr int32_t kPageVariableFrom = 999999;

// ".common" files loaded so far and the number of their first common event.
std::unordered_map<std::string, int32_t> &LoadedCommonFiles() {
    static std::unordered_map<std::string, int32_t> files;
    return files;
}

int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

void Box(const std::string &line1, const std::string &line2, const std::string &line3) {
    ShowErrorBox(true, line1.c_str(), line2.c_str(), line3.c_str());
}

int32_t CommonEventCount() {
    return static_cast<int32_t>(CommonEvents.size());
}

// The absolute target of 210 and 211: 600,000 and more relative to the calling common event.
int32_t AbsoluteTarget(const EventInterpreter &interpreter, int32_t t) {
    if (t < kRelativeTargetStart) {
        return t;
    }
    const int32_t k =
        std::clamp(interpreter.commonEventId + (t - kRelativeSelf), 0, std::max(CommonEventCount() - 1, 0));
    return kCommonTargetStart + k;
}

// The caller's code that takes the return value of a call whose return
// target operand is r: self codes re-based for the caller. False after the
// box of a map event's self variable when no map event called.
inline bool ReturnTarget(const EventInterpreter &interpreter, int32_t r, int32_t *target) {
    if (r >= 1600000 && r <= 1699999) {
        r = r % 100 + interpreter.commonEventId * 100 + 15000000;
    } else if (r >= 9190000 && r <= 9199999) {
        r = r % 10 + interpreter.mapEventId * 10 + 9100000;
    } else if (r >= 1100000 && r <= 1199999) {
        if (interpreter.mapEventId == -1) {
            Box(FormatText(GetLocalizedText(
                               u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                           r),
                GetProcessingLocationText(), "");
            return false;
        }
        r = r % 10 + interpreter.mapEventId * 10 + 1000000;
    }
    *target = r;
    return true;
}

// Arguments, child and return value of a call to common event k.
void CallCommonEvent(EventInterpreter &interpreter, const EventCommand &command, int32_t k) {
    const int32_t settings = Argument(command, 2);
    const int32_t n = settings & 0x0F;
    const int32_t m = (settings >> 4) & 0x0F;
    for (int32_t i = 0; i < n; ++i) {
        GlobalVariables.SetNumber(15000000 + k * 100 + i, interpreter.GetOperandNumber(Argument(command, 3 + i)));
    }
    for (int32_t j = 0; j < m; ++j) {
        std::string text;
        if ((settings & (1 << (12 + j))) != 0) {
            const size_t index = static_cast<size_t>(j) + 1;
            text =
                ExpandCommandText(interpreter, index < command.strings.size() ? command.strings[index] : std::string(),
                                  interpreter.startMap, 0);
        } else {
            text = interpreter.GetOperandString(Argument(command, static_cast<size_t>(3 + n + j)));
        }
        GlobalVariables.SetString(15000005 + k * 100 + j, nullptr, text);
    }

    CommonEvent &event = CommonEvents[static_cast<size_t>(k)];
    StartCallee(interpreter, event, k);
    // The return-value self variable of the callee, -1 when it returns nothing.
    const int32_t returnSelf = event.extraNumber2;
    int32_t target = 0;
    if ((settings & (1 << 24)) == 0 || returnSelf == -1 ||
        !ReturnTarget(interpreter, Argument(command, static_cast<size_t>(3 + n + m)), &target)) {
        return;
    }
    interpreter.returnSource = 15000000 + k * 100 + returnSelf;
    interpreter.returnTarget = target;
}

void CallMapEventPage(EventInterpreter &interpreter, const EventCommand &command, int32_t t) {
    const int32_t ev = t == -1 ? interpreter.mapEventId : t;
    int32_t page = Argument(command, 2);
    if (GameInfo.Number(kNumberDataVersion) < kPageOperandDataVersion) {
        page = interpreter.GetOperandNumber(page);
    } else if (page >= kPageVariableFrom) {
        page = interpreter.GetOperandNumber(page + 1) - 1;
    }
    std::vector<EventCommand> list;
    const bool refresh = page < 0 && GameInfo.Number(kNumberDataVersion) >= kPageOperandDataVersion;
    if (!InterpreterWorld().MapEventPageList(ev, page, refresh, &list)) {
        if (TestPlay != 0) {
            Box(GetLocalizedText(u"【テストプレイ専用エラー】"),
                FormatText(GetLocalizedText(u"存在しないマップEv%d,ページ%dを呼び出そうとしました"),
                           interpreter.GetOperandNumber(Argument(command, 1)), page),
                "");
        }
        return;
    }
    if (list.empty()) {
        list.emplace_back().arguments = {kEndOfCommandList};
    }
    // Started on its own copy of the list, which it can hold only once it exists.
    EventInterpreter &child = interpreter.AddChild(nullptr, ev, -1);
    child.ownCommands = std::move(list);
    child.commands = &child.ownCommands;
    child.caller = &interpreter;
    child.isParallel = interpreter.isParallel;
}

// Loads a ".common" file once; the number of its first common event, or -1.
int32_t LoadCommonFile(const std::string &name) {
    const auto loaded = LoadedCommonFiles().find(name);
    if (loaded != LoadedCommonFiles().end()) {
        return loaded->second;
    }
    // A name from game data must stay inside the game folder.
    if (!IsSafeRelativePath(name, 1)) {
        return -1;
    }
    const int32_t first = CommonEventCount();
    const int32_t count = LoadExtraCommonEventFile(DataFolder + name, first);
    if (count < 0) {
        return -1;
    }
    // New common events get their self variables; the list grows at its end,
    // so no running interpreter's list moves.
    NumberStorageMoved();
    GlobalVariables.commonSelfNumbers.resize(CommonEvents.size(), std::vector<int32_t>(100, 0));
    GlobalVariables.commonSelfStrings.resize(CommonEvents.size(), std::vector<std::string>(kCommonSelfStringCount));
    LoadedCommonFiles()[name] = first;
    for (int32_t k = first; k < first + count; ++k) {
        CommonEventNameIndex[CommonEvents[static_cast<size_t>(k)].name] = k;
    }
    // The new common events get their fast forms like the others (the pass
    // changes lists in place, so running interpreters keep their lists).
    PrecompileCommonEvents();
    return first;
}

} // namespace

void BuildCommonEventNameIndex() {
    CommonEventNameIndex.clear();
    for (const CommonEvent &event : CommonEvents) {
        CommonEventNameIndex.emplace(event.name, event.id);
    }
}

void ResetCommonEventLookups() {
    LoadedCommonFiles().clear();
    BuildCommonEventNameIndex();
}

bool CmdCallCommonEvent(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t t = AbsoluteTarget(interpreter, interpreter.GetOperandNumber(Argument(command, 1)));
    if (t < kCommonTargetStart) {
        CallMapEventPage(interpreter, command, t);
        return true;
    }
    const int32_t k = t - kCommonTargetStart;
    if (k >= CommonEventCount()) {
        if (TestPlay != 0) {
            Box(GetLocalizedText(u"【テストプレイ専用エラー】"),
                FormatText(GetLocalizedText(u"存在しないコモンEv%dを呼び出そうとしました"),
                           interpreter.GetOperandNumber(Argument(command, 1)) % kCommonTargetStart),
                "");
        }
        return true;
    }
    if (interpreter.callDepth > kMaximumCallDepth) {
        Box(GetLocalizedText(
                u"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
            FormatText(GetLocalizedText(u"コモンイベント %d [%s]"), k,
                       CommonEvents[static_cast<size_t>(k)].name.c_str()),
            GetProcessingLocationText());
        return true;
    }
    CallCommonEvent(interpreter, command, k);
    return true;
}

namespace {

// Keeps what a quiet call with a literal target found: callee k, its
// arguments' cells and the return target (0 none).
void KeepCallCells(const EventInterpreter &interpreter, const EventCommand &command, const int32_t *const *cells,
                   int32_t n, int32_t k, int32_t returnSelf, int32_t target) {
    int32_t *calleeSelf = GlobalVariables.VariableCell(kCommonSelfStart + k * 100);
    // Arguments go to self numbers 0-4 and the return value comes from
    // `returnSelf`: kept only when all of them are cells of one row.
    for (int32_t i = 0; i < n; ++i) {
        if (calleeSelf == nullptr || GlobalVariables.VariableCell(kCommonSelfStart + k * 100 + i) != calleeSelf + i) {
            return;
        }
    }
    if (target != 0 && (calleeSelf == nullptr || GlobalVariables.VariableCell(kCommonSelfStart + k * 100 +
                                                                              returnSelf) != calleeSelf + returnSelf)) {
        return;
    }
    std::unique_ptr<CallCells> &held = command.fast.call.cells;
    if (held == nullptr) {
        held = std::make_unique<CallCells>();
    }
    CallCells &kept = *held;
    kept = CallCells{};
    for (int32_t i = 0; i < n; ++i) {
        kept.literal[i] = command.arguments[static_cast<size_t>(3 + i)];
        kept.argument[i] = cells[i + 1] != nullptr ? cells[i + 1] : &kept.literal[i];
    }
    kept.argumentCount = n;
    kept.callee = k;
    kept.returnSelf = returnSelf;
    kept.returnTarget = target;
    kept.calleeSelf = calleeSelf;
    kept.returnCell = target != 0 ? GlobalVariables.VariableCell(target) : nullptr;
    kept.generation = NumberStorageGeneration;
    kept.commonEvent = interpreter.commonEventId;
    kept.mapEvent = interpreter.mapEventId;
    kept.startMap = interpreter.startMap;
}

} // namespace

#ifndef NDEBUG
void CheckCallCells(const EventInterpreter &interpreter, const EventCommand &command, const CallCells &kept) {
    bool same = kept.calleeSelf == GlobalVariables.VariableCell(kCommonSelfStart + kept.callee * 100);
    for (int32_t i = 0; i < kept.argumentCount; ++i) {
        const int32_t code = command.arguments[static_cast<size_t>(3 + i)];
        same = same && kept.argument[i] ==
                           (code < kFirstVariableCode ? &kept.literal[i] : interpreter.VariableOperandCell(code));
    }
    if (kept.returnCell != nullptr) {
        same = same && kept.returnCell == GlobalVariables.VariableCell(kept.returnTarget);
    }
    if (!same) {
        std::fputs("A call kept a cell address that storage moved away from\n", stderr);
        std::abort();
    }
}
#endif

bool StartQuietCall(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t *arguments = command.arguments.data();
    const size_t size = command.arguments.size();
    if (size < 3 || arguments[0] != 210) {
        return false;
    }
    const int32_t settings = arguments[2];
    const int32_t n = settings & 0x0F;
    const bool returns = (settings & (1 << 24)) != 0;
    // Arguments 5 and on would reach the callee's self strings, text arguments
    // expand texts; every operand is there.
    if (n > 5 || (settings & 0xF0) != 0 || size < static_cast<size_t>(3 + n + (returns ? 1 : 0))) {
        return false;
    }
    // The target (operand 0) and the arguments: literals, or variables whose
    // cells exist, which GetOperandNumber reads without other side effects.
    const int32_t *cells[6];
    for (int32_t i = 0; i <= n; ++i) {
        const int32_t code = arguments[i == 0 ? 1 : 2 + i];
        cells[i] = code < kFirstVariableCode ? nullptr : interpreter.VariableOperandCell(code);
        if (code >= kFirstVariableCode && cells[i] == nullptr) {
            return false;
        }
    }
    const int32_t t = AbsoluteTarget(interpreter, cells[0] != nullptr ? *cells[0] : arguments[1]);
    const int32_t k = t - kCommonTargetStart;
    if (t < kCommonTargetStart || k >= CommonEventCount() || interpreter.callDepth > kMaximumCallDepth) {
        return false;
    }
    CommonEvent &event = CommonEvents[static_cast<size_t>(k)];
    const int32_t returnSelf = event.extraNumber2;
    int32_t target = 0;
    if (returns && returnSelf != -1) {
        // A number self variable of the callee into a number variable: the
        // transfer at its end shows no box either.
        const int32_t r = arguments[3 + n];
        const bool mapSelf = r >= 1100000 && r <= 1199999;
        if (returnSelf < 0 || returnSelf >= 100 || (returnSelf >= 5 && returnSelf <= 9) ||
            (mapSelf && interpreter.mapEventId == -1)) {
            return false;
        }
        ReturnTarget(interpreter, r, &target);
        const int32_t s = target % 100;
        const bool selfNumber = s < 5 || s > 9;
        if (!(target >= 1000000 && target < 1100000) && !(target >= 2000000 && target < 3000000) &&
            !(target >= 15000000 && target < 16000000 && selfNumber)) {
            return false;
        }
    }
    // As CallCommonEvent: each argument read, then stored.
    for (int32_t i = 0; i < n; ++i) {
        GlobalVariables.SetNumber(15000000 + k * 100 + i, cells[i + 1] != nullptr ? *cells[i + 1] : arguments[3 + i]);
    }
    if (cells[0] != nullptr) {
        GlobalVariables.oneShotMap = -1; // as reading a variable takes it
    }
    if (cells[0] == nullptr && arguments[1] < kRelativeTargetStart) {
        KeepCallCells(interpreter, command, cells, n, k, returnSelf, target);
    }
    StartCallee(interpreter, event, k);
    if (target != 0) {
        interpreter.returnSource = 15000000 + k * 100 + returnSelf;
        interpreter.returnTarget = target;
    }
    return true;
}

bool CmdInsertCommonEvent(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t settings = Argument(command, 2);
    std::string name = command.strings.empty() ? std::string() : command.strings[0];
    if ((settings & 0x100) != 0) {
        name = ExpandCommandText(interpreter, name, Services().CurrentMapNumber(), 1);
    }
    int32_t k = -1;
    if (name.size() >= 7 && name.find(".common") != std::string::npos) {
        if (!interpreter.isMain) {
            Box(GetLocalizedText(u"【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                GetProcessingLocationText(), "");
            return true;
        }
        if (TestPlay != 0) {
            Box(GetLocalizedText(
                    u"【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
                GetLocalizedText(u"正常動作は保証できませんのでご了承ください"), GetProcessingLocationText());
        }
        k = LoadCommonFile(name);
        if (k < 0) {
            return true;
        }
    } else {
        if (CommonEventNameIndex.empty()) {
            BuildCommonEventNameIndex();
        }
        const auto found = CommonEventNameIndex.find(name);
        if (found == CommonEventNameIndex.end() || found->second >= CommonEventCount()) {
            return true;
        }
        k = found->second;
    }
    if (interpreter.callDepth > kMaximumCallDepth) {
        // Refused after the warning, as the call by number is: calling on would recurse without end.
        Box(GetLocalizedText(u"コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
            GetProcessingLocationText(), "");
        return true;
    }
    CallCommonEvent(interpreter, command, k);
    return true;
}

bool CmdReserveEvent(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t t = AbsoluteTarget(interpreter, interpreter.GetOperandNumber(Argument(command, 1)));
    if (t >= kCommonTargetStart) {
        GameRuntime.reservedCommonEvent = t % kCommonTargetStart;
    } else {
        InterpreterWorld().RequestMapEventStart(t);
    }
    return true;
}
