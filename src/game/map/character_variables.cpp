// The shadow byte of a character as variable codes see it, and the map
// character behind a character the interpreter named.
#include "game/map/character_variables.h"

#include "game/map/game_map.h"

bool CharacterVariableView::GetShadow(uint8_t *shadow) const {
    if (character_->rangeBytes.empty()) {
        return false;
    }
    *shadow = character_->rangeBytes[0];
    return true;
}

void CharacterVariableView::SetShadow(uint8_t shadow) {
    if (character_->rangeBytes.empty()) {
        character_->rangeBytes.push_back(shadow);
    } else {
        character_->rangeBytes[0] = shadow;
    }
}

Game_Character *MapCharacterOf(VariableCharacter *character, int32_t id) {
    if (const auto *view = dynamic_cast<CharacterVariableView *>(character)) {
        return view->Attached();
    }
    if (character == nullptr || id < 0) {
        return nullptr;
    }
    const int32_t index = GameMap.definition.FindEventIndex(id);
    return index >= 0 && static_cast<size_t>(index) < GameMap.events.size()
               ? GameMap.events[static_cast<size_t>(index)]->Body()
               : nullptr;
}
