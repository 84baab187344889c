// The picture command: shows, moves and erases numbered pictures and clears
// their delayed commands, for one picture or a range of numbers.
#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/data/text_encoding.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/commands_messages.h"
#include "game/interpreter/commands_pictures.h"
#include "game/interpreter/event_interpreter.h"
#include "game/screen/picture_list.h"
#include "game/screen/screen_mask_layer.h"
#include "game/shell/debug_text.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_hooks.h"
#include "game/shell/runtime_values.h"
#include "game/text/compiled_text.h"

namespace {

// Marker passed in place of real values: zoom mode 4 sets both zooms to it, showing by corners
// passes it for both zooms, and moving by corners passes it for three values.
constexpr int32_t kKeep = -1000000;
// Bit 24. The largest colour packed from channels of 0-200 is 200*65536 + 200*256 + 200 =
// 13,158,600, which is below 0x1000000 = 16,777,216, so the marker can't equal a real packed
// colour. The erase action passes it as its colour.
constexpr int32_t kColourUnchanged = 0x1000000;

// Reads the command's operand words. Raw gives the stored word and Value resolves it through the
// interpreter. Both give 0 for an index past the end, so shorter command forms read missing
// operands as zero. It holds references, so it lives only as long as one command call.
struct PictureOperands {
    const EventCommand &command;
    EventInterpreter &interpreter;
    size_t Count() const { return command.arguments.size(); }
    int32_t Raw(size_t k) const { return k < Count() ? command.arguments[k] : 0; }
    int32_t Value(size_t k) const { return k < Count() ? interpreter.GetOperandNumber(command.arguments[k]) : 0; }
};

// The watch lines of the watched pictures in first..last (test play).
void WriteWatchLines(int32_t action, int32_t delay, int64_t first, int64_t last) {
    // Only in test play and only when at least one picture is watched; otherwise nothing is
    // written and DebugTextChanged is left as it was.
    if (TestPlay == 0 || PictureWatchList.empty()) {
        return;
    }
    std::string word;
    // Action 3 has its own word. CmdPicture has already returned for actions above 3, so kWords is
    // only indexed with 0, 1 or 2.
    if (action == 3) {
        word = GetLocalizedText(u"Delay Reset");
    } else {
        static constexpr const char16_t *kWords[] = {u"New", u"Move", u"Delete"};
        word = GetLocalizedText(kWords[action]);
        // The delay suffix appears only for a delay of 1 or more: a delay of 30 appends "(", the
        // localized D, "30" and ")".
        if (delay >= 1) {
            word += FormatText("(%s%d)", GetLocalizedText(u"D"), delay);
        }
    }
    // The watch list is searched from its first number at or above first, and the loop stops at
    // the first watched number above last. Numbers outside the range are never visited.
    for (auto it = PictureWatchList.lower_bound(static_cast<int32_t>(std::max<int64_t>(first, INT32_MIN)));
         it != PictureWatchList.end() && *it <= last; ++it) {
        const std::string line = FormatText(GetLocalizedText(u"# PictureWatch=> %d <%s>"), *it, word.c_str()) + " " +
                                 GetProcessingLocationText() + "\r\n";
        AppendDebugText(Utf8ToWide(line.c_str()));
    }
    // Set once after all lines, and only when the early return above was not taken.
    DebugTextChanged = true;
}

// Map number, map event id, common event id and script line of the current point of execution. The
// line comes from a default ProcessingLocation when no hook is installed. Each moved picture
// stores the result.
std::array<int32_t, 4> MoverLocation(const EventInterpreter &interpreter) {
    const ProcessingLocation location =
        ShellHooks.processingLocation != nullptr ? ShellHooks.processingLocation() : ProcessingLocation{};
    return {Services().CurrentMapNumber(), interpreter.mapEventId, interpreter.commonEventId, location.line};
}

// Every existing picture with a number in first..last, in number order.
template <typename Each> void ForEachPicture(int64_t first, int64_t last, Each each) {
    std::vector<Game_Picture> &pictures = LivePictures.pictures;
    // first is clamped into int32 range for the LowerBound lookup. The walk then runs by index
    // while ids stay at or below last, which relies on pictures being kept sorted by id.
    const int32_t from = static_cast<int32_t>(std::clamp<int64_t>(first, INT32_MIN, INT32_MAX));
    for (size_t i = LivePictures.LowerBound(from); i < pictures.size() && pictures[i].id <= last; ++i) {
        each(pictures[i]);
    }
}

// The effect watch lines of the watched pictures in first..last (test play).
void WriteEffectWatchLines(const EventInterpreter &interpreter, int64_t first, int64_t last) {
    if (TestPlay == 0 || PictureWatchList.empty()) {
        return;
    }
    // Fetched once for all lines; a default location is used when no hook is installed.
    const ProcessingLocation location =
        ShellHooks.processingLocation != nullptr ? ShellHooks.processingLocation() : ProcessingLocation{};
    for (auto it = PictureWatchList.lower_bound(static_cast<int32_t>(std::max<int64_t>(first, INT32_MIN)));
         it != PictureWatchList.end() && *it <= last; ++it) {
        std::string line = FormatText(GetLocalizedText(u"# PictureWatch=> %d <%s>"), *it, GetLocalizedText(u"Effect"));
        line += "\r\n     -->[";
        if (interpreter.mapEventId != -1) {
            line += FormatText("MapEv%d/", interpreter.mapEventId);
        }
        if (interpreter.commonEventId != -1) {
            line += FormatText(GetLocalizedText(u"ｺﾓﾝ%d/"), interpreter.commonEventId);
        }
        line += FormatText(GetLocalizedText(u"%d行]"), location.line) + "\r\n";
        AppendDebugText(Utf8ToWide(line.c_str()));
    }
    DebugTextChanged = true;
}

// The character effect with the clamps of each effect number; false for a
// number that changes nothing.
bool MakeCharacterEffect(const PictureOperands &op, EventInterpreter &interpreter, int32_t effect,
                         CharacterEffect *out) {
    out->effect = effect;
    // Every effect takes its frame count from operand 2, even when the switch rejects the effect.
    out->frames = op.Value(2);
    const int32_t w = op.Value(5);
    // w is operand 5 resolved through the interpreter; r is its raw word. Effects 8, 10-14 and 18
    // use the raw word.
    const int32_t r = op.Raw(5);
    switch (effect) {
    case 0:
    case 2:
    case 3:
        // Operands 5-7 are packed into one colour with CharacterFlashColour's clamps.
        out->value = CharacterFlashColour(op.Value(5), op.Value(6), op.Value(7));
        return true;
    case 1:
        out->value = w;
        out->second = op.Value(6);
        out->third = op.Value(7);
        return true;
    case 4:
    case 5:
    case 6:
        out->value = w;
        return true;
    case 7:
        out->value = w;
        out->second = op.Value(6);
        return true;
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        // Any raw word becomes 0 or 1: raw 5 gives 1 and raw -3 gives 0.
        out->value = std::clamp(r, 0, 1);
        return true;
    case 9:
        out->value = w;
        // value is stored either way, but only 1-4 and 6-9 return true. For w = 5 or w = 10 the
        // hook is not called.
        return (w >= 1 && w <= 4) || (w >= 6 && w <= 9);
    case 15:
    case 16:
    case 17:
        out->value = std::clamp(w, 0, 6);
        return true;
    case 18:
        // The sum is taken in 64 bits so a raw INT32_MAX can't overflow. Raw 0 or less gives 1,
        // and raw 1 or more gives 2.
        out->value = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(r) + 1, 1, 2));
        return true;
    case 50:
    case 51:
        out->value = w;
        // The first string of the command, expanded; an empty string when the command has none.
        out->text = ExpandCommandText(interpreter, op.command.strings.empty() ? std::string() : op.command.strings[0],
                                      interpreter.startMap, 0);
        return true;
    default:
        // Effects 19-49 and above 51 return false, so CmdPictureEffect applies nothing for them.
        return false;
    }
}

} // namespace

PictureEffectHooks PictureEffects;

int32_t CharacterFlashColour(int32_t red, int32_t green, int32_t blue) {
    // Each channel lands in 0..200, so it fits its byte. For (0,0,0) the result is 100*65536 +
    // 100*256 + 100 = 6,579,300; for (150,-120,50) the channels become 200, 0 and 150, giving
    // 13,107,350.
    return (std::clamp(red, -100, 100) + 100) * 65536 + (std::clamp(green, -100, 100) + 100) * 256 +
           (std::clamp(blue, -100, 100) + 100);
}

bool CmdPictureEffect(EventInterpreter &interpreter, const EventCommand &command) {
    const PictureOperands op{command, interpreter};
    // Operand 1 holds the target in bits 0-3 and the effect number in bits 4-11.
    const int32_t target = op.Raw(1) & 0xF;
    const int32_t effect = (op.Raw(1) >> 4) & 0xFF;
    const int32_t frames = op.Value(2);
    const int32_t a = op.Value(3);
    const int32_t b = op.Value(4);
    const int32_t lo = std::min(a, b);
    // The two range operands may come in either order: a = 10 and b = 3 give lo 3 and hi 10.
    // Target 1 uses a alone as the character operand.
    const int32_t hi = std::max(a, b);
    switch (target) {
    case 0:
        ApplyPictureEffectRange(lo, hi, effect, op.Value(5), op.Value(6), op.Value(7), frames);
        WriteEffectWatchLines(interpreter, lo, hi);
        break;
    case 1: {
        CharacterEffect values;
        // When there is no hook or an effect number that MakeCharacterEffect rejects, nothing
        // happens and the command still completes.
        if (PictureEffects.applyCharacterEffect != nullptr && MakeCharacterEffect(op, interpreter, effect, &values)) {
            PictureEffects.applyCharacterEffect(interpreter, a, values);
        }
        break;
    }
    case 2:
        if (effect == 0 && PictureEffects.startMapZoom != nullptr) {
            // Operand 7 is passed as the zoom only when a is above 0; otherwise the hook gets 1.
            PictureEffects.startMapZoom(op.Value(5), op.Value(6), a > 0 ? op.Value(7) : 1, frames);
        }
        break;
    case 3:
        switch (effect) {
        case 0:
            // Effect 0 applies effect 1002 to picture numbers -2147483647..2147483646, the same
            // effect number that effect 2 applies to lo..hi. The mask images are released
            // afterwards.
            ApplyPictureEffectRange(-2147483647, 2147483646, 1002, op.Value(5), op.Value(6), op.Value(7), frames);
            ReleaseMaskImages();
            break;
        case 1:
        case 2:
            ApplyPictureEffectRange(lo, hi, 1000 + effect, op.Value(5), op.Value(6), op.Value(7), frames);
            break;
        case 3:
        case 4:
            // Effect 3 passes 0 and effect 4 passes 1.
            FillScreenMask(effect - 3);
            break;
        case 5:
        case 6:
            // Operands 5 and 6, then 0, then 1 for effect 6 and 0 for effect 5, then the expanded
            // first string.
            DrawMaskImage(op.Value(5), op.Value(6), 0, effect == 6 ? 1 : 0,
                          ExpandCommandText(interpreter, command.strings.empty() ? std::string() : command.strings[0],
                                            interpreter.startMap, 0));
            break;
        case 7:
        case 8:
            if (PictureEffects.setCharacterScreenMask != nullptr) {
                // Effect 7 turns the mask on for characters lo..hi and effect 8 turns it off;
                // nothing happens without the hook.
                PictureEffects.setCharacterScreenMask(interpreter, lo, hi, effect == 7);
            }
            break;
        case 9:
        case 10:
            // Effect 9 stores 1 and effect 10 stores 0.
            GlobalSystemState.mapMask = effect == 9 ? 1 : 0;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return true;
}

bool CmdPicture(EventInterpreter &interpreter, const EventCommand &command) {
    const PictureOperands op{command, interpreter};
    // Operand 1 packs action (bits 0-3), source (4-7), anchor (8-11), blend (12-15), relative
    // (16-19, only the value 1 counts), zoom mode (20-23) and single bits for range (24), corners
    // (26) and the option bits 25 and 27.
    const int32_t flags = op.Raw(1);
    const int32_t action = flags & 0xF;
    // Actions 4-15 return before any watch line is written.
    if (action > 3) {
        return true;
    }
    const int32_t source = (flags >> 4) & 0xF;
    const int32_t anchor = (flags >> 8) & 0xF;
    const int32_t blend = (flags >> 12) & 0xF;
    const int32_t relative = ((flags >> 16) & 0xF) == 1 ? 1 : 0;
    const int32_t zoomMode = (flags >> 20) & 0xF;
    const bool range = (flags >> 24) & 1;
    const bool corners = (flags >> 26) & 1;
    // Bit 27 wins over bit 25: blend 2 with both bits set gives 2 | 0x200 = 0x202. The move action
    // passes blend alone, without these option bits.
    const int32_t options = blend | ((flags >> 27) & 1 ? 0x200 : (flags >> 25) & 1 ? 0x100 : 0);

    // 100 in each channel: 6,579,300.
    int32_t colour = 100 * 0x10000 + 100 * 0x100 + 100;
    int32_t delay = 0;
    if (action == 2) {
        // Erase reads its delay from operand 4 and always passes the marker colour.
        delay = op.Count() >= 5 ? op.Value(4) : 0;
        colour = kColourUnchanged;
    } else {
        if (op.Count() >= 14) {
            colour = op.Raw(13);
            // Bit 25 of operand 13 switches to per-channel operands 16-18, each clamped to 0..200.
            // Missing operands read as 0. Channels 250, -5 and 80 give 200*65536 + 0 + 80 =
            // 13,107,280.
            if (colour & 0x2000000) {
                colour = std::clamp(op.Value(16), 0, 200) * 0x10000 + std::clamp(op.Value(17), 0, 200) * 0x100 +
                         std::clamp(op.Value(18), 0, 200);
            }
        }
        if (op.Count() >= 15) {
            delay = op.Value(14);
        }
    }
    int32_t zoomX = 100;
    int32_t zoomY = 100;
    // Mode 1 sets only Y and mode 2 only X, leaving the other at 100. Mode 3 takes Y from operand
    // 19. Modes 5 and above keep 100 and 100.
    switch (zoomMode) {
    case 0:
        zoomX = zoomY = op.Value(10);
        break;
    case 1:
        zoomY = op.Value(10);
        break;
    case 2:
        zoomX = op.Value(10);
        break;
    case 3:
        zoomX = op.Value(10);
        zoomY = op.Value(19);
        break;
    case 4:
        zoomX = zoomY = kKeep;
        break;
    default:
        break;
    }

    int64_t first = op.Value(2);
    int64_t last = first;
    if (range) {
        // The end number's operand depends on the action: 15 for show and move, 6 for erase and 3
        // for clearing delays. A command too short to hold it acts on the single picture. Ends are
        // ordered, so 10 with an end of 4 gives 4..10.
        const size_t endOperand = action <= 1 ? 15 : action == 2 ? 6 : 3;
        if (op.Count() >= endOperand + 1) {
            const int64_t end = op.Value(endOperand);
            last = std::max(first, end);
            first = std::min(first, end);
        }
    }
    // Written before the action, with the already ordered range.
    WriteWatchLines(action, delay, first, last);
    // Both values came from int32 operands through min and max, so the narrowing keeps them.
    const int32_t first32 = static_cast<int32_t>(first);
    const int32_t last32 = static_cast<int32_t>(last);
    const std::string text = command.strings.empty() ? std::string() : command.strings[0];

    switch (action) {
    case 0: {
        // A text picture: the expanded string is shown, and operands 4 and 5 are not read.
        if (source == 2) {
            const std::string expanded = ExpandCommandText(interpreter, text, interpreter.startMap, 0);
            ShowPictureTextRange(first32, last32, op.Value(8), op.Value(9), op.Value(6), op.Value(7), options,
                                 op.Value(3), zoomX, zoomY, op.Value(11), anchor, colour, delay, relative, expanded);
            break;
        }
        // Sources 0 and 3 use the command string as stored. Sources 1 and 4 read a string operand
        // through operand 12's raw word: 1 converted to one line, 4 with text codes restored.
        std::string name = text;
        if (source == 1) {
            name = TextToOneLineSource(interpreter.GetOperandString(op.Raw(12)));
        } else if (source == 4) {
            name = RestoreTextCodes(interpreter.GetOperandString(op.Raw(12)));
        }
        // Sources 3 and 4 pass 1 in the window argument, and all other sources pass 0.
        const int32_t window = source == 3 || source == 4 ? 1 : 0;
        if (corners) {
            // The corners take the place of division, position and zoom:
            // the first from operands 4 and 5, the others from 20 to 25.
            const std::array<int32_t, 8> fourCorners{op.Value(4),  op.Value(5),  op.Value(20), op.Value(21),
                                                     op.Value(22), op.Value(23), op.Value(24), op.Value(25)};
            // Where the plain form passes operands 4 and 5 and two zoom values, this form passes 1
            // and 1 and kKeep for both zooms.
            ShowPictureCornersRange(first32, last32, 1, 1, fourCorners, op.Value(6), op.Value(7), options, op.Value(3),
                                    kKeep, kKeep, op.Value(11), anchor, colour, delay, relative, name);
        } else {
            ShowPictureRange(first32, last32, op.Value(4), op.Value(5), op.Value(8), op.Value(9), op.Value(6),
                             op.Value(7), options, op.Value(3), zoomX, zoomY, op.Value(11), anchor, colour, delay,
                             relative, window, name);
        }
        break;
    }
    case 1: {
        // Unlike showing, moving by corners takes the first corner from operands 8 and 9.
        const std::array<int32_t, 8> points{op.Value(8),  op.Value(9),  op.Value(20), op.Value(21),
                                            op.Value(22), op.Value(23), op.Value(24), op.Value(25)};
        // Taken once and written to every picture the loop moves.
        const std::array<int32_t, 4> mover = MoverLocation(interpreter);
        // Only existing pictures are visited, so numbers in the range with no picture are skipped
        // without error. The same holds for erasing and clearing.
        ForEachPicture(first, last, [&](Game_Picture &p) {
            if (corners) {
                p.MoveCorners(points, op.Value(6), op.Value(7), blend, op.Value(3), kKeep, kKeep, kKeep, colour, delay,
                              relative);
            } else {
                p.Move(op.Value(8), op.Value(9), op.Value(6), op.Value(7), blend, op.Value(3), zoomX, zoomY,
                       op.Value(11), colour, delay, relative);
            }
            p.moveLocation = mover;
        });
        break;
    }
    case 2:
        ForEachPicture(first, last, [&](Game_Picture &p) { p.Erase(op.Value(3), delay, colour); });
        break;
    case 3:
        // Only the pending delayed commands are dropped; the picture itself stays.
        ForEachPicture(first, last, [](Game_Picture &p) { p.delayQueue.clear(); });
        break;
    default:
        break;
    }
    return true;
}
