// Characters on the map: position on the half-tile grid with a pixel
// remainder, the drawn position gliding toward it, facing and animation,
// movement settings, the running move route, timed display effects and the
// save record; the elementary steps, turns, jumps and pixel moves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/event_records.h"
#include "game/data/save_cursor.h"

class Game_Character;
class Game_CharacterSprite;

// What the characters reach that later parts of the map area provide: the
// move-route executor and the hero's camera. Start-up installs all three.
struct CharacterHooks {
    // Prepares a route just given by a command.
    void (*setupMoveRoute)(Game_Character &character) = nullptr;
    // One frame of the route given by a command.
    void (*updateForcedMoveRoute)(Game_Character &character) = nullptr;
    // The camera follows the hero's pixel move (quarter pixels moved).
    void (*heroCameraFollow)(Game_Character &hero, int32_t dx, int32_t dy) = nullptr;
};
extern CharacterHooks CharacterWorld;

// The hero and the five followers while they exist (not owned; null before).
extern Game_Character *HeroCharacter;
extern std::array<Game_Character *, 5> FollowerCharacters;

// The start row of the tile map's visible range; the drawing sets it.
extern int32_t VisibleStartRow;

// The animation wait per animation speed 0-6; changed once per run for five
// patterns by the first movement update.
extern std::array<int32_t, 7> AnimationWaits;
extern bool AnimationWaitsAdjusted;

constexpr size_t kOverlaySlots = 5;
constexpr int32_t kEndlessCharacterShake = 100000;

// The step offset of a numpad direction for a step size.
int32_t StepOffsetX(int32_t direction, int32_t stepSize);
int32_t StepOffsetY(int32_t direction, int32_t stepSize);

class Game_Character {
public:
    Game_Character();
    virtual ~Game_Character() = default;
    Game_Character(const Game_Character &) = default;
    Game_Character &operator=(const Game_Character &) = default;

    // Chooses a map event's page; nothing for other characters.
    virtual void Refresh(bool) {}

    void ApplyGameSettings();
    bool WriteSave(SaveCursor &cursor) const;
    bool ReadSave(SaveCursor &cursor);
    // Passes over a record as ReadSave reads it (the same result, position
    // and overflow flag), keeping nothing of it.
    static bool SkipSave(SaveCursor &cursor);

    bool IsMoving();
    bool IsBusy() const;
    void StartMoveRoute(const MoveRoute &newRoute);
    bool CanMove(int32_t fromX, int32_t fromY, int32_t direction) const;
    void SetPosition(int32_t newX, int32_t newY, bool halfTile);
    int32_t GetScreenX(bool wrap) const;
    int32_t GetScreenY(bool wrap) const;
    int32_t GetScreenZ() const;
    void UpdateMovement();

    // ---- Steps: true when the character moved.
    bool MoveDown(bool turnFirst);
    bool MoveLeft(bool turnFirst);
    bool MoveRight(bool turnFirst);
    bool MoveUp(bool turnFirst);
    bool MoveDownLeft(bool turnFirst);
    bool MoveDownRight(bool turnFirst);
    bool MoveUpLeft(bool turnFirst);
    bool MoveUpRight(bool turnFirst);
    // The straight or diagonal step of a direction (0 and 5: none).
    bool MoveInDirection(int32_t direction, bool turnFirst);
    void MoveTowardHero();
    void MoveAwayFromHero();
    bool MoveTowardTarget(bool isCharacter, int32_t a, int32_t b);
    void MoveBackward();
    bool Jump(int32_t dx, int32_t dy);

    // ---- Turns.
    void TurnTo(int32_t newDirection);
    void TurnDownLeft();
    void TurnUpLeft();
    void TurnUpRight();
    void TurnDownRight();
    void TurnClockwise();
    void TurnCounterClockwise();
    void TurnRandomSide();
    void TurnRandom();
    void TurnTowardHero();
    void TurnAwayFromHero();
    void FaceAngle(int32_t dx, int32_t dy);

    void SetGraphicName(const std::string &name);
    void SetOverlayGraphic(const std::string &name, int32_t slot);
    void MoveByPixels(int32_t dx, int32_t dy);
    // Records a hero step for the followers.
    virtual void PushStepHistory(int32_t stepDirection);

    std::string graphicName;
    int32_t id = -2;
    int32_t x = 0;
    int32_t y = 0;
    int32_t drawX = 0;
    int32_t drawY = 0;
    int32_t tileGraphic = -1;
    int16_t opacity = 255;
    int16_t blendMode = 0;
    int16_t direction = 2;
    int16_t pattern = 1;
    int16_t standingPattern = 1;
    int16_t pageDirection = 2;
    int16_t sheetKind = 0;
    bool routeRunning = false;
    bool passThrough = false;
    bool isHero = false;
    bool diagonalFrames = false;
    int16_t moveType = 0;
    int16_t moveSpeed = 3;
    int16_t animSpeed = 2;
    int16_t moveFrequency = 6;
    int16_t animStep = 0;
    int16_t basePattern = 1;
    int32_t idleCounter = 0;
    int32_t jumpFramesLeft = 0;
    int32_t jumpPeak = 0;
    int32_t waitFrames = 0;
    int32_t savedFacing = 0;
    MoveRoute route;
    MoveRoute savedRoute;
    int16_t routeIndex = 0;
    int16_t savedRouteIndex = 0;
    bool walkAnimation = true;
    bool stepAnimation = false;
    bool directionFixed = false;
    bool alwaysOnTop = false;
    bool facingSaved = false;
    int32_t stepSize = 1;
    bool tall = false;
    bool slideAlways = false;
    bool slideThisStep = false;
    int16_t shadowShown = -1;
    bool erased = false;
    bool isFollower = false;
    bool stepped = false;
    bool moving = false;
    bool busyLastFrame = false;
    bool busyTwoFramesAgo = false;
    int32_t heightOffset = 0;
    std::vector<int32_t> extraValues;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t flashColour = 0;
    int32_t flashFrames = 1;
    int32_t flashLeft = 0;
    int32_t shakeAmpX = 0;
    int32_t shakeAmpY = 0;
    int32_t shakeCount = 0;
    int32_t shakePeriod = 1;
    int32_t shakePhase = 0;
    int32_t shakeOffsetX = 0;
    int32_t shakeOffsetY = 0;
    int32_t blinkStrength = 0;
    int32_t blinkPeriod = 0;
    int32_t blinkPhase = 0;
    int32_t blinkMode = 0;
    int32_t lastStepDirection = 0;
    int32_t pixelAnimHold = 0;
    std::vector<uint8_t> rangeBytes{0};
    std::vector<int32_t> stepHistory;
    int32_t opacityTarget = 0;
    int32_t opacityStart = 0;
    int32_t opacityTweenLeft = 0;
    int32_t opacityTweenFrames = 0;
    std::vector<std::string> overlayNames;
    int32_t fixedFrame = 0;
    int32_t animationMode = 0;
    int32_t overlaysChanged = 0;
    bool useScreenMask = false;
    Game_CharacterSprite *sprite = nullptr; // the sprite drawing this character (not owned)
    int32_t remX = 0;
    int32_t remY = 0;
    int32_t pixelMovedThisFrame = 0;
    int32_t crossedCellThisFrame = 0;
    int32_t pixelSumX = 0;
    int32_t pixelSumY = 0;
    int32_t pixelDoneX = 0;
    int32_t pixelDoneY = 0;
    int32_t pixelDonePrevX = 0;
    int32_t pixelDonePrev2X = 0;
    int32_t pixelDonePrevY = 0;
    int32_t pixelDonePrev2Y = 0;
    std::vector<int32_t> pixelHistoryX;
    std::vector<int32_t> pixelHistoryY;
    bool pixelHistoryPushed = false;
    double animAccumulator = 0.0;

private:
    bool StraightStep(int32_t stepDirection, bool turnFirst);
    bool DiagonalStep(int32_t stepDirection, bool turnFirst);
    void DiagonalTurn(int32_t diagonal);
    void StepTo(int32_t stepDirection);
    void AfterStepRemainders(int32_t stepDirection);
    // The four-direction approach or flight toward a difference.
    void FourWayStep(int32_t dx, int32_t dy, bool away);
    void UpdateStepGlide();
    void UpdateStanding();
    void UpdateAnimation();
    void UpdateShakeEffect();
    int32_t TargetDrawX() const;
    int32_t TargetDrawY() const;
};

// Whether the hero could stand on the half-tile cell (x, y) as far as map
// events go.
bool IsCellClearOfEvents(int32_t x, int32_t y);
// The shorter of d, d + length and d - length on a looping axis (d on a tie).
int32_t LoopDistance(int32_t d, int32_t length, bool loops);
