// UTF-16 text to UTF-8: one conversion for every caller that hands wide text
// to a UTF-8 interface (the message catalogue, fontconfig face names).
#pragma once

#include <string>
#include <string_view>

// Replaces out with the UTF-8 form of text; an unpaired surrogate becomes
// U+FFFD. out keeps its storage, so a reused string stops allocating.
void Utf16ToUtf8Into(std::u16string_view text, std::string &out);
std::string Utf16ToUtf8Text(std::u16string_view text);
