// The shadow byte of a character as variable codes see it.
#include "game/map/character_variables.h"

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
