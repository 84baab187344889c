/*
 * Writes text to a file with each LF written as CR LF. Failure to create, write or close the file
 * shows the same localized message box naming the file, and the function returns 0. The file name
 * is handed to the write-file layer as UTF-16.
 */
#include "game/data/text_file.h"

#include <string>
#include <string_view>

#include "game/catalogue/catalogue.h"
#include "game/data/text_encoding.h"
#include "game/shell/format_text.h"
#include "rezov/base/message_box.h"
#include "rezov/file/write_file.h"

int WriteTextFile(const char *text, const char *fileName) {
    const char *name = fileName != nullptr ? fileName : "";
    const WriteFileHandle file = CreateWriteFile(Utf8ToWide(name));
    if (file == kNoWriteFile) {
        const std::string message =
            FormatText(GetLocalizedText(u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), name);
        ShowMessageBoxUtf8(GetLocalizedText(u"書き込みエラー"), message.c_str());
        return 0;
    }
    std::string bytes;
    for (char c : std::string_view(text != nullptr ? text : "")) {
        // A CR already in the text is kept, so "a\r\nb" is written as "a\r\r\nb".
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    const bool written = WriteToFile(file, bytes.data(), bytes.size()) == 0;
    // The file is closed even after a failed write, so the handle is released on both paths. A
    // close result of 0 counts as failure.
    if (CloseWriteFile(file) == 0 || !written) {
        const std::string message =
            FormatText(GetLocalizedText(u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), name);
        ShowMessageBoxUtf8(GetLocalizedText(u"書き込みエラー"), message.c_str());
        return 0;
    }
    return 1;
}
