// Game_MessageText::Render: the walk over compiled text that applies every
// escape block to a running layout state, places each character on the pen
// and either records line metrics or draws what the reveal allows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_ini.h"
#include "game/shell/runtime_values.h"
#include "game/text/compiled_text.h"
#include "game/text/game_fonts.h"
#include "game/text/graphic_cache.h"
#include "game/text/layer_graphs.h"
#include "game/text/message_text.h"
#include "game/text/text_code_expansion.h"
#include "game/text/text_values.h"
#include "rezov/font/default_font.h"
#include "rezov/font/text_draw.h"
#include "rezov/image/base_image.h"

namespace {

// The system database type whose data form the colour table: one colour per datum, from fields
// 0..2.
constexpr int32_t kColourTableType = 12;
// The colour-table entry that ruby text is drawn in.
constexpr int32_t kRubyColour = 13;

int32_t SystemVariable(int32_t n) {
    return GetTextValueSource().GetNumber(9000000 + n);
}

// The layout state of one Render call.
struct Layout {
    bool draw = false;
    double angle = 0.0;
    double zoomX = 1.0;
    double zoomY = 1.0;
    int32_t scale = 1;   // pixel scale s
    // Twice the pixel scale, or the scale itself at text scale 200; a font unit is doubled / 2
    // window pixels.
    int32_t doubled = 2; // D
    // From GameFontCache. At 200 it halves doubled and doubles both zooms instead.
    int32_t textScale = 100;
    int32_t version = 0;
    int32_t thickness = 0;
    // Height of the current line in font units; it grows to the largest font or picture placed on
    // it.
    int32_t lineHeight = 0;
    // The pen x that every line break returns to, set by the line-start code.
    int32_t lineStartX = 0;
    int32_t spacing = 0;
    int32_t tightening = 0;
    // Once a line-gap code is seen, its gap replaces the Game.dat gap at every later break of this
    // pass.
    bool lineGapSet = false;
    int32_t lineGap = 0;
    // 0 left, 1 centre, 2 right; AlignmentOffset multiplies half a line's shortfall by it.
    int32_t alignment = 0;
    // While set, drawing pulls progress up to each element, so text between the instant codes
    // shows at once.
    bool instant = false;
    // The type-set selector handed to the font handles, starting from GameFontCache.typeSet.
    int32_t antialiased = 0;
    // Shadow offset in pixels on both axes; 0 draws no shadow.
    int32_t shadow = 0;
    int32_t iconSize = 100;
    // The speed in effect at this point of the walk, used when a speed code retimes the reveal.
    int32_t currentSpeed = 0;
    // Elements placed so far; before version 203 a line break moves down only after one.
    int32_t drawnCount = 0;
};

// A picture drawn in the text: the graph, its size in font units, and
// whether it was derived for this draw.
struct Placed {
    int32_t graph = -1;
    int32_t width = 0;
    int32_t height = 0;
    // A derived graph is deleted by Place after use; a cached graph is kept.
    bool derived = false;
};

} // namespace

// Walks layoutText once from byteIndex, applying blocks and placing characters into the shared
// Game_MessageText and Layout. It holds only references, so both must outlive it, as they do
// inside Render.
class MessageTextRenderer {
public:
    MessageTextRenderer(Game_MessageText &text, Layout &layout) : t_(text), l_(layout) {}

    void Run();

private:
    // kStop ends Run early, for a text cut off mid-block or a part not yet revealed.
    enum class Step { kGoOn, kStop };

    int32_t FontHandle(int32_t size) {
        // Handles are keyed by window-pixel size: at doubled 4, size 24 asks for a 48-pixel
        // handle. Prepare runs first so the lookup finds the handle.
        const int32_t handleSize = l_.doubled * size / 2;
        PrepareGameFontHandle(t_.fontNumber, handleSize, l_.thickness, t_.edgeSize, l_.antialiased);
        return GameFontHandle(t_.fontNumber, handleSize, t_.edgeSize, l_.antialiased);
    }
    int32_t AlignmentOffset() const;
    bool Culled(int32_t alignOffset) const;
    bool GlyphCacheMissing(int32_t font, const std::string &character) const;
    // Draws one character (its shadow first) at pen x / line top y in window
    // pixels relative to the origin; false when a draw call failed.
    bool DrawCharacter(const std::string &character, int32_t font, double x, double y, uint32_t colour);
    void Character(const std::string &character, size_t units);
    void LineBreak();
    Step Block(size_t start);
    Step Ruby();
    void Icon(int32_t number, bool nearest);
    void Image(bool nearest);
    void Place(const Placed &picture, bool nearest);
    bool LoadImage(const std::string &name, Placed &picture);
    int32_t Digits(size_t start, int count) const {
        return ReadDigits(reinterpret_cast<const unsigned char *>(t_.layoutText.data()) + start + 3, count);
    }

    Game_MessageText &t_;
    Layout &l_;
};

// The line moves by alignment * half its shortfall from the widest line. Example: raw widths 100
// and 60 with right alignment (2) at zoom 1 give an offset of 40 * 2 * 0.5 = 40. Lines not yet
// measured get 0.
int32_t MessageTextRenderer::AlignmentOffset() const {
    if (l_.alignment == 0 || t_.lineIndex < 0 || static_cast<size_t>(t_.lineIndex) >= t_.lineWidthsRaw.size()) {
        return 0;
    }
    return static_cast<int32_t>((t_.maxWidthRaw - t_.lineWidthsRaw[static_cast<size_t>(t_.lineIndex)]) * l_.alignment *
                                l_.zoomX * 0.5);
}

// Rotated text is never culled. Otherwise a character is skipped when its top or left lies past
// the screen size, rounded down to the pixel scale. Above and to the left there is a margin of one
// character plus two tiles.
bool MessageTextRenderer::Culled(int32_t alignOffset) const {
    if (l_.angle != 0.0) {
        return false;
    }
    const int32_t tile = GameInfo.Setting(kSettingTileSize);
    const int32_t s = l_.scale;
    const double top = t_.positionY + static_cast<int32_t>((t_.penY - t_.fontSize + l_.lineHeight) * l_.zoomY);
    const double left = t_.positionX + alignOffset + static_cast<int32_t>(t_.penX * l_.zoomX);
    return top >= ScreenHeight / s * s || top <= -(static_cast<int32_t>(t_.fontSize * l_.zoomY) + 2 * tile) * s ||
           left <= -(static_cast<int32_t>(t_.fontSize * l_.zoomX) + 2 * tile) * s || left >= ScreenWidth / s * s;
}

// In soft mode nothing is checked. Otherwise the font must be both cached in texture and valid; if
// not, a box names the character and size and the caller skips the draw.
bool MessageTextRenderer::GlyphCacheMissing(int32_t font, const std::string &character) const {
    if (SoftModeFlag == 1) {
        return false;
    }
    if (IsFontCachedInTexture(font) == 1 && IsFontHandleValid(font) == 1) {
        return false;
    }
    const std::string message = FormatText(
        GetLocalizedText(
            u"次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d"),
        character.c_str(), t_.fontSize);
    ShowErrorBox(true, message.c_str(), "", "");
    return true;
}

bool MessageTextRenderer::DrawCharacter(const std::string &character, int32_t font, double x, double y,
                                        uint32_t colour) {
    const int32_t alignOffset = AlignmentOffset();
    // Positions are zoomed offsets from the origin and are rotated about it when there is an
    // angle. Integer draws are used at zoom 1 and the scaled float draw otherwise.
    auto drawAt = [&](double offset, uint32_t fill, uint32_t edge) {
        const double ax = alignOffset + x * l_.zoomX;
        const double ay = y * l_.zoomY;
        if (l_.angle != 0.0) {
            const double c = std::cos(l_.angle);
            const double s = std::sin(l_.angle);
            const double px = t_.positionX + c * ax - s * ay + offset;
            const double py = t_.positionY + s * ax + c * ay + offset;
            return DrawTextRotatedWithFont(static_cast<int>(px), static_cast<int>(py), l_.zoomX, l_.zoomY, 0.0, 0.0,
                                           l_.angle, character.c_str(), fill, font, edge);
        }
        const double px = t_.positionX + ax + offset;
        const double py = t_.positionY + ay + offset;
        if (l_.zoomX == 1.0 && l_.zoomY == 1.0) {
            return DrawTextWithFont(static_cast<int>(px), static_cast<int>(py), character.c_str(), fill, font, edge);
        }
        return DrawTextScaledWithFont(static_cast<float>(px), static_cast<float>(py), l_.zoomX, l_.zoomY,
                                      character.c_str(), fill, font, edge);
    };
    bool drawn = true;
    // The shadow goes first so the text covers it. It uses the shadow colour for both fill and
    // edge, shifted by l_.shadow pixels.
    if (l_.shadow > 0) {
        const uint32_t shadow = t_.GetColor(t_.shadowColorNumber);
        // Both draws are always tried; a failure of either one makes the result false.
        drawn = drawAt(l_.shadow, shadow, shadow) != -1 && drawn;
    }
    drawn = drawAt(0.0, colour, t_.GetColor(t_.edgeColorNumber)) != -1 && drawn;
    return drawn;
}

void MessageTextRenderer::Character(const std::string &character, size_t units) {
    l_.lineHeight = std::max(l_.lineHeight, t_.fontSize);
    const int32_t font = FontHandle(t_.fontSize);
    ++l_.drawnCount;
    // Culled characters are measured and still move the pen, so drawing and measuring lay out
    // alike. A character whose glyph cannot be cached returns without moving the pen.
    if (l_.draw && !Culled(AlignmentOffset())) {
        if (GlyphCacheMissing(font, character)) {
            return;
        }
        // Smaller characters sit on the bottom of the line. Example: line height 32, size 24 and
        // doubled 2 put y 8 below the line top.
        const double y = t_.penY + (l_.lineHeight - t_.fontSize) * l_.doubled / 2;
        if (!DrawCharacter(character, font, t_.penX, y, t_.GetColor(t_.colorNumber))) {
            ShowErrorBox(true, "Can't Draw Message.", t_.sourceText.c_str(), character.c_str());
        }
    }
    const int32_t width = MeasureTextWidthWithFont(character.c_str(), static_cast<int>(character.size()), font);
    // An edged space gets 2 extra pixels.
    const int32_t pad = t_.edgeSize != 0 && character == " " ? 2 : 0;
    // Tightening removes doubled * units * tightening / 4 and spacing removes doubled * spacing /
    // 2. Example: at doubled 2, a two-unit character with tightening 1 and spacing 2 loses 1 + 2 =
    // 3 pixels.
    t_.penX +=
        width + pad - (l_.doubled * static_cast<int32_t>(units) * l_.tightening) / 4 - (l_.doubled * l_.spacing) / 2;
    // Recorded after the advance, so the line's width includes this character.
    if (!l_.draw) {
        t_.RecordLine(l_.lineHeight);
    }
}

void MessageTextRenderer::LineBreak() {
    t_.penX = l_.lineStartX;
    // Before version 203 a break moves down only once something has been placed; from 203 an empty
    // line still takes the current font's height.
    if (l_.version > 202 || l_.drawnCount != 0) {
        if (l_.lineHeight == 0 && l_.version > 202) {
            l_.lineHeight = t_.fontSize;
        }
        t_.penY += l_.doubled * l_.lineHeight / 2;
    }
    const size_t line = static_cast<size_t>(std::max(0, t_.lineIndex));
    // A gap is added only after a line with a recorded height. Game.dat setting 0, read as a
    // signed byte and capped at 32, scales either setting 11 or the line-gap code's gap by factor
    // / 32.
    if (line < t_.lineHeights.size() && t_.lineHeights[line] != 0) {
        const int32_t factor = std::min<int32_t>(static_cast<int8_t>(GameInfo.Setting(0)), 32);
        if (!l_.lineGapSet) {
            t_.penY += (static_cast<int8_t>(GameInfo.Setting(11)) * factor / 32) * l_.doubled / 2;
        } else {
            t_.penY += ((l_.doubled * l_.lineGap / 2) * factor) / 32;
        }
    }
    ++t_.lineIndex;
    l_.lineHeight = t_.fontSize;
    const size_t next = static_cast<size_t>(t_.lineIndex);
    if (t_.lineHeights.size() < next + 1) {
        t_.lineHeights.resize(next + 1, 0);
    }
    // In the measuring pass the new line starts at the current font's height, so a blank line
    // still has one.
    if (!l_.draw) {
        t_.lineHeights[next] = l_.doubled * t_.fontSize / 2;
    }
}

void MessageTextRenderer::Place(const Placed &picture, bool nearest) {
    // Pictures raise the line height like characters. At text scale 200 the pen advance uses width
    // * 2 / scale.
    l_.lineHeight = std::max(l_.lineHeight, picture.height);
    int32_t width = picture.width;
    if (l_.textScale == 200) {
        width = width * 2 / l_.scale;
    }
    if (l_.draw) {
        // Nearest sampling is set for this draw only. Afterwards it is reset to 0 when the text
        // asks for nearest sampling, else to the game's sampling mode.
        if (nearest) {
            SetSamplingMode(0);
        }
        const int32_t alignOffset = AlignmentOffset();
        const double ax = alignOffset + t_.penX * l_.zoomX;
        if (l_.angle != 0.0) {
            const double ay = (t_.penY + l_.lineHeight - picture.height) * l_.zoomY;
            const double c = std::cos(l_.angle);
            const double s = std::sin(l_.angle);
            DrawGraphTurned(t_.positionX + c * ax - s * ay, t_.positionY + s * ax + c * ay,
                            l_.scale * l_.zoomX * l_.iconSize / 100.0, l_.scale * l_.zoomY * l_.iconSize / 100.0,
                            l_.angle, picture.graph);
        } else {
            const double x1 = t_.positionX + ax;
            double x2 = 0.0;
            double y1 = 0.0;
            double y2 = 0.0;
            if (l_.textScale == 200) {
                x2 = x1 + static_cast<double>(l_.doubled) * picture.width / l_.scale * l_.zoomX;
                y1 = t_.positionY +
                     (t_.penY + (l_.lineHeight - 2 * picture.height / l_.doubled) * l_.doubled / 2) * l_.zoomY;
                y2 = t_.positionY + (t_.penY + l_.lineHeight * l_.doubled / 2) * l_.zoomY;
            } else {
                x2 = x1 + static_cast<double>(l_.doubled * picture.width / 2) * l_.zoomX;
                // The picture is aligned to the bottom of the line, and its box spans its size *
                // doubled / 2 in window pixels.
                y1 = t_.positionY + (t_.penY + l_.lineHeight - picture.height) * l_.zoomY;
                y2 = t_.positionY + (t_.penY + l_.lineHeight + (l_.doubled - 2) * picture.height / 2) * l_.zoomY;
            }
            DrawGraphInBox(static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                           static_cast<int32_t>(y2), picture.graph);
        }
        if (nearest) {
            SetSamplingMode(t_.nearestSampling == 1 ? 0 : GetTextValueSource().GameSamplingMode());
        }
    }
    t_.penX += l_.doubled * width / 2 - l_.doubled * l_.spacing / 2;
    ++l_.drawnCount;
    if (!l_.draw) {
        t_.RecordLine(l_.lineHeight);
    }
    if (picture.derived) {
        DeleteGraphHandle(picture.graph);
    }
}

void MessageTextRenderer::Icon(int32_t number, bool nearest) {
    // Numbers outside 0..9999 or past the loaded list, and empty slots (graph 0 or less), draw
    // nothing and leave the pen where it is.
    if (number > 9999 || number < 0 || static_cast<size_t>(number) >= TextIconList.icons.size()) {
        return;
    }
    const int32_t graph = TextIconList.icons[static_cast<size_t>(number)];
    if (graph <= 0) {
        return;
    }
    Placed icon;
    icon.graph = graph;
    // Sizes are scaled by the icon-size percent: a 24-pixel icon at 150 is placed as 36.
    icon.width = TextIconList.iconWidths[static_cast<size_t>(number)] * l_.iconSize / 100;
    icon.height = TextIconList.iconHeights[static_cast<size_t>(number)] * l_.iconSize / 100;
    Place(icon, nearest);
}

namespace {

// The number after `key` in the tag, read from at most four characters when
// limited, and raised to 1 when raise is set.
int32_t TagNumber(std::string_view tag, std::string_view key, bool limited, bool raise) {
    // A missing key gives 0, or 1 when raise is set; raise also lifts a found value below 1 to 1.
    const size_t at = tag.find(key);
    if (at == std::string_view::npos) {
        return raise ? 1 : 0;
    }
    std::string_view digits = tag.substr(at + key.size());
    if (limited) {
        digits = digits.substr(0, 4);
    }
    const int32_t value = ReadCodeInteger(digits, 0);
    return raise ? std::max(1, value) : value;
}

} // namespace

bool MessageTextRenderer::LoadImage(const std::string &name, Placed &picture) {
    std::string file = name;
    std::string tag;
    // A leading "<...>" tag is split off and the file name is what follows the ">". Without a ">"
    // the whole name is the file.
    if (!name.empty() && name[0] == '<') {
        const size_t close = name.find('>');
        if (close != std::string::npos) {
            tag = name.substr(0, close + 1);
            file = name.substr(close + 1);
        }
    }
    // Loaded through the cache with a single cell, so each image file is read once however often
    // the text names it.
    if (!LoadGraphic(1, 1, 0, file)) {
        std::string location = GetLocalizedText(u"処理地点:【");
        if (t_.mapEventId != -1) {
            location += FormatText(GetLocalizedText(u"マップEv %d "), t_.mapEventId);
        }
        if (t_.commonEventId != -1) {
            location += FormatText(GetLocalizedText(u"コモンEv %d "), t_.commonEventId);
        }
        location += FormatText(GetLocalizedText(u"行 %d 】"), t_.lineNumber);
        ShowErrorBox(true, GetLocalizedText(u"【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つかりません！"),
                     file.c_str(), location.c_str());
        return false;
    }
    // Element 0 of the cached group is the whole image.
    const int32_t whole = GraphicCache.groups[static_cast<size_t>(GraphicCache.nameIndex.at(file))][0];
    int width = 0;
    int height = 0;
    GraphSize(whole, &width, &height);
    picture.graph = whole;
    // A CUT tag takes the rectangle from the number after "/X" to the one after the next "-", and
    // likewise for "/Y", clipped to the image size.
    if (tag.rfind("<CUT/X", 0) == 0 && name.size() >= 14) {
        const int32_t x1 = TagNumber(tag, "/X", false, false);
        const int32_t x2 = TagNumber(tag, "-", false, false);
        const int32_t y1 = TagNumber(tag, "/Y", false, false);
        const size_t yAt = tag.find("/Y");
        // The y end is searched only after "/Y", so the "-" of the x range is not read twice.
        const int32_t y2 = yAt == std::string::npos ? 0 : TagNumber(tag.substr(yAt), "-", false, false);
        width = std::min(x2 - x1, width);
        height = std::min(y2 - y1, height);
        picture.graph = GraphRect(x1, y1, width, height, whole);
        picture.derived = true;
    } else if ((tag.rfind("<ANIME/X", 0) == 0 && name.size() >= 14) ||
               (tag.rfind("<DIV/X", 0) == 0 && name.size() >= 12)) {
        // ANIME and DIV cut the image into X by Y cells, with counts of at least 1 read from at
        // most four characters. The number after the last "/" chooses the cell.
        const int32_t across = TagNumber(tag, "/X", true, true);
        const int32_t down = TagNumber(tag, "/Y", true, true);
        const size_t last = tag.rfind('/');
        const int32_t third = TagNumber(tag.substr(last), "/", true, true);
        const int32_t cellWidth = std::max(1, width / across);
        const int32_t cellHeight = std::max(1, height / down);
        const int32_t cols = std::max(1, width / cellWidth);
        const int32_t rows = std::max(1, height / cellHeight);
        int32_t cell = 0;
        // ANIME cycles the cell with system variable 28 divided by that number, wrapping over all
        // cells. Example: 4 cells, a number of 10 and a value of 25 give cell 2. DIV takes the
        // number as a 1-based cell, clamped to the grid.
        if (tag[1] == 'A') {
            cell = (std::max(0, SystemVariable(28)) / third) % (cols * rows);
        } else {
            cell = std::clamp(third, 1, cols * rows) - 1;
        }
        // Cells are numbered row by row: cell 5 in a 4-column grid is column 1 of row 1.
        picture.graph = GraphRect(cell % cols * cellWidth, cell / cols * cellHeight, cellWidth, cellHeight, whole);
        picture.derived = true;
        width = cellWidth;
        height = cellHeight;
    }
    if (picture.graph == -1) {
        return false;
    }
    picture.width = width * l_.iconSize / 100;
    picture.height = height * l_.iconSize / 100;
    return true;
}

void MessageTextRenderer::Image(bool nearest) {
    const std::string &text = t_.layoutText;
    const size_t from = static_cast<size_t>(t_.byteIndex);
    // The name runs to the next "]" or to the end of the text.
    size_t close = text.find(']', from);
    const size_t end = close == std::string::npos ? text.size() : close;
    // The name and its "]" are revealed units.
    t_.byteIndex = static_cast<int32_t>(close == std::string::npos ? text.size() : close + 1);
    const std::string name = RestoreTextCodes(text.substr(from, end - from));
    // An empty name places nothing but still consumes its bytes.
    if (name.empty()) {
        return;
    }
    Placed picture;
    if (LoadImage(name, picture)) {
        Place(picture, nearest);
    }
}

// Draws the base characters up to the ",", then the ruby text above them up to the "]".
MessageTextRenderer::Step MessageTextRenderer::Ruby() {
    const std::string &text = t_.layoutText;
    l_.lineHeight = std::max(l_.lineHeight, t_.fontSize);
    if (!l_.draw) {
        t_.RecordLine(l_.lineHeight);
    }
    const int32_t savedSize = t_.fontSize;
    const int32_t savedColour = t_.colorNumber;
    // From version 230 one more block byte is kept out of the reveal count.
    if (l_.version >= 230) {
        t_.skippedBytes += 1;
    }
    const int32_t baseStart = t_.penX;
    size_t p = static_cast<size_t>(t_.byteIndex);
    size_t baseBytes = 0;
    bool cut = false;
    while (true) {
        if (p >= text.size()) {
            cut = true; // no ruby text follows
            break;
        }
        const size_t length =
            std::min(text.size() - p, static_cast<size_t>(Utf8LeadLength(static_cast<unsigned char>(text[p]))));
        // As in the main walk, bytes beyond two of a character are not revealed units.
        t_.skippedBytes += static_cast<int32_t>(length > 2 ? length - 2 : 0);
        // From version 230 the base is revealed character by character: the pass stops at the
        // first character the reveal has not reached yet.
        if (l_.draw && !l_.instant && l_.version >= 230 &&
            static_cast<int64_t>(p + length) >= static_cast<int64_t>(t_.progress) + t_.skippedBytes) {
            t_.byteIndex = static_cast<int32_t>(p);
            return Step::kStop; // the rest of the base is not revealed yet
        }
        if (text[p] == ',') {
            ++p;
            break;
        }
        const std::string character = text.substr(p, length);
        const int32_t font = FontHandle(t_.fontSize);
        if (l_.draw && !Culled(AlignmentOffset()) && !GlyphCacheMissing(font, character)) {
            const double y = t_.penY + (l_.lineHeight - t_.fontSize) * l_.doubled / 2;
            if (!DrawCharacter(character, font, t_.penX, y, t_.GetColor(t_.colorNumber))) {
                ShowErrorBox(true, "Can't Draw Message.", t_.sourceText.c_str(), character.c_str());
            }
        }
        const int32_t width = MeasureTextWidthWithFont(character.c_str(), static_cast<int>(length), font);
        const int32_t units = static_cast<int32_t>(std::min<size_t>(length, 2));
        // Unlike a plain character, a base character's advance never goes below 0.
        t_.penX += std::max(0, width - (l_.doubled * units * l_.tightening) / 4 - (l_.doubled * l_.spacing) / 2);
        baseBytes += length;
        p += length;
    }
    // The ruby text up to its "]".
    const size_t close = text.find(']', p);
    const size_t rubyEnd = close == std::string::npos ? text.size() : close;
    const std::string ruby = text.substr(p, rubyEnd - p);
    // Ruby is drawn only when a "," was found; a base that runs to the end of the text has no
    // ruby.
    if (!cut) {
        t_.fontSize = t_.rubySize;
        const int32_t font = FontHandle(t_.rubySize);
        const int32_t rubyWidth = MeasureTextWidthWithFont(ruby.c_str(), static_cast<int>(ruby.size()), font);
        const int32_t baseWidth = t_.penX - baseStart;
        // The ruby sits above the line: at doubled 2 its bottom meets the top of the base
        // characters.
        const double y = t_.penY + l_.lineHeight - savedSize - (t_.rubySize * l_.doubled / 2);
        const uint32_t colour = t_.GetColor(kRubyColour);
        if (l_.draw && !ruby.empty()) {
            // A ruby wider than its base is centred over it as one string. Otherwise each ruby
            // character is centred in an equal share of the base. Example: a base 60 wide and
            // three ruby characters give slots starting at 0, 20 and 40.
            if (rubyWidth > baseWidth) {
                DrawCharacter(ruby, font, (t_.penX + baseStart) / 2 - rubyWidth / 2, y, colour);
            } else {
                std::vector<std::string> characters;
                for (size_t k = 0; k < ruby.size();) {
                    const size_t length = std::min(
                        ruby.size() - k, static_cast<size_t>(Utf8LeadLength(static_cast<unsigned char>(ruby[k]))));
                    characters.push_back(ruby.substr(k, length));
                    k += length;
                }
                const int32_t count = static_cast<int32_t>(characters.size());
                for (int32_t i = 0; i < count; ++i) {
                    const std::string &character = characters[static_cast<size_t>(i)];
                    const int32_t width =
                        MeasureTextWidthWithFont(character.c_str(), static_cast<int>(character.size()), font);
                    const double x = baseStart + static_cast<int32_t>(static_cast<int64_t>(baseWidth) * i / count) +
                                     (baseWidth / count - width) / 2;
                    DrawCharacter(character, font, x, y, colour);
                }
            }
        }
    }
    t_.byteIndex = static_cast<int32_t>(close == std::string::npos ? text.size() : close + 1);
    // From version 230 the ruby and its "]" are kept out of the reveal count. Before that the base
    // bytes are taken back out of the skipped count, and drawing raises progress to byteIndex
    // minus those bytes.
    if (l_.version >= 230) {
        t_.skippedBytes += static_cast<int32_t>(ruby.size()) + 1;
    } else {
        t_.skippedBytes -= static_cast<int32_t>(baseBytes);
        const double reached = t_.byteIndex - static_cast<double>(baseBytes);
        if (l_.draw && t_.progress < reached) {
            t_.progress = reached;
        }
    }
    // The ruby's size does not carry into the following text.
    t_.fontSize = savedSize;
    t_.colorNumber = savedColour;
    ++l_.drawnCount;
    if (!l_.draw) {
        t_.RecordLine(l_.lineHeight);
    }
    return Step::kGoOn;
}

MessageTextRenderer::Step MessageTextRenderer::Block(size_t start) {
    const std::string &text = t_.layoutText;
    // A block needs its start, length and code bytes; anything shorter ends the walk at the end of
    // the text.
    if (start + 2 >= text.size()) {
        t_.byteIndex = static_cast<int32_t>(text.size());
        return Step::kStop;
    }
    // Layout: start byte, length byte, code byte, then length - 2 payload bytes, so the next
    // element starts at start + length + 1. Example: length 5 gives a three-byte payload and the
    // block ends at start + 6.
    const int32_t length = static_cast<uint8_t>(text[start + 1]);
    const uint8_t code = static_cast<uint8_t>(text[start + 2]);
    // Run has already stepped over the start byte. The three header bytes are never revealed
    // units.
    t_.byteIndex += 2;
    t_.skippedBytes += 3;
    const size_t end = start + static_cast<size_t>(length) + 1;
    if (end > text.size()) {
        t_.byteIndex = static_cast<int32_t>(text.size());
        return Step::kStop; // a block cut off by the end of the text
    }
    const int32_t payload = std::max(0, length - 2);
    // The three-digit codes carry 3 payload digits, the two-digit codes 2.
    auto three = [&] { return payload >= 3 ? Digits(start, 3) : 0; };
    auto two = [&] { return payload >= 2 ? Digits(start, 2) : 0; };
    auto byte = [&] { return payload >= 1 ? static_cast<int32_t>(static_cast<uint8_t>(text[start + 3])) : 0; };
    const int32_t scalePercent = std::max(1, l_.textScale);
    // Icons, images and ruby count their payload as revealed units, so they add nothing more to
    // skippedBytes.
    if (code == kCodeIcon || code == kCodeIconNearest) {
        const int32_t number = three();
        t_.byteIndex = static_cast<int32_t>(end); // the digits are revealed units
        Icon(number, code == kCodeIconNearest);
        return Step::kGoOn;
    }
    if (code == kCodeImage || code == kCodeImageNearest) {
        t_.byteIndex = static_cast<int32_t>(end);
        Image(code == kCodeImageNearest);
        return Step::kGoOn;
    }
    if (code == kCodeRuby) {
        t_.byteIndex = static_cast<int32_t>(end);
        return Ruby();
    }
    t_.byteIndex = static_cast<int32_t>(end);
    // Every other code is invisible, so its payload is kept out of the reveal count.
    t_.skippedBytes += payload;
    // A pen move records the line in the measuring pass. Before version 203 it also counts as
    // placed, so a later break moves down.
    auto recordPen = [&] {
        if (!l_.draw) {
            t_.RecordLine(l_.lineHeight);
        }
        if (l_.version <= 202) {
            ++l_.drawnCount;
        }
    };
    switch (code) {
    case kCodeColor:
        // Capped at the last colour datum; numbers outside the table draw in black.
        t_.colorNumber = std::min(three(), GetTextValueSource().GetDataCount(kSystemDatabase, kColourTableType) - 1);
        break;
    case kCodeFontSize:
        t_.fontSize = NormalizeFontSize(two());
        l_.lineHeight = std::max(l_.lineHeight, t_.fontSize);
        break;
    case kCodeLineHeight:
        l_.lineHeight = two();
        break;
    case kCodeEdgeOn:
        t_.edgeSize = 1;
        break;
    case kCodeEdgeOff:
        t_.edgeSize = 0;
        break;
    case kCodeSpacing:
        // The byte holds spacing + 120, so 120 means none and 118 means -2.
        l_.spacing = byte() - 120;
        break;
    case kCodeInstantEnd:
        l_.instant = false;
        break;
    case kCodeSpeed: {
        int32_t v = three();
        // 0 and 65535 stand for the default speed in system variable 11; speeds below 1 become 1.
        if (v == 65535 || v == 0) {
            v = SystemVariable(11);
        }
        v = std::max(v, 1);
        if (l_.draw) {
            // When drawing, skippedBytes drops by the smaller of how far the reveal has passed
            // this code and (old - new) * FrameFactor / 30, and the reveal threshold progress +
            // skippedBytes moves with it. Example: from 240 to 60 at FrameFactor 1 the drop is at
            // most 6.
            const double reach = t_.skippedBytes + t_.progress - static_cast<double>(start + 3);
            const double retime = (l_.currentSpeed - v) * std::max(1, FrameFactor) / 30.0;
            t_.skippedBytes = static_cast<int32_t>(t_.skippedBytes - std::min(reach, retime));
        }
        l_.currentSpeed = v;
        t_.speed = v;
        ++l_.drawnCount;
        break;
    }
    case kCodeWait:
        // The wait fires once per position: waitPosition moves past this code, so later passes do
        // not restart the 16 frames. Run holds just before waitPosition while frames remain.
        if (l_.draw && t_.byteIndex > t_.waitPosition) {
            t_.waitFrames = 16;
            t_.waitPosition = t_.byteIndex + 1;
        }
        break;
    case kCodeKeyWait:
        // The key wait also fires once per position, and Run holds past keyWaitPosition until the
        // owner clears keyWait.
        if (l_.draw && t_.byteIndex > t_.keyWaitPosition) {
            t_.keyWaitPosition = t_.byteIndex;
            t_.keyWait = 1;
        }
        break;
    case kCodeAutoClose:
        if (l_.draw) {
            t_.closeAtEnd = 1;
        }
        break;
    case kCodeFont:
        // The digit byte minus kDigitOffset picks font 0..3, clamped.
        t_.fontNumber = std::clamp(byte() - kDigitOffset, 0, 3);
        break;
    case kCodeLineGap:
        l_.lineGapSet = true;
        // Two-digit values carry an offset: 1000 for the gap here and 5000 for pen positions.
        l_.lineGap = two() - 1000;
        break;
    case kCodeAlignLeft:
    case kCodeAlignCenter:
    case kCodeAlignRight:
        l_.alignment = code - kCodeAlignLeft;
        break;
    case kCodeMoveX:
        // Example: 5010 moves the pen 10 at text scale 100 and 5 at 200.
        t_.penX += (two() - 5000) * 100 / scalePercent;
        recordPen();
        break;
    case kCodeMoveY:
        t_.penY += (two() - 5000) * 100 / scalePercent;
        recordPen();
        break;
    case kCodeSetX:
        t_.penX = (two() - 5000) * 100 / scalePercent;
        recordPen();
        break;
    case kCodeSetY:
        t_.penY = (two() - 5000) * 100 / scalePercent;
        // From version 220 an absolute y also restarts the line height.
        if (l_.version >= 220) {
            l_.lineHeight = 0;
        }
        recordPen();
        break;
    case kCodeAntialiasOn:
        l_.antialiased = 1;
        break;
    case kCodeAntialiasOff:
        l_.antialiased = 0;
        break;
    case kCodeInstantStart:
        l_.instant = true;
        break;
    case kCodeEdgeColor:
        // Stored one above the colour number, so 0 gives -1, which draws in black.
        t_.edgeColorNumber = three() - 1;
        break;
    case kCodeEdgeWidth:
        // Capped at 9, the last of the kGameFontEdgeSizes edge slots of the font cache.
        t_.edgeSize = std::min(two(), 9);
        break;
    case kCodeShadowColor:
        t_.shadowColorNumber = three() - 1;
        break;
    case kCodeIconSize:
        l_.iconSize = three();
        break;
    case kCodeLineStartX:
        l_.lineStartX = (two() - 5000) * 100 / scalePercent;
        break;
    case kCodeFontSizeChange:
        t_.fontSize = NormalizeFontSize(t_.fontSize + two() - 5000);
        l_.lineHeight = std::max(l_.lineHeight, t_.fontSize);
        break;
    case kCodeShadowOn:
        // The shadow offset is system variable 21, at least 1.
        l_.shadow = std::max(SystemVariable(21), 1);
        break;
    case kCodeShadowOff:
        l_.shadow = 0;
        break;
    default:
        break; // codes this system never writes: stepped over
    }
    return Step::kGoOn;
}

void MessageTextRenderer::Run() {
    const std::string &text = t_.layoutText;
    while (static_cast<size_t>(t_.byteIndex) < text.size()) {
        // A running frame wait holds the walk just before the wait position.
        if (t_.waitFrames > 0 && t_.byteIndex >= t_.waitPosition - 1) {
            return;
        }
        const size_t start = static_cast<size_t>(t_.byteIndex);
        const size_t length =
            std::min(text.size() - start, static_cast<size_t>(Utf8LeadLength(static_cast<unsigned char>(text[start]))));
        t_.byteIndex += static_cast<int32_t>(length);
        // A UTF-8 character counts as at most two revealed units; bytes beyond two go to
        // skippedBytes.
        t_.skippedBytes += static_cast<int32_t>(length > 2 ? length - 2 : 0);
        // Drawing stops at the first element past progress + skippedBytes, the revealed part. In
        // instant mode progress is pulled up to the element instead.
        if (l_.draw) {
            if (l_.instant) {
                t_.progress = std::max(t_.progress, static_cast<double>(t_.byteIndex - t_.skippedBytes));
            } else if (t_.byteIndex > static_cast<int64_t>(t_.progress) + t_.skippedBytes) {
                return;
            }
        }
        if (t_.keyWait != 0 && t_.keyWaitPosition < t_.byteIndex) {
            return;
        }
        const unsigned char c = static_cast<unsigned char>(text[start]);
        if (c == kBlockStart) {
            // A block whose code is the backslash code stands for a literal backslash, placed as
            // one unit.
            if (start + 2 < text.size() && text[start + 2] == kCodeBackslash) {
                t_.byteIndex = static_cast<int32_t>(NextElement(text, start));
                t_.skippedBytes += 3;
                Character("\\", 1);
                continue;
            }
            if (Block(start) == Step::kStop) {
                return;
            }
            continue;
        }
        // A carriage return is dropped without moving the pen.
        if (c == '\n') {
            LineBreak();
        } else if (c != '\r') {
            Character(text.substr(start, length), std::min<size_t>(length, 2));
        }
    }
}

void Game_MessageText::Render(bool draw, double angle, double zoomX, double zoomY) {
    // An empty text draws nothing and keeps the previous line metrics.
    if (sourceText.empty()) {
        return;
    }
    // A new source text, or no layout yet, restarts the reveal. Otherwise the reveal carries over
    // and the layout is walked again from byte 0.
    if (sourceText != lastSourceText || layoutText.empty()) {
        Restart();
    }
    Layout layout;
    layout.draw = draw;
    layout.version = GameInfo.Number(kNumberDataVersion);
    // The angle is ignored for data before version 230.
    layout.angle = layout.version >= 230 ? angle : 0.0;
    layout.scale = std::max(1, PixelScale);
    layout.textScale = GameFontCache.textScalePercent;
    // Example: pixel scale 2 gives doubled 4 at text scale 100, and 2 at text scale 200, where the
    // zooms double instead.
    layout.doubled = layout.textScale == 200 ? layout.scale : 2 * layout.scale;
    layout.zoomX = zoomX * layout.textScale / 100.0;
    layout.zoomY = zoomY * layout.textScale / 100.0;
    layout.thickness = GetTextThickness();
    layout.tightening = static_cast<int8_t>(GameInfo.Setting(10));
    layout.antialiased = GameFontCache.typeSet;
    layout.shadow = SystemVariable(21);
    layout.currentSpeed = static_cast<int32_t>(defaultSpeed);

    TextValueSource &values = GetTextValueSource();
    // The colour table is built once and rebuilt only when reloadColors is set again. Negative
    // components count as 0.
    if (reloadColors != 0) {
        reloadColors = 0;
        colorTable.clear();
        const int32_t count = values.GetDataCount(kSystemDatabase, kColourTableType);
        for (int32_t d = 0; d < count; ++d) {
            const int32_t red = std::max(0, values.GetDatabaseNumber(kSystemDatabase, kColourTableType, d, 0));
            const int32_t green = std::max(0, values.GetDatabaseNumber(kSystemDatabase, kColourTableType, d, 1));
            const int32_t blue = std::max(0, values.GetDatabaseNumber(kSystemDatabase, kColourTableType, d, 2));
            colorTable.push_back(GetScreenColor(red, green, blue));
        }
    }
    // Each call resets the walk state so the text is laid out from its first byte. The size starts
    // from system variable 8, normalised.
    byteIndex = 0;
    colorNumber = 0;
    fontNumber = 0;
    edgeSize = 0;
    fontSize = NormalizeFontSize(SystemVariable(8));
    edgeColorNumber = -1;
    shadowColorNumber = -1;
    penX = 0;
    penY = 0;
    lineIndex = 0;
    skippedBytes = 0;
    // Kept so RecordLine converts window pixels to game pixels with the same factor.
    doubledPixelScale = layout.doubled;
    MessageTextRenderer(*this, layout).Run();
}

void Game_MessageText::Measure(int32_t *width, int32_t *height) {
    // A measuring pass (no drawing, no angle, zoom 1) refreshes the line lists. The width is the
    // widest line and the height the lowest line bottom, both in game pixels.
    Render(false, 0.0, 1.0, 1.0);
    int32_t w = 0;
    int32_t h = 0;
    for (size_t k = 0; k < lineWidths.size(); ++k) {
        w = std::max(w, lineWidths[k]);
        if (k < lineTops.size() && k < lineHeights.size()) {
            h = std::max(h, lineTops[k] + lineHeights[k]);
        }
    }
    *width = w;
    *height = h;
}
