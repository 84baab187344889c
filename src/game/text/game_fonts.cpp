/*
 * Sets up the game's font faces and font-type choice. It keeps a cache of font handles indexed by
 * font slot, edge size, type set and size, and it loads the icon graphics drawn inside text.
 * SetupGameFonts fills the names, charsets, fallback face and font types that MakeFont and TypesOf
 * read, so it must run before handles are made. PrepareGameFontHandle creates and stores handles.
 * GameFontHandle only reads them and gives 0 for anything not prepared. Changing a font name and
 * reloading icons both clear the whole cache through ResetGameFontCache.
 */
#include "game/text/game_fonts.h"

#include <algorithm>

#include "game/data/data_file.h"
#include "game/data/game_basic_info.h"
#include "game/data/text_encoding.h"
#include "game/shell/error_box.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "game/text/layer_graphs.h"
#include "game/text/text_values.h"
#include "rezov/file/file_io.h"
#include "rezov/font/default_font.h"
#include "rezov/font/font_handle.h"
#include "rezov/font/platform_font.h"

// Shared by setup, the handle cache and SetGameFontName; a handle list entry of 0 means no handle
// for that size.
GameFontCacheData GameFontCache;
// Icon graphic handles, with widths and heights, indexed by icon number; 0 marks a number without
// an icon.
TextIconListData TextIconList;

namespace {

// Charset code passed with every game font and with the default font.
constexpr int32_t kUtf8Charset = 7;
constexpr size_t kFirstFontNameText = 3;
// Index of the game setting that picks font smoothing in SetupGameFonts.
constexpr size_t kSettingFontSmoothing = 14;
// After a reset, each handle list and thickness list holds this many sizes of 0; larger sizes grow
// it.
constexpr size_t kSlotStartSize = 200;
// Once more handles than this have been made since the last reset, PrepareGameFontHandle clears
// the cache before making another.
constexpr int32_t kFontsBeforeReset = 100;

struct FallbackChoice {
    // Faces tried in order; the first installed one is chosen.
    std::vector<const char *> candidates;
    // Used when no candidate is installed, without checking it.
    const char *lastResort;
};

// Candidates by the character-set code's remainder modulo 100; null past 7.
const FallbackChoice *FallbackFor(int32_t remainder) {
    static const FallbackChoice japanese{{"Yu Gothic UI", "Meiryo"}, "MS Gothic"};
    static const FallbackChoice korean{{"Malgun Gothic", "Batang", "Gulim"}, "Malgun Gothic"};
    static const FallbackChoice traditional{{"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體"},
                                            "Microsoft JhengHei"};
    static const FallbackChoice simplified{
        {"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体", "SimSun-ExtB", "中易宋体"},
        "Microsoft YaHei"};
    static const FallbackChoice english{{"Tahoma", "Segoe UI", "Times New Roman", "MS Serif", "System"}, "Arial"};
    static const FallbackChoice european{{"Segoe UI", "Times New Roman", "MS Serif"}, "Arial"};
    // Remainders of 1 or less pick the Japanese list, including negative ones. E.g. a setting byte
    // 0xFF reads as -1, and -1 % 100 is -1.
    if (remainder <= 1) {
        return &japanese;
    }
    switch (remainder) {
    case 2:
        return &korean;
    case 3:
        return &traditional;
    case 4:
        return &simplified;
    case 5:
        return &english;
    case 6:
    case 7:
        return &european;
    default:
        return nullptr;
    }
}

// Installed in any character set.
bool FaceInstalled(const char *face) {
    return EnumFontFaceNames(nullptr, 0, 0, 0, 0, face, 1) == 1;
}

// No bounds check here: callers test the indices with InCache first.
std::vector<int32_t> &Slot(int32_t font, int32_t edge, int32_t set) {
    return GameFontCache.slots[font][edge][set];
}

// Uses the slot's current face name and charset, so a name changed by SetGameFontName applies to
// the next handle made.
int32_t MakeFont(int32_t font, int32_t size, int32_t thickness, int32_t type, int32_t edge) {
    return CreateFontHandle(GameFontCache.fontNames[static_cast<size_t>(font)].c_str(), size, thickness, type,
                            GameFontCache.fontCharsets[font], edge);
}

// Type pair and type set for a selector.
void TypesOf(int32_t selector, int32_t (&pair)[2], int32_t &set) {
    // Selectors 0 and 1 force plain or 8x8 antialiased types with sets 0 and 1; any other selector
    // uses the types and set chosen at setup.
    if (selector == 0) {
        pair[0] = DX_FONTTYPE_NORMAL;
        pair[1] = DX_FONTTYPE_EDGE;
        set = 0;
    } else if (selector == 1) {
        pair[0] = DX_FONTTYPE_ANTIALIASING_8X8;
        pair[1] = DX_FONTTYPE_ANTIALIASING_EDGE_8X8;
        set = 1;
    } else {
        pair[0] = GameFontCache.fontTypes[0];
        pair[1] = GameFontCache.fontTypes[1];
        set = GameFontCache.typeSet;
    }
}

bool InCache(int32_t font, int32_t size, int32_t edge) {
    // Only the lower bound of size is checked, because handle lists grow to any larger size.
    return font >= 0 && static_cast<size_t>(font) < kGameFontSlots && edge >= 0 && edge < kGameFontEdgeSizes &&
           size >= 0;
}

// The decimal value of at most `count` characters of name from `from`, digits
// read up to the first other character; -1 when there is no digit.
int32_t NumberIn(std::string_view name, size_t from, size_t count) {
    int32_t value = 0;
    bool any = false;
    // Stops at the first non-digit. E.g. from 4 with count 3, "icon012.png" gives 12, "icon5.png"
    // gives 5 and "iconA.png" gives -1.
    for (size_t k = from; k < name.size() && k < from + count && name[k] >= '0' && name[k] <= '9'; ++k) {
        value = value * 10 + (name[k] - '0');
        any = true;
    }
    return any ? value : -1;
}

struct IconFile {
    std::string name;
    int32_t number;
};

std::vector<IconFile> IconsFromList(const std::vector<uint8_t> &bytes) {
    std::string text(bytes.begin(), bytes.end());
    // The list ends at its first NUL byte; without one, find gives npos and the whole text is
    // kept.
    text.resize(std::min(text.size(), text.find('\0')));
    // Removing CR lets lines split on LF alone, whether the file uses CRLF or LF.
    std::erase(text, '\r');
    std::vector<IconFile> icons;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        // A line without a number at characters 4..7 names no icon.
        const int32_t number = NumberIn(line, 4, 4);
        if (number >= 0) {
            // The path is relative: BasicData/ in front and no game folder.
            icons.push_back({"BasicData/" + line, number});
        }
        // A trailing LF leaves start at the text size, which ends the loop without an empty line.
        start = end + 1;
    }
    return icons;
}

void FindIcons(const char *pattern, size_t digits, int32_t lowest, std::vector<IconFile> &icons) {
    FileSearch search;
    FindFileData found{};
    const std::string path = GameFolder + "BasicData/" + pattern;
    // On a non-zero result no entry is read, and the search handle is still closed.
    if (WinFindFirst(&search, Utf8ToWide(path.c_str()), &found) != 0) {
        WinFindClose(&search);
        return;
    }
    do {
        // Directory entries that match the pattern are skipped.
        if (found.directory != 0) {
            continue;
        }
        const std::string name = WideToUtf8(found.name);
        // No digits read as 0.
        const int32_t number = std::max(0, NumberIn(name, 4, digits));
        // lowest filters the numbers. E.g. with lowest 1000, "icon0005.png" (number 5) is skipped
        // and "icon1234.png" is kept.
        if (number >= lowest) {
            icons.push_back({"BasicData/" + name, number});
        }
    } while (WinFindNext(&search, &found) == 0);
    WinFindClose(&search);
}

} // namespace

void SetupGameFonts() {
    GameFontCacheData &cache = GameFontCache;
    // Font slots 0 to 3 take their names from game info texts 3 to 6; empty ones are filled from
    // the fallback below.
    for (size_t k = 0; k < 4; ++k) {
        cache.fontNames[k] = GameInfo.Text(kFirstFontNameText + k);
    }
    SetDefaultFontSize(10);
    SetDefaultFontThickness(5);
    // The setting is read as a signed byte, so the code lies in -128 to 127 before the remainder
    // is taken.
    const int32_t code = static_cast<int8_t>(GameInfo.Setting(kSettingCharset));
    // For remainders 8 to 99 no list applies, and fallbackFontName keeps its previous value.
    if (const FallbackChoice *choice = FallbackFor(code % 100)) {
        const auto installed = std::find_if(choice->candidates.begin(), choice->candidates.end(), FaceInstalled);
        cache.fallbackFontName = installed != choice->candidates.end() ? *installed : choice->lastResort;
    }
    cache.textCodePage = 65001;
    // The chosen fallback is reported to the text value source before the default font uses it.
    GetTextValueSource().StoreFallbackFontInUse(cache.fallbackFontName);
    SetDefaultFontName(cache.fallbackFontName.c_str(), kUtf8Charset);
    for (size_t k = 0; k < 4; ++k) {
        if (cache.fontNames[k].empty()) {
            cache.fontNames[k] = cache.fallbackFontName;
        }
        cache.fontCharsets[k] = kUtf8Charset;
    }
    // Clears handles made under the old names before the types are chosen below.
    ResetGameFontCache();
    cache.textScalePercent = 100;
    // Setting 0 picks antialiased types with set 1 and setting 1 picks plain types with set 0.
    // Setting 2 picks plain types at 200 percent scale and leaves typeSet as it was. Any other
    // value keeps the previous types.
    switch (GameInfo.Setting(kSettingFontSmoothing)) {
    case 0:
        cache.fontTypes[0] = DX_FONTTYPE_ANTIALIASING_8X8;
        cache.fontTypes[1] = DX_FONTTYPE_ANTIALIASING_EDGE_8X8;
        cache.typeSet = 1;
        break;
    case 1:
        cache.fontTypes[0] = DX_FONTTYPE_NORMAL;
        cache.fontTypes[1] = DX_FONTTYPE_EDGE;
        cache.typeSet = 0;
        break;
    case 2:
        cache.fontTypes[0] = DX_FONTTYPE_NORMAL;
        cache.fontTypes[1] = DX_FONTTYPE_EDGE;
        cache.textScalePercent = 200;
        break;
    default:
        break;
    }
}

void ResetGameFontCache() {
    ResetFonts();
    // The count feeds the reset threshold in PrepareGameFontHandle.
    GameFontCache.handleCount = 0;
    for (auto &font : GameFontCache.slots) {
        for (auto &edge : font) {
            for (std::vector<int32_t> &set : edge) {
                // Every list goes back to 200 entries of 0, whatever size it had grown to.
                set.assign(kSlotStartSize, 0);
            }
        }
    }
    for (auto &font : GameFontCache.thicknesses) {
        for (auto &edge : font) {
            for (std::vector<int32_t> &set : edge) {
                set.assign(kSlotStartSize, 0);
            }
        }
    }
}

void PrepareGameFontHandle(int32_t font, int32_t size, int32_t thickness, int32_t edge, int32_t selector) {
    // Only slots 0 to 3 have face names, so font 4 and above are refused even where InCache allows
    // them.
    if (!InCache(font, size, edge) || font > 3) {
        return; // outside the cache; the renderer never asks for it
    }
    SetFontCacheCapacity();
    int32_t pair[2] = {0, 0};
    int32_t set = 0;
    TypesOf(selector, pair, set);
    if (GameFontCache.handleCount > kFontsBeforeReset) {
        ResetGameFontCache();
    }
    const size_t index = static_cast<size_t>(size);
    // grow and made fetch and resize their lists on every use, because a ResetGameFontCache in the
    // retries below puts every list back to 200 entries, too short for a larger size.
    auto grow = [&] {
        std::vector<int32_t> &slot = Slot(font, edge, set);
        if (slot.size() <= index) {
            slot.resize(index + 1, 0);
        }
        return &slot;
    };
    auto made = [&]() -> int32_t & {
        std::vector<int32_t> &list = GameFontCache.thicknesses[font][edge][set];
        if (list.size() <= index) {
            list.resize(index + 1, 0);
        }
        return list[index];
    };
    // A held handle of the same thickness is reused. E.g. size 24 already made at thickness 5
    // returns at once when asked for thickness 5.
    if (const int32_t held = (*grow())[index]; held != 0) {
        if (made() == thickness) {
            return;
        }
        // Made with another thickness: replaced by one of this thickness.
        DeleteFontHandle(held);
        (*grow())[index] = 0;
    }
    // Edge 0 uses the plain type of the pair; any other edge uses the edge type.
    const int32_t type = edge == 0 ? pair[0] : pair[1];
    int32_t handle = MakeFont(font, size, thickness, type, edge);
    // A failed creation first clears the whole cache and retries once.
    if (handle < 1) {
        ResetGameFontCache();
        handle = MakeFont(font, size, thickness, type, edge);
    }
    if (handle < 1) {
        // If that also fails, the slot's face is switched to the fallback from then on and one
        // more attempt is made.
        ShowErrorBox(true, GameFontCache.fontNames[static_cast<size_t>(font)].c_str(), "This font was not generable.",
                     "");
        GameFontCache.fontNames[static_cast<size_t>(font)] = GameFontCache.fallbackFontName;
        handle = MakeFont(font, size, thickness, type, edge);
    }
    (*grow())[index] = handle;
    // The thickness is recorded next to the handle so a later call can tell whether it matches.
    made() = thickness;
    // Each creation counts toward kFontsBeforeReset.
    ++GameFontCache.handleCount;
}

int32_t GameFontHandle(int32_t font, int32_t size, int32_t edge, int32_t selector) {
    if (!InCache(font, size, edge)) {
        return 0;
    }
    int32_t pair[2] = {0, 0};
    int32_t set = 0;
    TypesOf(selector, pair, set);
    const std::vector<int32_t> &slot = Slot(font, edge, set);
    // Sizes past the list end and sizes never prepared give 0; nothing is created here.
    return static_cast<size_t>(size) < slot.size() ? slot[static_cast<size_t>(size)] : 0;
}

bool SetGameFontName(int32_t slot, const std::string &name) {
    // Slots outside 0 to 4 store nothing but still clear the cache.
    if (slot < 0 || slot > 4) {
        ResetGameFontCache();
        return true;
    }
    TextValueSource &values = GetTextValueSource();
    const bool installed = !name.empty() && CheckFontNameInstalled(name.c_str(), kUtf8Charset) == 1;
    // The stored state is 1 for an installed face, 0 for an empty name and -1 for a name that is
    // not installed.
    const int32_t state = installed ? 1 : (name.empty() ? 0 : -1);
    values.StoreGameFont(slot, name, state);
    if (slot < 4) {
        std::string &face = GameFontCache.fontNames[static_cast<size_t>(slot)];
        // A name that is empty or not installed falls back to the slot's game info text, and from
        // there to the fallback face.
        face = installed ? name : GameInfo.Text(kFirstFontNameText + static_cast<size_t>(slot));
        if (face.empty()) {
            face = GameFontCache.fallbackFontName;
        }
    } else {
        // Slot 4 stands for the fallback. It only reports the face in use and leaves
        // fallbackFontName unchanged.
        values.StoreFallbackFontInUse(installed ? name : GameFontCache.fallbackFontName);
    }
    // Every accepted change clears the cache so handles are remade with the new faces.
    ResetGameFontCache();
    return true;
}

void LoadTextIcons() {
    // The font cache is cleared as well, and old icon handles above 0 are freed before the list is
    // replaced by an empty one.
    ResetGameFontCache();
    for (int32_t handle : TextIconList.icons) {
        if (handle > 0) {
            DeleteGraphHandle(handle);
        }
    }
    TextIconList = TextIconListData{};

    std::vector<IconFile> files;
    std::vector<uint8_t> list;
    const std::string listPath = GameFolder + "BasicData/EncodedIconList.xxxxx";
    CheckPathLength(listPath.c_str());
    // The list file is preferred; only without it is the folder searched for three- and four-digit
    // icon names.
    if (ReadWholeGameFile(listPath, list)) {
        files = IconsFromList(list);
    } else {
        FindIcons("icon???.png", 3, 0, files);
        FindIcons("icon????.png", 4, 1000, files);
    }
    for (const IconFile &file : files) {
        // Numbers below 0 or from kTextIconLimit up are ignored, as are files that fail to load.
        if (file.number < 0 || file.number >= kTextIconLimit) {
            continue;
        }
        const int32_t handle = LoadDividedGraphic(1, 1, nullptr, true, file.name);
        if (handle == -1) {
            continue;
        }
        const size_t n = static_cast<size_t>(file.number);
        // The handle list grows to the highest number seen, with 0 for unused numbers.
        if (TextIconList.icons.size() < n + 1) {
            TextIconList.icons.resize(n + 1, 0);
        }
        if (TextIconList.icons[n] > 0) {
            DeleteGraphHandle(TextIconList.icons[n]); // a later icon replaces the entry
        }
        TextIconList.icons[n] = handle;
        // Width and height are read from the loaded graphic into the entries for the same number.
        GraphSize(handle, &TextIconList.iconWidths[n], &TextIconList.iconHeights[n]);
    }
}
