/*
 * Converts between the game's UTF-8 text and the clipboard's UTF-16 text.
 */
#include "game/shell/clipboard_text.h"

#include "rezov/file/path_resolve.h"
#include "rezov/window/message_pump.h"

bool PutTextOnClipboard(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    return WriteClipboardUnicode(Utf8ToUtf16(text).c_str()) == 0;
}

std::u16string ReadClipboardText() {
    // The first call, with no buffer, is taken as the size in bytes; the buffer then holds that
    // many bytes as UTF-16 units.
    const int bytes = ReadClipboardUnicode(nullptr, 0);
    if (bytes <= 0) {
        return {};
    }
    std::u16string text(static_cast<size_t>(bytes) / sizeof(char16_t), u'\0');
    if (ReadClipboardUnicode(text.data(), bytes) != 0) {
        return {};
    }
    // Trims the text at its first NUL, so trailing terminator units are dropped.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}
