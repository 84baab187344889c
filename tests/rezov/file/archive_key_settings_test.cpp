/*
 * Checks how ReadArchiveKeySettings parses a key settings file into ArchiveKeySettings, and how
 * ArchiveKindKeyString then answers for each kind. The tests show three return values: 0 when the
 * file is missing, 1 when every line was used, and -1 when any line was skipped or the whole file
 * was refused. Skipped lines are logged by file name and line number, never with their values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rezov/file/archive_key_settings.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

TEST(ArchiveKeySettings, MissingFileLeavesEveryKindUnset) {
    TempFolder folder;
    ArchiveKeySettings settings;
    EXPECT_EQ(ReadArchiveKeySettings(ArchiveKeySettingsPath(folder.Path().string() + "/"), &settings), 0);
    // Every kind from 9 to 14 must answer null, 9 and 14 included, so the lookup also copes with
    // kinds that have no key setting at all.
    for (int kind = 9; kind <= 14; ++kind) {
        EXPECT_EQ(ArchiveKindKeyString(settings, kind), nullptr) << kind;
    }
    EXPECT_EQ(settings.encrypted.fillerSize, 0);
    EXPECT_EQ(settings.encrypted.keyText[0], '\0');
}

TEST(ArchiveKeySettings, ReadsKeysTextsAndFillerInBothValueForms) {
    TempFolder folder;
    // The file mixes CRLF and LF endings and has a leading comment, a section line, and blank and
    // '#' lines. One name is in lower case with spaces around it. The value of Kind10Key keeps its
    // inner '=' and spaces but loses the outer blanks and the tab.
    folder.Write("ArchiveKeys.ini", "\xEF\xBB\xBF; keys of this game\r\n"
                                    "[ArchiveKeys]\r\n"
                                    "Kind10Key= plain key with = and spaces \t\r\n"
                                    "\r\n"
                                    "  kind11key = hex:00ff\n"
                                    "Kind12Key=hex:204B65792D3132\n"
                                    "# comment\n"
                                    "Kind13Key=k13\n"
                                    "Kind13Text=body text\n"
                                    "Kind13Filler=4096");
    ArchiveKeySettings settings;
    // The path asks for archivekeys.INI while the file is ArchiveKeys.ini, so the file is found
    // whatever its letter case. The -1 comes from the single skipped line.
    LogCapture log;
    // "hex:00ff" holds a zero byte, which a key string cannot: skipped.
    EXPECT_EQ(ReadArchiveKeySettings((folder / "archivekeys.INI").string(), &settings), -1);
    ASSERT_NE(ArchiveKindKeyString(settings, 10), nullptr);
    EXPECT_EQ(*ArchiveKindKeyString(settings, 10), "plain key with = and spaces");
    EXPECT_EQ(ArchiveKindKeyString(settings, 11), nullptr);
    ASSERT_NE(ArchiveKindKeyString(settings, 12), nullptr);
    // The leading space in the expected value shows that a hex value is used exactly as decoded,
    // without the trimming the plain form gets.
    EXPECT_EQ(*ArchiveKindKeyString(settings, 12), " Key-12");
    ASSERT_NE(ArchiveKindKeyString(settings, 13), nullptr);
    EXPECT_EQ(*ArchiveKindKeyString(settings, 13), "k13");
    EXPECT_STREQ(settings.encrypted.keyText, "body text");
    EXPECT_EQ(settings.encrypted.fillerSize, 4096);
    EXPECT_NE(log.Text().find("ArchiveKeys.ini 5 行目 (kind11key)"), std::string::npos) << log.Text();
}

TEST(ArchiveKeySettings, UnusableLinesAreSkippedWithoutLoggingTheirValues) {
    TempFolder folder;
    const std::string longKey(64, 'L');
    const std::string text64(64, 'T');
    // Every line but the last two fails in its own way. The second Kind12Key line follows a
    // rejected one with a usable value, so a bad line does not block a later good line of the same
    // name.
    folder.Write("ArchiveKeys.ini", "Kind10Key=" + longKey + "\n" +        // 64 bytes: too long
                                        "Kind11Key=\n" +                   // empty
                                        "Kind12Key=hex:4G\n" +             // not hex
                                        "Kind13Filler=-1\n" +              // negative
                                        "Kind13Filler=99999999999\n" +     // too large
                                        "Kind13Filler=12x\n" +             // not a number
                                        "SecretWord\n" +                   // no "="
                                        "Kind14Key=SecretWord\n" +         // unknown name
                                        "Kind13Text=" + text64 + "\n" +    // 64 bytes: fits exactly
                                        "Kind12Key=hex:53656372657457\n"); // used
    ArchiveKeySettings settings;
    LogCapture log;
    EXPECT_EQ(ReadArchiveKeySettings((folder / "ArchiveKeys.ini").string(), &settings), -1);
    EXPECT_EQ(ArchiveKindKeyString(settings, 10), nullptr);
    EXPECT_EQ(ArchiveKindKeyString(settings, 11), nullptr);
    ASSERT_NE(ArchiveKindKeyString(settings, 12), nullptr);
    EXPECT_EQ(*ArchiveKindKeyString(settings, 12), "SecretW");
    // All three Kind13Filler lines were refused, so the size keeps its initial 0.
    EXPECT_EQ(settings.encrypted.fillerSize, 0);
    // Reading exactly sizeof keyText bytes and getting the 64-byte text back shows the text fills
    // the whole field, with no byte left for a terminator.
    EXPECT_EQ(std::string(settings.encrypted.keyText, sizeof settings.encrypted.keyText), text64);

    const std::string logged = log.Text();
    for (int line = 1; line <= 8; ++line) {
        EXPECT_NE(logged.find("ArchiveKeys.ini " + std::to_string(line) + " 行目"), std::string::npos) << line;
    }
    EXPECT_EQ(logged.find("ArchiveKeys.ini 9 行目"), std::string::npos);
    EXPECT_EQ(logged.find(longKey), std::string::npos);
    EXPECT_EQ(logged.find("Secret"), std::string::npos);
    EXPECT_EQ(logged.find("4G"), std::string::npos);
    EXPECT_EQ(logged.find("Kind14Key"), std::string::npos);
}

TEST(ArchiveKeySettings, OversizedFileIsRefusedWhole) {
    TempFolder folder;
    const std::string path =
        folder.Write("ArchiveKeys.ini", "Kind10Key=abcd\n" + std::string(kArchiveKeySettingsFileMax, ';'));
    ArchiveKeySettings settings;
    EXPECT_EQ(ReadArchiveKeySettings(path, &settings), -1);
    EXPECT_EQ(ArchiveKindKeyString(settings, 10), nullptr);
}
