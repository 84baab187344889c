/*
 * Sends every box to the platform's message box in UTF-8. The UTF-16 entry converts its text
 * first, and null or unconvertible text shows an empty box instead of failing.
 */
#include "rezov/base/message_box.h"

#include <string>

#include "platform/message_box.h"
#include "rezov/base/char_code.h"

namespace {
const char *const kErrorCaption = "エラー";
}

bool IsMessageBoxAnswerable() {
    return CanAnswerMessageBoxes();
}

int ShowErrorMessageBoxUtf8(const char *text) {
    return ShowPlatformMessageBox(kErrorCaption, text);
}

int ShowMessageBoxUtf8(const char *caption, const char *text) {
    return ShowPlatformMessageBox(caption, text);
}

int ShowErrorMessageBox(const char16_t *text) {
    if (text == nullptr) {
        return ShowErrorMessageBoxUtf8("");
    }
    // Sized by a first call with no destination; a count of 0 or less shows an empty text instead.
    const int needed = ConvertStringCharCode(text, -1, kCharCodeUtf16LE, nullptr, SIZE_MAX, kCharCodeUtf8);
    if (needed <= 0) {
        return ShowErrorMessageBoxUtf8("");
    }
    std::string utf8(static_cast<size_t>(needed), '\0');
    ConvertStringCharCode(text, -1, kCharCodeUtf16LE, utf8.data(), utf8.size(), kCharCodeUtf8);
    return ShowErrorMessageBoxUtf8(utf8.c_str());
}
