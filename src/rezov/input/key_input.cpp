/*
 * Runs text-input handles and the character ring buffer that feeds them. Typed UTF-16 units enter
 * through PushInputChar. UpdateActiveKeyInput drains them with PopInputChar into the active
 * handle, where HandleChar edits the text, moves the cursor or selection, or finishes or cancels
 * input. Handles are slots in a fixed array, with a rolling check value packed into each handle so
 * stale handles fail Lookup. Input-method use is the OR of the game's wish and the key-input wish,
 * applied by ApplyImeUse. DrawKeyInputStringCore lays the text out, scrolls through drawStart, and
 * draws the text, selection, cursor and composition. Positions are UTF-16 unit indexes, while
 * length limits are counted in code units of the current character code.
 */
#include "rezov/input/key_input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/key_codes.h"
#include "platform/sdl_window.h"
#include "rezov/base/char_code.h"
#include "rezov/base/log.h"
#include "rezov/font/default_font.h"
#include "rezov/font/text_draw.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/image/base_image.h"
#include "rezov/input/input_state.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"

namespace {

constexpr int kKeyInputSlots = 256;
// One slot always stays empty so that writePos == readPos means empty, which leaves 1024 usable
// units.
constexpr int kCharBufferSize = 1025;

// A handle's text and editing state. selectionStart -1 means there is no selection. cursor and
// drawStart are unit indexes, with drawStart the first unit drawn. maximum is the length limit.
struct KeyInputHandle {
    int used = 0;
    int check = 0;
    int finished = 0;
    int cancelled = 0;
    int maximum = 0;
    int selectionStart = -1;
    int selectionEnd = -1;
    int drawStart = 0;
    int cursor = 0;
    int cancelAllowed = 0;
    std::u16string text;
};

struct ImeInputState {
    int imeOn = 0;
    // gameWish comes from EnableIme and keyInputWish from live key-input handles; imeOn is what
    // was last applied to the platform.
    int gameWish = 0;
    int keyInputWish = 0;
    int composing = 0;
    int imeCursor = 0;
    std::u16string composition;
    int imeOpen = 1;
    // Set by SetImeRestoreFlag and cleared at the next UpdateActiveKeyInput.
    int resetStep = 0;
    std::array<char16_t, kCharBufferSize> buffer{};
    int writePos = 0;
    int readPos = 0;
    // The current character converted into the current character code, handed out one byte at a
    // time by PopInputCharCode.
    std::array<uint8_t, 16> conversion{};
    int conversionCount = 0;
    int conversionRead = 0;
    std::array<uint32_t, kKeyInputColorCount> colours{};
    int noOverflow = 0;
    std::array<KeyInputHandle, kKeyInputSlots> handles;
    int checkCounter = 0;
    // -1 when no handle is active.
    DxHandleValue active = -1;
};

ImeInputState Ime;

// A handle must have the key-input type, an in-range slot, a used entry and the same check value.
// After a slot is deleted and reused with a new check, the old handle value returns null.
KeyInputHandle *Lookup(DxHandleValue handle) {
    if (handle < 0 || HandleTypeOf(handle) != kHandleTypeKeyInput) {
        return nullptr;
    }
    const int slot = HandleSlotOf(handle);
    if (slot >= kKeyInputSlots) {
        return nullptr;
    }
    KeyInputHandle &entry = Ime.handles[static_cast<size_t>(slot)];
    if (entry.used == 0 || entry.check != HandleCheckOf(handle)) {
        return nullptr;
    }
    return &entry;
}

bool IsHigh(char16_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}
bool IsLow(char16_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

// Length of a UTF-16 text in code units of the current character code.
int CodeUnits(const char16_t *text, int units) {
    if (units <= 0) {
        return 0;
    }
    const CharCodeFormat code = CurrentCharCode();
    const int bytes = ConvertStringCharCode(text, units, kCharCodeUtf16LE, nullptr, SIZE_MAX, code);
    const int unitSize = std::max(GetCharCodeUnitSize(code), 1);
    return std::max(bytes / unitSize - 1, 0);
}

// Units of the character starting at position (2 for a surrogate pair).
int CharUnitsAt(const std::u16string &text, int position) {
    if (position + 1 < static_cast<int>(text.size()) && IsHigh(text[static_cast<size_t>(position)]) &&
        IsLow(text[static_cast<size_t>(position) + 1])) {
        return 2;
    }
    return 1;
}

int CharUnitsBefore(const std::u16string &text, int position) {
    if (position >= 2 && IsLow(text[static_cast<size_t>(position) - 1]) &&
        IsHigh(text[static_cast<size_t>(position) - 2])) {
        return 2;
    }
    return 1;
}

void ResetAllColours() {
    for (int index = 0; index < kKeyInputColorCount; ++index) {
        ResetKeyInputColor(index);
    }
}

// Modifier keys as read once at the start of an update: reading the keyboard
// may pump messages, which must not run the update again halfway.
bool ShiftHeld = false;
bool ControlHeld = false;
int Updating = 0;

bool ShiftDown() {
    return ShiftHeld;
}
bool ControlDown() {
    return ControlHeld;
}

// Clamps drawStart and cursor to the text length after a deletion.
void PullBackDrawStart(KeyInputHandle &entry) {
    const int length = static_cast<int>(entry.text.size());
    entry.drawStart = std::min(entry.drawStart, length);
    entry.cursor = std::clamp(entry.cursor, 0, length);
}

// Returns false, and clears a zero-width selection, when there is nothing to delete. The end is
// clamped to the text size, and the cursor lands at the deleted range's start.
bool DeleteSelection(KeyInputHandle &entry) {
    if (entry.selectionStart < 0 || entry.selectionStart == entry.selectionEnd) {
        entry.selectionStart = entry.selectionEnd = -1;
        return false;
    }
    const int from = std::min(entry.selectionStart, entry.selectionEnd);
    const int to = std::min(std::max(entry.selectionStart, entry.selectionEnd), static_cast<int>(entry.text.size()));
    entry.text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    entry.cursor = from;
    entry.selectionStart = entry.selectionEnd = -1;
    if (entry.drawStart > from) {
        entry.drawStart = from;
    }
    PullBackDrawStart(entry);
    return true;
}

int LineStart(const std::u16string &text, int position) {
    while (position > 0 && text[static_cast<size_t>(position) - 1] != u'\n') {
        --position;
    }
    return position;
}

int LineEnd(const std::u16string &text, int position) {
    while (position < static_cast<int>(text.size()) && text[static_cast<size_t>(position)] != u'\n') {
        ++position;
    }
    return position;
}

// Characters (a pair counting once) between two unit positions.
int CharsBetween(const std::u16string &text, int from, int to) {
    int count = 0;
    while (from < to) {
        from += CharUnitsAt(text, from);
        ++count;
    }
    return count;
}

// Stops at the limit, so a column past the end of a shorter line lands at that line's end.
int AdvanceChars(const std::u16string &text, int from, int chars, int limit) {
    while (chars > 0 && from < limit) {
        from += CharUnitsAt(text, from);
        --chars;
    }
    return std::min(from, limit);
}

void MoveCursor(KeyInputHandle &entry, char16_t code) {
    const std::u16string &text = entry.text;
    const int length = static_cast<int>(text.size());
    const int old = entry.cursor;
    int cursor = old;
    switch (code) {
    case kKeyCodeLeft:
        if (cursor > 0) {
            cursor -= CharUnitsBefore(text, cursor);
        }
        break;
    case kKeyCodeRight:
        if (cursor < length) {
            cursor += CharUnitsAt(text, cursor);
        }
        break;
    case kKeyCodeHome:
        cursor = ControlDown() ? 0 : LineStart(text, cursor);
        break;
    case kKeyCodeEnd:
        cursor = ControlDown() ? length : LineEnd(text, cursor);
        break;
    // For example, in "abcd\nxy" with the cursor at 7: the line start is 5 and the column is 2;
    // the previous line starts at 0 with limit 4, so the cursor goes to 2.
    case kKeyCodeUp: {
        const int start = LineStart(text, cursor);
        if (start > 0) {
            const int column = CharsBetween(text, start, cursor);
            const int previous = LineStart(text, start - 1);
            cursor = AdvanceChars(text, previous, column, start - 1);
        }
        break;
    }
    // For example, in "ab\nxyz" with the cursor at 1: the line end is 2 and the column is 1, so
    // advancing from 3 gives 4.
    case kKeyCodeDown: {
        const int end = LineEnd(text, cursor);
        if (end < length) {
            const int column = CharsBetween(text, LineStart(text, cursor), cursor);
            cursor = AdvanceChars(text, end + 1, column, LineEnd(text, end + 1));
        }
        break;
    }
    default:
        break;
    }
    // With Shift held, the anchor is set only on the first move and later moves just extend
    // selectionEnd. Without Shift, any selection is dropped.
    if (ShiftDown()) {
        if (entry.selectionStart < 0) {
            entry.selectionStart = old;
        }
        entry.selectionEnd = cursor;
    } else {
        entry.selectionStart = entry.selectionEnd = -1;
    }
    entry.cursor = cursor;
    // When the cursor moves above the drawn text, drawing restarts at the start of the cursor's
    // line.
    if (cursor < entry.drawStart) {
        entry.drawStart = LineStart(text, cursor);
    }
}

void CopySelection(const KeyInputHandle &entry) {
    if (entry.selectionStart < 0 || entry.selectionStart == entry.selectionEnd) {
        return;
    }
    const int from = std::min(entry.selectionStart, entry.selectionEnd);
    const int to = std::max(entry.selectionStart, entry.selectionEnd);
    WriteClipboardUnicode(entry.text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)).c_str());
}

// Queries the clipboard size, then reads into a zero-filled buffer of bytes/2 + 1 units, so a
// terminator always follows. CR and LF are dropped. The units go back into the ring buffer, where
// the running drain loop inserts them; units that do not fit in a full buffer are lost.
void Paste() {
    const int bytes = ReadClipboardUnicode(nullptr, 0);
    if (bytes <= 0) {
        return;
    }
    std::vector<char16_t> text(static_cast<size_t>(bytes) / 2 + 1, 0);
    if (ReadClipboardUnicode(text.data(), bytes) != 0) {
        return;
    }
    for (char16_t unit : text) {
        if (unit == 0) {
            break;
        }
        if (unit != u'\r' && unit != u'\n') {
            PushInputChar(unit);
        }
    }
}

// Deletes any selection first. With noOverflow set, an insertion that would exceed maximum at the
// text's end is refused. Otherwise characters are dropped from the end until it fits. For example,
// with maximum 5, text "abcde", cursor 2 and 'x': 'e' is removed, giving "abxcd".
void InsertChar(KeyInputHandle &entry, const char16_t *units, int n) {
    DeleteSelection(entry);
    const int m = CodeUnits(units, n);
    int total = CodeUnits(entry.text.data(), static_cast<int>(entry.text.size()));
    if (Ime.noOverflow != 0 && total + m > entry.maximum && entry.cursor + n > static_cast<int>(entry.text.size())) {
        return;
    }
    while (total + m > entry.maximum || entry.cursor + n > entry.maximum) {
        if (entry.text.empty()) {
            return;
        }
        const int length = static_cast<int>(entry.text.size());
        const int last = CharUnitsBefore(entry.text, length);
        // If the cursor sits at the end, it steps back over the removed character so it stays
        // inside the text.
        if (entry.cursor == length) {
            entry.cursor -= last;
        }
        entry.text.erase(static_cast<size_t>(length - last));
        total = CodeUnits(entry.text.data(), static_cast<int>(entry.text.size()));
    }
    entry.cursor = std::min(entry.cursor, static_cast<int>(entry.text.size()));
    entry.text.insert(static_cast<size_t>(entry.cursor), units, static_cast<size_t>(n));
    entry.cursor += n;
}

// Only single units are checked for commands; a surrogate pair is always inserted as text.
void HandleChar(KeyInputHandle &entry, const char16_t *units, int n) {
    const char16_t code = units[0];
    if (n == 1) {
        switch (code) {
        case kKeyCodeCopy:
            CopySelection(entry);
            return;
        case kKeyCodeCut:
            CopySelection(entry);
            DeleteSelection(entry);
            return;
        case kKeyCodePaste:
            Paste();
            return;
        case kKeyCodeTab:
            return;
        case kKeyCodeBackspace:
            if (!DeleteSelection(entry) && entry.cursor > 0) {
                const int width = CharUnitsBefore(entry.text, entry.cursor);
                entry.cursor -= width;
                entry.text.erase(static_cast<size_t>(entry.cursor), static_cast<size_t>(width));
                PullBackDrawStart(entry);
            }
            return;
        case kKeyCodeDelete:
            if (entry.selectionStart >= 0 && entry.selectionStart != entry.selectionEnd) {
                if (ShiftDown()) {
                    CopySelection(entry);
                }
                DeleteSelection(entry);
            } else if (entry.cursor < static_cast<int>(entry.text.size())) {
                entry.text.erase(static_cast<size_t>(entry.cursor),
                                 static_cast<size_t>(CharUnitsAt(entry.text, entry.cursor)));
                PullBackDrawStart(entry);
            }
            return;
        // Clearing the active handle and setting finished stop UpdateActiveKeyInput's loop, so
        // later units stay in the buffer.
        case kKeyCodeEnter:
            entry.finished = 1;
            Ime.active = -1;
            return;
        // Escape is ignored unless the handle allows cancelling; when it does, the handle is
        // marked both cancelled and finished.
        case kKeyCodeEscape:
            if (entry.cancelAllowed != 0) {
                entry.cancelled = 1;
                entry.finished = 1;
                Ime.active = -1;
            }
            return;
        case kKeyCodeLeft:
        case kKeyCodeRight:
        case kKeyCodeUp:
        case kKeyCodeDown:
        case kKeyCodeHome:
        case kKeyCodeEnd:
            MoveCursor(entry, code);
            return;
        default:
            break;
        }
        // Ctrl+A, PageUp and PageDown and other control codes are not typed text.
        if (code < 0x20) {
            return;
        }
    }
    InsertChar(entry, units, n);
}

// Layout of a run of units from (x, y): each character's cell, wrapping at the
// area's right edge; '\n' starts a new line at startX.
struct Cell {
    int x, y, width;
};

struct Area {
    IntRect rect;
    int size;
    int lineHeight;
    DxHandleValue font;
};

// The font size falls back to 16. The line height is size + (size / 10) × 3: 16 gives 19 and 24
// gives 30. Returns false for an empty clip area.
bool CurrentArea(Area *area) {
    area->font = GetDefaultFontHandle();
    area->size = GetFontHandleSize(area->font);
    if (area->size <= 0) {
        area->size = 16;
    }
    area->lineHeight = area->size + (area->size / 10) * 3;
    GetDrawClipArea(&area->rect);
    return area->rect.right > area->rect.left && area->rect.bottom > area->rect.top;
}

// Moves the start inside the area; an x past the right edge wraps by whole widths. For example,
// with rect 0..100 and x 250, x becomes 50 and y drops two lines.
void ClampStart(const Area &area, int *x, int *y) {
    const int width = area.rect.right - area.rect.left;
    *x = std::max(*x, static_cast<int>(area.rect.left));
    *y = std::max(*y, static_cast<int>(area.rect.top));
    while (*x >= area.rect.right) {
        *x -= width;
        *y += area.lineHeight;
    }
}

// Cells before from keep the start cell. Overflow wraps to the area's left edge, while '\n'
// returns to wrapX. A character already at the left edge is placed even if it is wider than the
// area, so every line holds at least one character.
std::vector<Cell> LayoutText(const Area &area, const std::u16string &text, int from, int startX, int startY,
                             int wrapX) {
    std::vector<Cell> cells(text.size() + 1, Cell{startX, startY, 0});
    int x = startX, y = startY;
    int position = from;
    while (position < static_cast<int>(text.size())) {
        const int units = CharUnitsAt(text, position);
        if (text[static_cast<size_t>(position)] == u'\n') {
            cells[static_cast<size_t>(position)] = Cell{x, y, 0};
            x = wrapX;
            y += area.lineHeight;
            position += units;
            continue;
        }
        const int width = MeasureTextWidthWithFontW(text.data() + position, units, area.font);
        if (x + width > area.rect.right && x > area.rect.left) {
            x = area.rect.left;
            y += area.lineHeight;
        }
        cells[static_cast<size_t>(position)] = Cell{x, y, width};
        if (units == 2) {
            cells[static_cast<size_t>(position) + 1] = Cell{x, y, 0};
        }
        x += width;
        position += units;
    }
    cells[text.size()] = Cell{x, y, 0};
    return cells;
}

// Wraps the 2-pixel bar to the next line when it would cross the right edge.
void DrawCursorBar(const Area &area, int x, int y, uint32_t colour) {
    if (x + 2 > area.rect.right) {
        x = area.rect.left;
        y += area.lineHeight;
    }
    DrawColourBox(x, y, x + 2, y + area.size, colour, 1);
}

} // namespace

// Resets the buffers, composition and every handle, but keeps imeOn and gameWish. Platform text
// input is turned off only when imeOn is 0.
int InitializeCharInputBuffer() {
    WriteLogUtf16(u"文字コードバッファの初期化を行います... ");
    const int imeOn = Ime.imeOn, gameWish = Ime.gameWish;
    Ime.composing = 0;
    Ime.imeCursor = 0;
    Ime.composition.clear();
    Ime.resetStep = 0;
    Ime.writePos = Ime.readPos = 0;
    Ime.conversionCount = Ime.conversionRead = 0;
    Ime.noOverflow = 0;
    Ime.keyInputWish = 0;
    for (KeyInputHandle &entry : Ime.handles) {
        entry = KeyInputHandle{};
    }
    Ime.checkCounter = 0;
    Ime.imeOn = imeOn;
    Ime.gameWish = gameWish;
    if (Ime.imeOn == 0) {
        SetPlatformTextInput(false);
    }
    ResetAllColours();
    Ime.active = -1;
    WriteLogUtf16(u"完了しました\n");
    return 0;
}

int TerminateImeUiElementSink() {
    return 0;
}

int TermKeyInput() {
    for (KeyInputHandle &entry : Ime.handles) {
        entry = KeyInputHandle{};
    }
    Ime.active = -1;
    return 0;
}

int EnableIme() {
    Ime.gameWish = 1;
    return ApplyImeUse();
}

// Calls the platform only when the wanted state differs from imeOn. Turning it off also drops any
// composition.
int ApplyImeUse() {
    const int wanted = (Ime.gameWish != 0 || Ime.keyInputWish != 0) ? 1 : 0;
    if (wanted == Ime.imeOn) {
        return 0;
    }
    SetPlatformTextInput(wanted != 0);
    Ime.imeOn = wanted;
    if (wanted == 0) {
        Ime.composition.clear();
        Ime.composing = 0;
    }
    return 0;
}

int SetImeOpenStatus(int open) {
    Ime.imeOpen = open == 1 ? 1 : 0;
    return 0;
}

// Returns -1 and drops the unit when the buffer is full.
int PushInputChar(char16_t unit) {
    const int next = (Ime.writePos + 1) % kCharBufferSize;
    if (next == Ime.readPos) {
        return -1;
    }
    Ime.buffer[static_cast<size_t>(Ime.writePos)] = unit;
    Ime.writePos = next;
    return 0;
}

bool IsCharInputBufferFull() {
    return (Ime.writePos + 1) % kCharBufferSize == Ime.readPos;
}

char16_t PopInputUnit() {
    if (Ime.readPos == Ime.writePos) {
        return 0;
    }
    const char16_t unit = Ime.buffer[static_cast<size_t>(Ime.readPos)];
    Ime.readPos = (Ime.readPos + 1) % kCharBufferSize;
    return unit;
}

// A high surrogate whose partner has not arrived is put back and 0 is returned, so the next call
// reads the pair whole. out needs room for two units.
int PopInputChar(char16_t out[2]) {
    if (Ime.readPos == Ime.writePos) {
        return 0;
    }
    const int saved = Ime.readPos;
    const char16_t first = PopInputUnit();
    out[0] = first;
    if (!IsHigh(first)) {
        return 1;
    }
    if (Ime.readPos == Ime.writePos) {
        Ime.readPos = saved; // the partner has not arrived yet
        return 0;
    }
    out[1] = PopInputUnit();
    return 2;
}

// Converts one character at a time and hands out its bytes one per call. For example, a character
// taking 3 bytes plus a 1-byte terminator gives a count of 3, so three calls. Returns 0 when the
// buffer is empty or the conversion is empty.
int PopInputCharCode() {
    if (Ime.conversionRead >= Ime.conversionCount) {
        char16_t units[3] = {};
        const int n = PopInputChar(units);
        if (n == 0) {
            return 0;
        }
        const int bytes = ConvertStringCharCode(units, n, kCharCodeUtf16LE, Ime.conversion.data(),
                                                Ime.conversion.size(), CurrentCharCode());
        const int unitSize = std::max(GetCharCodeUnitSize(CurrentCharCode()), 1);
        Ime.conversionCount = std::clamp(bytes - unitSize, 0, static_cast<int>(Ime.conversion.size()));
        Ime.conversionRead = 0;
        if (Ime.conversionCount == 0) {
            return 0;
        }
    }
    return Ime.conversion[static_cast<size_t>(Ime.conversionRead++)];
}

// Pumps messages while draining, so units arriving during the clear are discarded as well. It
// stops when the pump returns non-zero or the buffer is empty.
int ClearKeyInputBuffer() {
    for (;;) {
        if (RunMessagePump() != 0) {
            break;
        }
        if (PopInputUnit() == 0) {
            break;
        }
    }
    Ime.readPos = Ime.writePos = 0;
    Ime.conversionCount = Ime.conversionRead = 0;
    if (GetMainWindowHandle() != nullptr && Ime.imeOn != 0 && Ime.imeOpen != 0) {
        Ime.composition.clear();
        Ime.composing = 0;
        CancelPlatformComposition();
    }
    return 0;
}

// Takes the first free slot. The check counter cycles 0 to 254. The handle packs slot, check and
// type. Creating a handle turns the key-input wish on and clears the buffer so earlier typing is
// not inserted; it does not make the handle active.
DxHandleValue CreateKeyInputHandle(int maxLength, int cancelAllowed) {
    if (maxLength <= 0) {
        return -1;
    }
    auto free = std::find_if(Ime.handles.begin(), Ime.handles.end(),
                             [](const KeyInputHandle &entry) { return entry.used == 0; });
    if (free == Ime.handles.end()) {
        return -1;
    }
    KeyInputHandle &entry = *free;
    entry = KeyInputHandle{};
    entry.used = 1;
    entry.maximum = maxLength;
    entry.cancelAllowed = cancelAllowed;
    entry.text.reserve(static_cast<size_t>(maxLength) + 1);
    entry.check = Ime.checkCounter;
    Ime.checkCounter = Ime.checkCounter >= 254 ? 0 : Ime.checkCounter + 1;
    Ime.keyInputWish = 1;
    ApplyImeUse();
    ClearKeyInputBuffer();
    const int slot = static_cast<int>(free - Ime.handles.begin());
    return slot | (entry.check << kHandleCheckShift) | (kHandleTypeKeyInput << kHandleTypeShift);
}

int DeleteKeyInputHandle(DxHandleValue handle) {
    KeyInputHandle *entry = Lookup(handle);
    if (entry == nullptr) {
        return -1;
    }
    *entry = KeyInputHandle{};
    if (Ime.active == handle) {
        Ime.active = -1;
    }
    // When the last used handle goes, the key-input wish is dropped and the input method may turn
    // off.
    const bool anyUsed =
        std::any_of(Ime.handles.begin(), Ime.handles.end(), [](const KeyInputHandle &e) { return e.used != 0; });
    if (!anyUsed) {
        Ime.keyInputWish = 0;
        ApplyImeUse();
    }
    return 0;
}

// A negative handle deactivates input. Activating the same unfinished handle does nothing, while
// activating a finished one clears its finished and cancelled marks. Any previous handle's
// selection is cleared.
int SetActiveKeyInput(DxHandleValue handle) {
    KeyInputHandle *entry = nullptr;
    if (handle >= 0) {
        entry = Lookup(handle);
        if (entry == nullptr) {
            return -1;
        }
        if (handle == Ime.active && entry->finished == 0) {
            return 0;
        }
    }
    if (KeyInputHandle *previous = Lookup(Ime.active)) {
        previous->selectionStart = previous->selectionEnd = -1;
    }
    if (entry == nullptr) {
        Ime.active = -1;
        Ime.keyInputWish = 0;
    } else {
        ClearKeyInputBuffer();
        Ime.active = handle;
        entry->finished = 0;
        entry->cancelled = 0;
        Ime.keyInputWish = 1;
    }
    ApplyImeUse();
    return 0;
}

DxHandleValue GetActiveKeyInput() {
    return Ime.active;
}

int GetKeyInputState(DxHandleValue handle) {
    const KeyInputHandle *entry = Lookup(handle);
    if (entry == nullptr) {
        return -1;
    }
    // Escape sets both marks, so a cancelled handle reports 2 rather than 1.
    return entry->cancelled != 0 ? 2 : entry->finished != 0 ? 1 : 0;
}

int SetKeyInputText(const char *text, DxHandleValue handle) {
    if (Lookup(handle) == nullptr) {
        return -1;
    }
    const char *source = text != nullptr ? text : "";
    const CharCodeFormat code = CurrentCharCode();
    // Converts the text to UTF-16, with the buffer sized to at least one 2-byte unit so an empty
    // text still has its terminator.
    const int bytes = ConvertStringCharCode(source, -1, code, nullptr, SIZE_MAX, kCharCodeUtf16LE);
    std::u16string wide(static_cast<size_t>(std::max(bytes, 2)) / 2, u'\0');
    ConvertStringCharCode(source, -1, code, wide.data(), wide.size() * 2, kCharCodeUtf16LE);
    return SetKeyInputTextW(wide.c_str(), handle);
}

int SetKeyInputTextW(const char16_t *text, DxHandleValue handle) {
    KeyInputHandle *entry = Lookup(handle);
    if (entry == nullptr) {
        return -1;
    }
    std::u16string value = text != nullptr ? std::u16string(text) : std::u16string();
    // Text longer than maximum is cut to maximum units. The cursor moves to the end and any
    // selection is dropped.
    if (static_cast<int>(value.size()) > entry->maximum) {
        value.resize(static_cast<size_t>(entry->maximum));
    }
    entry->text = value;
    entry->cursor = static_cast<int>(value.size());
    entry->selectionStart = entry->selectionEnd = -1;
    entry->drawStart = std::min(entry->drawStart, entry->cursor);
    return 0;
}

// Copies only whole characters that fit while leaving room for a terminator of one unit. For
// example, "abcdef" in a one-byte code with a 5-byte buffer gives "abcd" and a zero.
int GetKeyInputText(char *buffer, size_t bufferBytes, DxHandleValue handle) {
    const KeyInputHandle *entry = Lookup(handle);
    if (entry == nullptr || buffer == nullptr || bufferBytes == 0) {
        return -1;
    }
    const CharCodeFormat code = CurrentCharCode();
    const int unitSize = std::max(GetCharCodeUnitSize(code), 1);
    const int needed = ConvertStringCharCode(entry->text.c_str(), static_cast<int>(entry->text.size()),
                                             kCharCodeUtf16LE, nullptr, 0, code);
    std::vector<char> converted(static_cast<size_t>(std::max(needed, unitSize)) + 4, 0);
    ConvertStringCharCode(entry->text.c_str(), static_cast<int>(entry->text.size()), kCharCodeUtf16LE, converted.data(),
                          converted.size(), code);
    const size_t length = static_cast<size_t>(std::max(needed - unitSize, 0));
    // Whole characters only, with room for the terminator.
    size_t kept = 0;
    while (kept < length) {
        const int bytes = GetCharBytes(code, converted.data() + kept);
        if (bytes <= 0 || kept + static_cast<size_t>(bytes) + static_cast<size_t>(unitSize) > bufferBytes) {
            break;
        }
        kept += static_cast<size_t>(bytes);
    }
    // A buffer smaller than one unit gets only a single zero byte.
    if (static_cast<size_t>(unitSize) > bufferBytes) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, converted.data(), kept);
    std::memset(buffer + kept, 0, static_cast<size_t>(unitSize));
    return 0;
}

int GetKeyInputTextW(std::u16string *text, int *cursor, DxHandleValue handle) {
    const KeyInputHandle *entry = Lookup(handle);
    if (entry == nullptr) {
        return -1;
    }
    if (text != nullptr) {
        *text = entry->text;
    }
    if (cursor != nullptr) {
        *cursor = entry->cursor;
    }
    return 0;
}

int SetKeyInputCursorPosition(int position, DxHandleValue handle) {
    KeyInputHandle *entry = Lookup(handle);
    if (entry == nullptr) {
        return -1;
    }
    // The cursor is clamped to 0..text size and any selection is dropped.
    entry->cursor = std::clamp(position, 0, static_cast<int>(entry->text.size()));
    entry->selectionStart = entry->selectionEnd = -1;
    return 0;
}

int ResetKeyInputColor(int index) {
    static const int defaults[kKeyInputColorCount][3] = {
        {255, 255, 255}, {0, 0, 0},     {255, 255, 255}, {0, 0, 0},       {128, 128, 128}, {255, 255, 255}, {0, 0, 0},
        {0, 0, 0},       {255, 255, 0}, {0, 255, 255},   {255, 255, 255}, {0, 0, 0},       {0, 0, 0},       {255, 0, 0},
        {255, 255, 255}, {0, 0, 0},     {255, 0, 0},     {0, 0, 0},       {0, 0, 0},       {255, 255, 0},   {0, 0, 0}};
    if (index < 0 || index >= kKeyInputColorCount) {
        return -1;
    }
    const int *rgb = defaults[index];
    // Each default RGB triple is turned into a screen colour through GetScreenColor.
    Ime.colours[static_cast<size_t>(index)] = GetScreenColor(rgb[0], rgb[1], rgb[2]);
    return 0;
}

uint32_t GetKeyInputColor(int index) {
    return index >= 0 && index < kKeyInputColorCount ? Ime.colours[static_cast<size_t>(index)] : 0;
}

// Parameter p reads colours[p - 1], and kKeepKeyInputColor leaves that parameter's targets
// unchanged. Only parameters 1 to 6 and 12 are read. When parameter 12 is kept, index 20 is reset
// to black. Indexes 1, 3, 4, 5, 15 and 17 are set to fixed values whatever was passed.
int SetKeyInputColors(const uint64_t colours[17]) {
    auto set = [&](int parameter, std::initializer_list<int> targets) {
        const uint64_t value = colours[parameter - 1];
        if (value == kKeepKeyInputColor) {
            return;
        }
        for (int target : targets) {
            Ime.colours[static_cast<size_t>(target)] = static_cast<uint32_t>(value);
        }
    };
    set(1, {0, 14});
    set(2, {2});
    set(3, {8, 19});
    set(4, {9});
    set(5, {10});
    set(6, {13, 16});
    if (colours[11] == kKeepKeyInputColor) {
        Ime.colours[20] = GetScreenColor(0, 0, 0);
    } else {
        set(12, {20});
    }
    Ime.colours[1] = Ime.colours[15] = Ime.colours[17] = 0;
    Ime.colours[5] = GetScreenColor(255, 255, 255);
    Ime.colours[3] = GetScreenColor(0, 0, 0);
    Ime.colours[4] = GetScreenColor(128, 128, 128);
    return 0;
}

int SetKeyInputNoOverflow(int refuse) {
    Ime.noOverflow = refuse != 0 ? 1 : 0;
    return 0;
}

int UpdateActiveKeyInput() {
    if (Ime.resetStep != 0) {
        // Reopening the input method keeps what was being composed.
        Ime.resetStep = 0;
    }
    // Returns 0 with no active handle, and -1 when the active handle no longer looks up.
    if (Ime.active < 0) {
        return 0;
    }
    KeyInputHandle *entry = Lookup(Ime.active);
    if (entry == nullptr) {
        return -1;
    }
    if (entry->finished != 0) {
        return 0;
    }
    if (Updating != 0) {
        return 0;
    }
    Updating = 1;
    // Modifiers are read once before draining; HandleChar and MoveCursor use these cached flags.
    ShiftHeld = IsKeyDown(DIK_LSHIFT) != 0 || IsKeyDown(DIK_RSHIFT) != 0;
    ControlHeld = IsKeyDown(DIK_LCONTROL) != 0 || IsKeyDown(DIK_RCONTROL) != 0;
    // The keyboard read may have pumped messages that ended or removed the handle.
    entry = Lookup(Ime.active);
    char16_t units[2] = {};
    // The loop stops when the buffer empties or Enter or Escape finishes the handle.
    while (entry != nullptr && entry->finished == 0) {
        const int n = PopInputChar(units);
        if (n == 0) {
            break;
        }
        HandleChar(*entry, units, n);
    }
    Updating = 0;
    return 0;
}

int DrawKeyInputString(int x, int y, DxHandleValue handle) {
    return DrawKeyInputStringCore(handle, x, y);
}

// Returns -1 for a finished handle or an empty clip area. When the text does not end above the
// last line, drawStart advances one character at a time until the cursor's line fits. An area
// under two lines tall requires the cursor on the first line.
int DrawKeyInputStringCore(DxHandleValue handle, int x, int y) {
    KeyInputHandle *entry = Lookup(handle);
    if (entry == nullptr || entry->finished != 0) {
        return -1;
    }
    Area area{};
    if (!CurrentArea(&area)) {
        return -1;
    }
    ClampStart(area, &x, &y);
    const std::u16string &text = entry->text;
    const int lastLineTop = area.rect.bottom - area.lineHeight;
    std::vector<Cell> cells = LayoutText(area, text, 0, x, y, x);
    if (cells[text.size()].y < lastLineTop) {
        entry->drawStart = 0; // the whole text ends above the last line
    } else {
        if (entry->cursor < entry->drawStart) {
            entry->drawStart = entry->cursor;
        }
        const bool oneLine = area.rect.bottom - area.rect.top < area.lineHeight * 2;
        for (;;) {
            cells = LayoutText(area, text, entry->drawStart, x, y, x);
            const int cursorY = cells[static_cast<size_t>(entry->cursor)].y;
            const bool fits = oneLine ? cursorY == y : cursorY <= lastLineTop;
            if (fits || entry->drawStart >= entry->cursor) {
                break;
            }
            entry->drawStart += CharUnitsAt(text, entry->drawStart);
        }
    }
    cells = LayoutText(area, text, entry->drawStart, x, y, x);
    const Cell cursorCell = cells[static_cast<size_t>(entry->cursor)];
    const bool active = handle == Ime.active;
    if (active) {
        DrawCursorBar(area, cursorCell.x, cursorCell.y, Ime.colours[2]);
    }
    // Without a selection both bounds are -1, so no position tests as selected.
    const int selFrom = entry->selectionStart < 0 ? -1 : std::min(entry->selectionStart, entry->selectionEnd);
    const int selTo = entry->selectionStart < 0 ? -1 : std::max(entry->selectionStart, entry->selectionEnd);
    for (int position = entry->drawStart; position < static_cast<int>(text.size());) {
        const int units = CharUnitsAt(text, position);
        const Cell &cell = cells[static_cast<size_t>(position)];
        // Drawing stops at the first cell that starts below the area.
        if (cell.y >= area.rect.bottom) {
            break;
        }
        if (text[static_cast<size_t>(position)] != u'\n') {
            const bool selected = position >= selFrom && position < selTo;
            if (selected) {
                DrawColourBox(cell.x, cell.y, cell.x + cell.width, cell.y + area.size, Ime.colours[5], 1);
            }
            // Colour 0 is the text and 1 its edge. Selected characters use 3 and 4 over a box of
            // colour 5; the cursor bar uses 2.
            DrawTextWithFontW(cell.x, cell.y, text.data() + position, units, Ime.colours[selected ? 3 : 0], area.font,
                              Ime.colours[selected ? 4 : 1]);
        }
        position += units;
    }
    if (active) {
        // The desktop's input method opens its candidates at the cursor.
        SetPlatformTextInputRect(cursorCell.x, cursorCell.y, 2, area.lineHeight);
        DrawImeComposition(cursorCell.x, cursorCell.y);
    }
    return 0;
}

// Returns -1 when the input method is off or closed. Continuation lines wrap to the area's left
// edge rather than to x.
int DrawImeComposition(int x, int y) {
    if (Ime.imeOn == 0 || Ime.imeOpen == 0) {
        return -1;
    }
    if (Ime.composition.empty()) {
        return 0;
    }
    Area area{};
    if (!CurrentArea(&area)) {
        return -1;
    }
    ClampStart(area, &x, &y);
    const std::u16string &text = Ime.composition;
    const std::vector<Cell> cells = LayoutText(area, text, 0, x, y, area.rect.left);
    for (int position = 0; position < static_cast<int>(text.size());) {
        const int units = CharUnitsAt(text, position);
        const Cell &cell = cells[static_cast<size_t>(position)];
        DrawColourBox(cell.x, cell.y, cell.x + cell.width, cell.y + area.size, Ime.colours[8], 1);
        DrawTextWithFontW(cell.x, cell.y, text.data() + position, units, Ime.colours[6], area.font, Ime.colours[8]);
        position += units;
    }
    // The composition is one clause: one bar under each of its lines.
    const int barHeight = std::max(area.size / 10, 1);
    const int barGap = std::max(area.size / 20, 1);
    size_t lineFirst = 0;
    for (size_t position = 0; position <= text.size(); ++position) {
        const bool lineEnds = position == text.size() || cells[position].y != cells[lineFirst].y;
        if (!lineEnds) {
            continue;
        }
        const Cell &first = cells[lineFirst];
        const Cell &last = cells[position - 1];
        const int right = last.x + last.width;
        if (right - first.x > 4 * barGap) {
            const int top = first.y + area.size + area.size / 10;
            DrawColourBox(first.x + barGap, top, right - barGap, top + barHeight, Ime.colours[10], 1);
        }
        lineFirst = position;
    }
    int cursorUnit = 0;
    // imeCursor counts characters, so it is walked into a unit index.
    for (int chars = 0; chars < Ime.imeCursor && cursorUnit < static_cast<int>(text.size()); ++chars) {
        cursorUnit += CharUnitsAt(text, cursorUnit);
    }
    const Cell &cursor = cells[static_cast<size_t>(cursorUnit)];
    DrawColourBox(cursor.x, cursor.y, cursor.x + 2, cursor.y + area.size, Ime.colours[9], 1);
    SetPlatformTextInputRect(cursor.x, cursor.y, 2, area.lineHeight);
    return 0;
}

MessageResult HandleImeMessage(PlatformWindow *, uint32_t message, WindowParam, MessageParam lParam) {
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        Ime.composing = 1;
        Ime.imeCursor = 0;
        return 0;
    case WM_IME_ENDCOMPOSITION:
        Ime.composition.clear();
        Ime.composing = 0;
        return 0;
    case WM_IME_COMPOSITION: {
        std::u16string text;
        int cursor = 0;
        GetPlatformImeComposition(&text, &cursor);
        // Bits 0x08 and 0x80 of lParam choose whether the text and the cursor are taken. The
        // composition is capped at 511 units.
        if ((lParam & 0x08) != 0) {
            Ime.composition = text.substr(0, 511);
        }
        if ((lParam & 0x80) != 0) {
            // SDL gives the cursor in characters already.
            Ime.imeCursor = std::max(cursor, 0);
        }
        return 0;
    }
    default:
        return 0;
    }
}

int IsImeComposing() {
    return Ime.composing;
}
int IsImeUseFlag() {
    return Ime.imeOn;
}
int IsImeCandidateShown() {
    return 0;
}

// Sets resetStep only while the input method is on and open; UpdateActiveKeyInput clears it.
int SetImeRestoreFlag() {
    if (Ime.imeOn != 0 && Ime.imeOpen != 0) {
        Ime.resetStep = 1;
    }
    return 0;
}

// Switches platform text input directly without changing imeOn, so ApplyImeUse still compares
// against the previous imeOn.
int EnableImeForWindow(PlatformWindow *, int enable) {
    SetPlatformTextInput(enable != 0);
    return 0;
}

std::u16string GetImeCompositionText() {
    return Ime.composition;
}
