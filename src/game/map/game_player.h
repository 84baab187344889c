// The hero and its five followers: input to steps, the trigger tests that
// start map events, the followers' trail, the camera and the hero's save block.
#pragma once

#include <array>
#include <cstdint>

#include "game/map/game_character.h"

// The game's input as the hero reads it. The game's own input (the polled
// input state with the input control's hero switches) is in use unless a
// test installs another.
class HeroInput {
public:
    virtual ~HeroInput() = default;
    // Numpad direction of the 8-way and the 4-way input, 0 none.
    virtual int32_t Direction8() = 0;
    virtual int32_t Direction4() = 0;
    // The decide key was pressed anew this frame.
    virtual bool DecidePressed() = 0;
    // The input control command may disable a direction (2, 4, 6, 8) or decide.
    virtual bool DirectionEnabled(int32_t direction) = 0;
    virtual bool DecideEnabled() = 0;
};
HeroInput &HeroInputSource();
// Installs the input (not owned); null restores the game's input.
void SetHeroInput(HeroInput *input);

constexpr size_t kFollowerCount = 5;

class Game_Player : public Game_Character {
public:
    Game_Player();

    void PushStepHistory(int32_t stepDirection) override;
    void PushPixelStepHistory(int32_t dx, int32_t dy);
    void Update(bool inputPhase, bool movePhase);
    void UpdateFollowers();
    void GatherFollowers();
    bool HeroCanMove(int32_t fromX, int32_t fromY, int32_t direction) const;
    // Flags by trigger kind 0-4 (decide key, automatic, parallel, hero touch, event touch).
    bool CheckTriggersHere(const std::array<bool, 5> &flags);
    bool CheckTriggersInFront(const std::array<bool, 5> &flags);
    bool CheckTouchAt(int32_t cellX, int32_t cellY, int32_t directionKind);
    // The straight steps with the touch check in front.
    bool Step(int32_t direction, bool turnFirst);

    // The hero block: the hero's record, the followers', the trail.
    bool WriteSave(SaveCursor &cursor) const;
    bool ReadSave(SaveCursor &cursor);

    bool steppedThisFrame = false;
    bool moveTogether = false;
    int32_t togetherDirection = 0;
    std::array<Game_Character, kFollowerCount> followers;

    // Scrolls the map after the hero moved (quarter pixels) so that it stays
    // at the screen centre plus the camera offset.
    void FollowCamera(int32_t movedX, int32_t movedY);

private:
    bool Ready();
    void HandleInput();
    void WrapOnLoopingMap();
};

// Makes `player` the hero and its followers the party that characters and
// variable codes reach (null: none).
void SetPlayer(Game_Player *player);
// Centres the camera on the half-tile cell (x, y).
void CenterCameraOn(int32_t x, int32_t y);
