// The sound command (play, preload and release BGM, BGS and sound effects by
// number or by file name) and the old speech command, which only reports that
// speech output is gone.
#include "game/catalogue/catalogue.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/shell/error_box.h"
#include "game/shell/game_sound.h"
#include "game/text/compiled_text.h"

namespace {

int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

enum SoundAction : int32_t { kPlay = 0, kPreload = 1, kRelease = 2, kReleaseIdle = 3 };

} // namespace

bool CmdSound(EventInterpreter &interpreter, const EventCommand &command) {
    const auto value = [&](size_t index) { return interpreter.GetOperandNumber(Argument(command, index)); };
    // Bits 0-3 hold the action, 4-7 the kind, 8-23 the database number (source 0 only) and 24-27
    // the source.
    const int32_t settings = Argument(command, 1);
    const int32_t action = settings & 0xF;
    const int32_t kind = (settings >> 4) & 0xF;
    const int32_t source = (settings >> 24) & 0xF;
    const size_t operands = command.arguments.size();
    // Sources other than 0 start at -1; source 1 then reads operand 3.
    int32_t number = source == 0 ? (settings >> 8) & 0xFFFF : -1;
    const int32_t start = operands >= 5 ? value(4) : 0;
    if (source == 1) {
        number = value(3);
        // Releasing by a variable that holds -1 does nothing.
        if (action == kRelease && number == -1) {
            return true;
        }
    } else if (source == 2) {
        const std::string text = command.strings.empty() ? std::string() : command.strings[0];
        // Source 2 plays the named file right away, whatever the action. A volume or tempo of 0
        // becomes 100, and sound effects never loop. The number returned then goes through the
        // same action switch.
        const std::string name = RestoreTextCodes(ExpandCommandText(interpreter, text, interpreter.startMap, 0));
        const int32_t volume = value(5) == 0 ? 100 : value(5);
        const int32_t tempo = value(6) == 0 ? 100 : value(6);
        const int32_t loop = kind == kSoundSe ? 0 : value(7);
        number = GameSound.PlayByFileName(kind, value(2), loop, volume, tempo, start, name);
        if (number == kSoundNothingToPlay) {
            return true;
        }
    }
    switch (action) {
    case kPlay:
        // A number of -2 skips play and preload, but a release still passes it on.
        if (number != -2) {
            // Only sound effects take operand 7 as the option, and only when the command has at
            // least 8 operands.
            const int32_t option = kind == kSoundSe && operands >= 8 ? value(7) : 0;
            GameSound.Play(kind, number, value(2), start, option);
        }
        break;
    case kPreload:
        if (number != -2) {
            GameSound.LoadFromDatabase(kind, number);
        }
        break;
    case kRelease:
        GameSound.ReleaseSound(kind, number);
        break;
    case kReleaseIdle:
        // Ignores kind and number.
        GameSound.ReleaseSounds(false);
        break;
    default:
        break;
    }
    return true;
}

bool CmdSpeech(EventInterpreter &, const EventCommand &) {
    // Only the box is shown, with the current location; no speech is produced, and the command
    // completes.
    const std::string location = GetProcessingLocationText();
    ShowErrorBox(false,
                 GetLocalizedText(
                     "【合成音声】＜エラー＞ VESK RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
                 GetLocalizedText("この処理は実行されません。"), location.c_str());
    return true;
}
