// Game_Picture: one numbered picture on the game screen (an image file whole
// or in cells, a window image or figure, a screenshot, a movie or a string of
// message text), its construction and reset, its save form, and its image:
// the load through the picture image cache, the uncached reload and the
// filtered copy that image filters work on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/text/message_text.h"

struct SaveCursor;

// One delayed command: frames left, kind and arguments; a file name or text
// and a watch-log line.
struct PictureDelayEntry {
    std::vector<int32_t> numbers;
    std::vector<std::string> texts;
};

// The fields of a picture apart from its text object, with their defaults.
struct PictureFields {
    int32_t graph = 0;
    int32_t previousGraph = 0;
    std::vector<int32_t> cellGraphs;
    std::string cachedFileName;
    std::string fileName;
    double x = 0, xStart = 0, y = 0, yStart = 0;
    int32_t pattern = 1;
    int32_t opacity = 0, opacityStart = 0;
    int32_t blendMode = 0;
    int32_t framesLeft = 0, frames = 0;
    int32_t angle = 0, angleStart = 0;
    int32_t cellWidth = 0, previousCellWidth = 0, cellHeight = 0, previousCellHeight = 0;
    double zoomX = 100.0, zoomXStart = 100.0, zoomY = 100.0, zoomYStart = 100.0;
    int32_t colourR = 0, colourG = 0, colourB = 0;
    int32_t colourRStart = 0, colourGStart = 0, colourBStart = 0;
    int32_t drawOffsetX = 0, drawOffsetY = 0;
    std::array<double, 4> cornerX{}, cornerXStart{}, cornerY{}, cornerYStart{};
    uint8_t cornerMode = 0;
    std::vector<PictureDelayEntry> delayQueue;
    uint8_t isText = 0, isWindow = 0, followsMap = 0, windowEdgeOption = 0;
    int16_t anchor = 0, previousAnchor = 0;
    int32_t id = -1;
    int32_t divisionX = 1, divisionY = 1;
    uint8_t erasing = 0, erased = 0, hidden = 1;
    std::array<double, 4> drawnBounds{-100.0, -100.0, -100.0, -100.0}; // left, right, top, bottom
    std::array<double, 8> drawnCorners{};
    int32_t flashColour = 0, flashFrames = 0, flashFramesLeft = 0;
    int32_t flash2Colour = 0, flash2Frames = 0, flash2FramesLeft = 0;
    int32_t tint = 0x646464, tintStart = 0x646464, tintFrames = 0, tintFramesLeft = 0;
    int32_t shiftX = 0, shiftXStart = 0, shiftY = 0, shiftYStart = 0, shiftFrames = 0, shiftFramesLeft = 0;
    int32_t shakeX = 0, shakeY = 0, shakeCount = 0, shakeHalfPeriod = 0, shakeCounter = 0;
    int32_t pointX = 0, pointXStart = 0, pointY = 0, pointYStart = 0;
    int32_t pointPercent = 100, pointPercentStart = 100, pointFrames = 0, pointFramesLeft = 0;
    int32_t blinkColour = 0, blinkPeriod = 0, blinkCounter = 0, blinkMode = 0;
    int32_t pulseX = 0, pulseY = 0, pulseCounter = 0, pulsePeriod = 0, pulsePause = 0;
    int32_t animFirst = 0, animLast = 0, animCounter = 0, animStep = 0, animMode = 0, animPattern = 0;
    int32_t pivotShiftX = 0, pivotShiftXStart = 0, pivotShiftY = 0, pivotShiftYStart = 0;
    int32_t pivotShiftFrames = 0, pivotShiftFramesLeft = 0;
    int32_t extraZoomX = 100, extraZoomXStart = 100, extraZoomY = 100, extraZoomYStart = 100;
    int32_t extraZoomFrames = 0, extraZoomFramesLeft = 0;
    int32_t angleOffset = 0, angleOffsetStart = 0, angleOffsetFrames = 0, angleOffsetFramesLeft = 0;
    int32_t opacityOffset = 0, opacityOffsetStart = 0, opacityOffsetFrames = 0, opacityOffsetFramesLeft = 0;
    // Map, calling map event, common event and line of the last show or copy,
    // move or erase, and effect.
    std::array<int32_t, 4> showLocation{-1, -1, -1, -1};
    std::array<int32_t, 4> moveLocation{-1, -1, -1, -1};
    std::array<int32_t, 4> effectLocation{-1, -1, -1, -1};
    int32_t figure = -1, figureParam = -1, figureFilled = 1;
    int32_t nearestSampling = 0;
    int32_t moviePosition = -1, moviePlaying = -1, movieLoop = 0, movieVolume = 0, movieSpeed = 0;
    int32_t movieRestorePending = 0;
    uint8_t extraZoomActive = 0, offsetEffectsActive = 0, pivotShiftActive = 0;
    std::vector<std::vector<int32_t>> filterOps;
    int32_t filterGraph = -1, originalGraph = -1;
    std::vector<int32_t> originalCellGraphs;
    int32_t useMask = 0;
    int32_t screenshotKind = 0;
    int32_t cutEnabled = 0, cutX = 0, cutWidth = 0, cutY = 0, cutHeight = 0;
    int32_t imageWidth = 0, imageHeight = 0;
    int32_t movieAttached = 0;
    int32_t drawnOpacity = -1;
    int32_t drawOrderKey = 0;
};

class Game_Picture : public PictureFields {
public:
    // Every field at its default, id -1.
    Game_Picture();

    // Sets every field that has a default back to it and empties the delay
    // queue. Handles are forgotten, not released; cell graphs, texts, the text
    // object, the corner start values, drawn corners, movie volume and speed,
    // filter operations and the original cells are kept.
    void Reset();
    // Appends the picture to the save data at the cursor (always the newest
    // form). Always true.
    bool WriteSave(SaveCursor &cursor) const;
    // Reads one picture written in cursor.version. reload: the save is being
    // applied to the running game, so images are loaded again. False when the
    // data ran short or held a damaged count (the cursor's overflow flag is
    // set); the fields read so far stay.
    bool ReadSave(SaveCursor &cursor, bool reload);
    // Passes over one picture as ReadSave(cursor, false) reads it into a new
    // picture (the same result, position and overflow flag), keeping nothing
    // but what that read tells the picture image cache.
    static bool SkipSave(SaveCursor &cursor);
    // Lets go of the image at once: the cache learns the name is unused, the
    // filtered copy is released, the picture becomes erased and hidden.
    void DiscardImage();

    // Gives the picture the image under name divided into cells, sharing it
    // through the picture image cache. True when graph and cellGraphs show it.
    bool LoadImage(int32_t across, int32_t down, const std::string &name);
    // Loads the file again without the cache (names beginning "<" are plain
    // file names here); neither registers it nor starts a movie.
    bool ReloadImage(int32_t across, int32_t down, const std::string &name);
    // True when the file of a picture name can be opened: names found once are
    // remembered for the run, names beginning "<" are accepted at once; a
    // missing file shows the file-not-found box.
    static bool CheckImageFile(const std::string &name);

    // Shows an image file, window image, figure, screenshot or movie placed
    // by one anchor point (showType 4: a window picture). -1,000,000 keeps a
    // target, blend kind 15 keeps the blend, colour bit 0x1000000 keeps the
    // colour. A delay of 1 or more queues the show. A refused show leaves
    // the picture erased.
    void Show(int32_t divisionX, int32_t divisionY, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
              int32_t options, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
              int32_t colour, int32_t delay, int32_t relative, int32_t showType, const std::string &name);
    // Shows an image placed by its corners: top-left, top-right, bottom-left,
    // bottom-right, as x and y pairs.
    void ShowCorners(int32_t divisionX, int32_t divisionY, const std::array<int32_t, 8> &corners, int32_t pattern,
                     int32_t opacity, int32_t options, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                     int32_t anchor, int32_t colour, int32_t delay, int32_t relative, int32_t showType,
                     const std::string &name);
    // Shows compiled text laid out by the text object.
    void ShowText(int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t options, int32_t frames,
                  int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay,
                  int32_t relative, const std::string &compiledText);
    // Draws the picture for this frame on the current draw target (draw
    // false: only records the area it covers). drawnBounds holds left,
    // right, top, bottom; drawnCorners the corners of a corner picture as x,
    // y pairs in outline order: top-left, top-right, bottom-right,
    // bottom-left.
    void Draw(bool draw);
    // The window image or figure of a window picture over the placed
    // rectangle (game pixels); angle turns the repeated centre only.
    void DrawWindowPicture(double x1, double y1, double x2, double y2, double angle) const;

    // Gives the picture new targets placed by one anchor point, or by its
    // corners (string and window pictures move by the first corner).
    void Move(int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend, int32_t frames, int32_t zoomX,
              int32_t zoomY, int32_t angle, int32_t colour, int32_t delay, int32_t relative);
    void MoveCorners(const std::array<int32_t, 8> &corners, int32_t pattern, int32_t opacity, int32_t blend,
                     int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay,
                     int32_t relative);
    // Lets the picture fade out over frames (0: at once). A second erase
    // changes nothing.
    void Erase(int32_t frames, int32_t delay, int32_t colour);
    // The value of one property in the current frame (kinds 0..24, -1 for
    // any other).
    int32_t GetCurrentValue(int32_t kind);
    // One frame: due delayed commands, effect timers, movie state and the
    // transition or erase timer.
    void RunDelayedCommands();
    // Starts or changes one effect (kinds 0..14, 17..28).
    void ApplyEffect(int32_t kind, int32_t p1, int32_t p2, int32_t p3, int32_t frames);

    // The picture-watch line of an action (0 new, 1 move, 2 delete), or ""
    // when this picture is not watched.
    std::string BuildWatchLine(int32_t kind) const;

    // The private filtered copy of the image, made before the first filter.
    void MakeFilteredCopy();
    // Deletes the filtered copy and goes back to the cached image.
    void ReleaseFilteredCopy();
    // Applies one filter operation [op, p1, p2, p3, p4] to the filtered copy.
    void ApplyFilterOp(const std::vector<int32_t> &op);

    Game_MessageText text;
};

// Draw order: by key, then by ID.
bool ComparePictureDrawOrder(const Game_Picture &a, const Game_Picture &b);
// An effect colour from three parameters: each channel clamp(p / 2, -100,
// 100) + 100 percent.
int32_t PackEffectColour(int32_t red, int32_t green, int32_t blue);

// The offsets of a packed colour (percent per channel, 100 unchanged):
// trunc(2.55 x (percent - 100)) for red, green and blue.
std::array<int32_t, 3> PackedColourOffsets(int32_t colour);
// The position of an anchor (0..6) inside a cell of width x height.
void AnchorOffset(int32_t anchor, int32_t width, int32_t height, int32_t *x, int32_t *y);
// The argument that keeps a target, and the blend kind that keeps the blend.
constexpr int32_t kKeepValue = -1000000;
constexpr int32_t kKeepBlend = 15;
constexpr int32_t kKeepColour = 0x1000000;

// Forgets the names found before (a new game folder).
void ForgetFoundImageFiles();
