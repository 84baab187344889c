// The party command: the six members' graphics (the hero and five
// followers), gathering, moving together, hiding, remembering and restoring.
#include <array>
#include <string>

#include "game/catalogue/catalogue.h"
#include "game/data/system_state.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/map/game_character.h"
#include "game/map/game_player.h"
#include "game/shell/error_box.h"

namespace {

constexpr int32_t kMembers = 6;

int32_t Argument(const EventCommand &command, size_t k) {
    return k < command.arguments.size() ? command.arguments[k] : 0;
}

// Member 1 is the hero, 2 to 6 the followers; null while it does not exist.
Game_Character *Member(int32_t n) {
    if (n == 1) {
        return HeroCharacter;
    }
    return n >= 2 && n <= kMembers ? FollowerCharacters[static_cast<size_t>(n - 2)] : nullptr;
}

std::string MemberName(int32_t n) {
    const Game_Character *member = Member(n);
    return member != nullptr ? member->graphicName : std::string();
}

void SetMemberName(int32_t n, const std::string &name) {
    if (Game_Character *member = Member(n)) {
        member->SetGraphicName(name);
    }
}

void ReplaceAll(std::string &text, const std::string &from, const std::string &to) {
    // Searching resumes after the inserted text, so a replacement is never rescanned.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

void ShowMemberError(const char16_t *line1, const char16_t *line2) {
    const std::string first = GetLocalizedText(line1);
    const std::string second = GetLocalizedText(line2);
    const std::string location = GetProcessingLocationText();
    ShowErrorBox(true, first.c_str(), second.c_str(), location.c_str());
}

std::string GraphicNameOf(EventInterpreter &interpreter, const EventCommand &command, bool fromString) {
    std::string name;
    if (fromString) {
        const int32_t code = Argument(command, 3);
        name = interpreter.GetOperandString(code);
        // When the operand yields the "<<ERROR>>" string, the operand is taken as a number operand
        // instead and the string it names is read.
        if (name == "<<ERROR>>") {
            name = interpreter.GetOperandString(interpreter.GetOperandNumber(code));
        }
    } else if (!command.strings.empty()) {
        name = command.strings[0];
    }
    // The three-byte sequence becomes a backslash first, and then doubled backslashes collapse to
    // one.
    ReplaceAll(name, std::string("\x01\x02\x01", 3), "\\");
    ReplaceAll(name, "\\\\", "\\");
    return name;
}

// Only members that exist are visited. The capture-free lambdas passed in convert to this function
// pointer.
void ForEachPartyCharacter(void (*action)(Game_Character &)) {
    for (int32_t n = 1; n <= kMembers; ++n) {
        if (Game_Character *member = Member(n)) {
            action(*member);
        }
    }
}

void RunPartyOption(int32_t sub) {
    auto *player = dynamic_cast<Game_Player *>(HeroCharacter);
    switch (sub) {
    // Sub 0 closes gaps: the non-empty graphics move to the front in order and the rest are
    // cleared. Example: A, empty, B, empty, empty, C becomes A, B, C followed by three empties.
    // With every graphic empty, nothing is written.
    case 0: {
        std::array<std::string, kMembers> names;
        size_t count = 0;
        for (int32_t n = 1; n <= kMembers; ++n) {
            std::string name = MemberName(n);
            if (!name.empty()) {
                names[count++] = std::move(name);
            }
        }
        if (count > 0) {
            for (int32_t n = 1; n <= kMembers; ++n) {
                SetMemberName(n, names[static_cast<size_t>(n - 1)]);
            }
        }
        break;
    }
    case 1:
        ForEachPartyCharacter([](Game_Character &c) { c.SetGraphicName(""); });
        break;
    case 2:
        if (player != nullptr) {
            player->GatherFollowers();
        }
        break;
    case 3:
    case 4:
        if (player != nullptr) {
            // Sub 3 turns moving together on and sub 4 turns it off; both reset the direction.
            player->moveTogether = sub == 3;
            player->togetherDirection = 0;
        }
        break;
    case 5:
        ForEachPartyCharacter([](Game_Character &c) { c.opacity = 0; });
        break;
    case 6:
        ForEachPartyCharacter([](Game_Character &c) { c.opacity = 255; });
        break;
    case 7:
        // Sub 7 replaces the remembered list with the six current graphics, including empty ones
        // and missing members. Sub 8 writes them back, with missing entries as empty names.
        GlobalSystemState.partyGraphics.clear();
        for (int32_t n = 1; n <= kMembers; ++n) {
            GlobalSystemState.partyGraphics.push_back(MemberName(n));
        }
        break;
    case 8: {
        const std::vector<std::string> &remembered = GlobalSystemState.partyGraphics;
        for (int32_t n = 1; n <= kMembers; ++n) {
            const auto i = static_cast<size_t>(n - 1);
            SetMemberName(n, i < remembered.size() ? remembered[i] : std::string());
        }
        break;
    }
    case 9:
        GlobalSystemState.followersShown = 1;
        break;
    case 10:
        GlobalSystemState.followersShown = 0;
        break;
    default:
        break;
    }
}

} // namespace

bool CmdParty(EventInterpreter &interpreter, const EventCommand &command) {
    // Every party command, including one that fails below, first resets each follower's shadow
    // flag and copies the hero's shadow setting into the first range byte. That byte is created
    // when absent, and the setting keeps only its low 8 bits.
    for (Game_Character *follower : FollowerCharacters) {
        if (follower != nullptr) {
            follower->shadowShown = -1;
            if (follower->rangeBytes.empty()) {
                follower->rangeBytes.push_back(0);
            }
            follower->rangeBytes[0] = static_cast<uint8_t>(GlobalSystemState.heroShadow);
        }
    }
    const int32_t mode = Argument(command, 1);
    // The mode's low 4 bits select the operation, bits 4 to 7 the option of operation 4, and bit 8
    // whether the graphic name comes from a string operand.
    const int32_t operation = mode & 15;
    int32_t n = 0;
    // Operations 0 to 2 address one member and need a number from 1 to 6. Any other number shows
    // an error box and ends the command without changing the party.
    if (operation <= 2) {
        n = interpreter.GetOperandNumber(Argument(command, 2));
        if (n < 1) {
            ShowMemberError(u"キャラ操作エラー：「0」人目以下の値が指定されました",
                            u"この指定は「1」人目以上でなければなりません");
            return true;
        }
        if (n > kMembers) {
            ShowMemberError(u"キャラ操作エラー：「7」人目以上の値が指定されました",
                            u"この指定は「6」人目以下でなければなりません");
            return true;
        }
    }
    std::string name;
    if (operation >= 1 && operation <= 3) {
        name = GraphicNameOf(interpreter, command, (mode & (1 << 8)) != 0);
    }
    switch (operation) {
    case 0:
        SetMemberName(n, "");
        break;
    case 1:
        // Inserting at n shifts members n to 5 down one place and drops member 6's graphic.
        // Example: n 2 copies 5 to 6, 4 to 5, 3 to 4 and 2 to 3, then sets member 2.
        for (int32_t p = kMembers; p > n; --p) {
            SetMemberName(p, MemberName(p - 1));
        }
        SetMemberName(n, name);
        break;
    case 2:
        SetMemberName(n, name);
        break;
    case 3:
        // Removal clears every member whose graphic equals the name, so duplicates are all
        // removed; the number operand is not read.
        for (int32_t p = 1; p <= kMembers; ++p) {
            if (MemberName(p) == name) {
                SetMemberName(p, "");
            }
        }
        break;
    case 4:
        RunPartyOption((mode >> 4) & 15);
        break;
    default:
        break;
    }
    return true;
}
