// The field tables of the save blocks with many plain fields: a character's
// record (the hero, followers and map events), a picture and the system state.
// The block tests and the whole-save test fill and compare records with them.
#pragma once

#include "game/data/system_state.h"
#include "game/map/game_character.h"
#include "game/screen/game_picture.h"
#include "support/save_field_table.h"

SaveFieldTable<Game_Character> CharacterSaveFields();
SaveFieldTable<Game_Picture> PictureSaveFields();
SaveFieldTable<SystemStateFields> SystemStateSaveFields();
