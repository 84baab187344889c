// The game's clipboard helpers: UTF-8 text onto the clipboard, and the
// clipboard's text read back as UTF-16.
#pragma once

#include <string>
#include <string_view>

// False for an empty text or when the clipboard cannot take it.
bool PutTextOnClipboard(std::string_view text);
// The clipboard's text; "" when it holds none.
std::u16string ReadClipboardText();
