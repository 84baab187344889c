// A character as variable codes see it: the fields that event-information
// and party codes read and write, over a Game_Character.
#pragma once

#include "game/data/game_services.h"
#include "game/map/game_character.h"

class CharacterVariableView : public VariableCharacter {
public:
    explicit CharacterVariableView(Game_Character *character = nullptr) : character_(character) {}
    void Attach(Game_Character *character) { character_ = character; }
    Game_Character *Attached() const { return character_; }

    int32_t HalfTileX() const override { return character_->x; }
    int32_t HalfTileY() const override { return character_->y; }
    void SetHalfTileX(int32_t value) override { character_->x = value; }
    void SetHalfTileY(int32_t value) override { character_->y = value; }
    int32_t Height() const override { return character_->heightOffset; }
    void SetHeight(int32_t value) override { character_->heightOffset = value; }
    bool GetShadow(uint8_t *shadow) const override;
    void SetShadow(uint8_t shadow) override;
    int32_t Direction() const override { return character_->direction; }
    void SetDirection(int16_t direction) override { character_->direction = direction; }
    bool HasDiagonalFrames() const override { return character_->diagonalFrames; }
    int32_t PixelOffsetX() const override { return character_->remX; }
    int32_t PixelOffsetY() const override { return character_->remY; }
    void MoveByPixels(int32_t dx, int32_t dy) override { character_->MoveByPixels(dx, dy); }
    std::string GraphicName() const override { return character_->graphicName; }
    void SetGraphicName(const std::string &name) override { character_->SetGraphicName(name); }
    // A map event keeps its page while a field is changed.
    void Refresh() override { character_->Refresh(true); }

private:
    Game_Character *character_;
};

// The map character behind a character the interpreter named (its id as the
// interpreter reported it); null when there is none.
Game_Character *MapCharacterOf(VariableCharacter *character, int32_t id);
