/*
 * Tests the localized text lookup. GetLocalizedText gives UTF-8 text and accepts UTF-16 or UTF-8
 * keys, and GetLocalizedTextW gives UTF-16 text. Both choose their answer from the global
 * GameLanguage: Japanese gives the key itself, English gives the English text of the key's last
 * table row, and an unknown key or language gives the catalogue's error string. The fixture saves
 * GameLanguage before each test and restores it after, so tests may set any value. Later tests fix
 * how long a returned pointer stays valid, show that narrow and wide results use separate storage,
 * and run lookups from two threads at once.
 */
#include "game/catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game/catalogue/catalogue_table.h"

namespace {

class Catalogue : public ::testing::Test {
protected:
    // GameLanguage is read with load(), so it is atomic; restoring it in TearDown keeps a test
    // that leaves 2 or -1 behind from failing the tests after it.
    void SetUp() override { saved_ = GameLanguage.load(); }
    void TearDown() override { GameLanguage = saved_; }

private:
    int32_t saved_ = 0;
};

// One lookup case: the key, the language to set, and the same expected text as UTF-8 for the
// narrow call and UTF-16 for the wide one.
struct Example {
    std::u16string_view key;
    int32_t language;
    const char *utf8;
    std::u16string_view utf16;
};

TEST_F(Catalogue, AnswersTheTextOfTheCurrentLanguage) {
    // In these rows language 0 always answers the key unchanged, while 1 answers English, though
    // some keys, such as the arrows or a few strings with format specifiers, answer their own text
    // in English too. Keys match exactly: a trailing space, a full-width space or an empty key
    // misses.
    const Example examples[] = {
        {u"エラー", 0, "エラー", u"エラー"},
        {u"エラー", 1, "Error", u"Error"},
        {u"×NoData", 0, "×NoData", u"×NoData"},
        {u"←", 1, "←", u"←"},
        {u"↑", 1, "↑", u"↑"},
        {u"→", 1, "→", u"→"},
        {u"↓", 1, "↓", u"↓"},
        {u"左Shift", 1, "Left Shift", u"Left Shift"},
        {u"ｺﾓﾝ%d/", 1, "Common%d/", u"Common%d/"},
        {u"%d行]", 1, "%dline]", u"%dline]"},
        {u"ｺﾓﾝ%d/", 0, "ｺﾓﾝ%d/", u"ｺﾓﾝ%d/"},
        {u"比較シード保存 %d", 1, "比較シード保存 %d", u"比較シード保存 %d"},
        {u"；", 1, ";", u";"},
        {u";", 1, ";", u";"},
        {u"＼", 1, "\\", u"\\"},
        {u"行 ", 1, "Line ", u"Line "},
        {u"行 ", 0, "行 ", u"行 "},
        {u"Meiryo", 1, "MS Gothic", u"MS Gothic"},
        {u"Meiryo", 0, "Meiryo", u"Meiryo"},
        {u"ＭＳ ゴシック", 1, "MS UI Gothic", u"MS UI Gothic"},
        {u"□ ", 1, "|", u"|"},
        {u"■ ", 1, "/", u"/"},
        {u"★", 1, "*", u"*"},
        {u"■", 1, "@", u"@"},
        {u"処理地点:【", 1, "Process mark:[", u"Process mark:["},
        {u"マップEv %d ", 1, "MapEv %d ", u"MapEv %d "},
        {u"コモンEv %d ", 1, "CommonEv %d ", u"CommonEv %d "},
        {u"行 %d 】", 1, "Line %d] ", u"Line %d] "},
        {u"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更", 1,
         "<TITLE><TITLE_PLUS>   <SOFT>   F4:Change Display / F8:Change Info",
         u"<TITLE><TITLE_PLUS>   <SOFT>   F4:Change Display / F8:Change Info"},
        {u"起動中です、初期化処理を行っています <GUAGE>  <SOFT>", 1, "Starting up, initializing system <GUAGE>  <SOFT>",
         u"Starting up, initializing system <GUAGE>  <SOFT>"},
        {u"【ソフトウェアモード】", 1, "[Software Mode]", u"[Software Mode]"},
        {u"Main 初期化開始\n", 1, "Main Initializing System\n", u"Main Initializing System\n"},
        {u"ゲーム基本情報ファイル読み込み完了\n", 1, "Game Data File Loaded\n", u"Game Data File Loaded\n"},
        {u"タイトル処理開始\n", 1, "Title processing started\n", u"Title processing started\n"},
        {u"エラー：\\v[の「]」が見つかりません", 1, "ERROR: Cannot find \\v[ of ]", u"ERROR: Cannot find \\v[ of ]"},
        {u"ﾕｰｻﾞDB(%d,%d,%d)[%s %s ]", 1, "UDB(%d,%d,%d)[%s %s ]", u"UDB(%d,%d,%d)[%s %s ]"},
        {u"■ファイル %s (分割 %d,%d)が見つかりません\n", 1, "File Read Error", u"File Read Error"},
        {kProxyAddressLabel, 1, "Proxy Address[e.g.:" VESK_PROXY_EXAMPLE_HOST "]",
         u"Proxy Address[e.g.:" VESK_PROXY_EXAMPLE_HOST "]"},
        // Not keys: a missing trailing space, a full-width space, "\n" for "\r\n", no text at all.
        {u"行", 1, kCatalogueErrorString, kCatalogueErrorStringW},
        {u"行", 0, kCatalogueErrorString, kCatalogueErrorStringW},
        {u"エラー ", 1, kCatalogueErrorString, kCatalogueErrorStringW},
        {u"エラー　", 0, kCatalogueErrorString, kCatalogueErrorStringW},
        {u"Game.iniに書き込めませんでした。\nアクセス権限などをご確認下さい。", 0, kCatalogueErrorString,
         kCatalogueErrorStringW},
        {u"Error", 1, kCatalogueErrorString, kCatalogueErrorStringW},
        {u"", 1, kCatalogueErrorString, kCatalogueErrorStringW},
    };
    // Both entry points are checked for every row, and the language is streamed into the failure
    // message, since one key often appears with both languages.
    for (const Example &example : examples) {
        GameLanguage = example.language;
        // The narrow result is a pointer into the catalogue's storage, so it is compared by
        // content with EXPECT_STREQ.
        EXPECT_STREQ(GetLocalizedText(example.key), example.utf8) << "language " << example.language;
        EXPECT_EQ(std::u16string_view(GetLocalizedTextW(example.key)), example.utf16)
            << "language " << example.language << ", expected " << example.utf8;
    }
}

// The key is a whole settings-file template with its format specifiers. English changes only the
// comment after SEandBGM, and Japanese gives back the key itself.
TEST_F(Catalogue, SettingsFileBodyDiffersOnlyInTheSoundComment) {
    const std::u16string_view key =
        u"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ "
        u"2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\n"
        u"Display_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n"
        u"SelectedText_to_ClipBoard_F2=%d\n";
    GameLanguage = kGameLanguageEnglish;
    EXPECT_STREQ(GetLocalizedText(key),
                 "[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:No Sound 1:Only SE "
                 "2:Only BGM 3:SE+BGM ON\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\n"
                 "Display_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n"
                 "SelectedText_to_ClipBoard_F2=%d\n");
    GameLanguage = kGameLanguageJapanese;
    // The wide result is a char16_t pointer, so it is wrapped in a view to compare content.
    EXPECT_EQ(std::u16string_view(GetLocalizedTextW(key)), key);
}

// The arrows' first rows give "Left" .. "Down"; their last rows set them back.
TEST_F(Catalogue, KeyInSeveralRowsAnswersTheEnglishTextOfItsLastRow) {
    // Indices are written as one-based row numbers minus one. Row 140 maps "←" to "Left", yet the
    // lookup answers "←" because a later row for the same key wins. Rows 187 and 188 likewise lose
    // to later rows ("Common %d/" becomes "Common%d/").
    EXPECT_EQ(CatalogueTable[140 - 1].key, u"←");
    EXPECT_EQ(CatalogueTable[140 - 1].english, u"Left");
    EXPECT_EQ(CatalogueTable[187 - 1].english, u"Common %d/");
    EXPECT_EQ(CatalogueTable[188 - 1].english, u"%d Line]");
    GameLanguage = kGameLanguageEnglish;
    EXPECT_STREQ(GetLocalizedText(u"←"), "←");
    EXPECT_STREQ(GetLocalizedText(u"ｺﾓﾝ%d/"), "Common%d/");
    EXPECT_EQ(std::u16string_view(GetLocalizedTextW(u"%d行]")), u"%dline]");
    GameLanguage = kGameLanguageJapanese;
    EXPECT_STREQ(GetLocalizedText(u"←"), "←");
    EXPECT_EQ(std::u16string_view(GetLocalizedTextW(u"ｺﾓﾝ%d/")), u"ｺﾓﾝ%d/");
}

// Every row's key must answer in both languages, and never the error string.
TEST_F(Catalogue, EveryKeyAnswersInBothLanguages) {
    // Replaying the table in order with insert_or_assign keeps only the last row's English for
    // each key, which is the same rule the lookup follows.
    std::map<std::u16string_view, std::u16string_view> lastEnglish;
    for (const CatalogueRow &row : CatalogueTable) {
        lastEnglish.insert_or_assign(row.key, row.english);
    }
    for (int32_t language : {kGameLanguageJapanese, kGameLanguageEnglish}) {
        GameLanguage = language;
        for (const CatalogueRow &row : CatalogueTable) {
            // Compared as pointers: a found key must not answer the error string's own address.
            EXPECT_NE(GetLocalizedText(row.key), kCatalogueErrorString);
            const std::u16string_view expected = language == kGameLanguageJapanese ? row.key : lastEnglish[row.key];
            EXPECT_EQ(std::u16string_view(GetLocalizedTextW(row.key)), expected);
        }
    }
}

// Languages 2 and -1 both answer the error constant itself, the same pointer for narrow and wide
// calls. The repeated narrow call checks that the wide call between them changed nothing. Setting
// a valid language again answers normally at once, so the error leaves no state behind.
TEST_F(Catalogue, OtherLanguagesAnswerTheErrorStringUntilTheLanguageIsValidAgain) {
    for (int32_t language : {2, -1}) {
        GameLanguage = language;
        EXPECT_EQ(GetLocalizedText(u"エラー"), kCatalogueErrorString);
        EXPECT_EQ(GetLocalizedTextW(u"エラー"), kCatalogueErrorStringW);
        EXPECT_EQ(GetLocalizedText(u"エラー"), kCatalogueErrorString);

        GameLanguage = kGameLanguageJapanese;
        EXPECT_STREQ(GetLocalizedText(u"エラー"), "エラー");
        EXPECT_EQ(std::u16string_view(GetLocalizedTextW(u"エラー")), u"エラー");
        GameLanguage = kGameLanguageEnglish;
        EXPECT_STREQ(GetLocalizedText(u"エラー"), "Error");
        EXPECT_EQ(std::u16string_view(GetLocalizedTextW(u"エラー")), u"Error");
    }
}

// Narrow lookups also take UTF-8 keys, as a pointer or a string_view, and find the same rows. Byte
// strings that are not well-formed UTF-8 miss and answer the error string instead of being
// repaired.
TEST_F(Catalogue, Utf8KeyFindsTheSameTextAndIllFormedKeysMiss) {
    GameLanguage = kGameLanguageEnglish;
    EXPECT_STREQ(GetLocalizedText("エラー"), "Error");
    EXPECT_STREQ(GetLocalizedText("左Shift"), "Left Shift");
    EXPECT_STREQ(GetLocalizedText(std::string_view("行 ")), "Line ");
    const char *illFormed[] = {
        "\xE3\x82",                     // truncated "エ"
        "\xC0\xBB",                     // overlong ";"
        "\xED\xA0\x80",                 // encoded surrogate
        "\xE3\x82\xA8\xE3\x83\xA9\xFF", // stray byte after "エラ"
    };
    for (const char *key : illFormed) {
        EXPECT_EQ(GetLocalizedText(std::string_view(key)), kCatalogueErrorString);
    }
}

// A result stays valid through the next 29 calls that find their key; misses and wide lookups
// do not count; the 30th further call reuses its storage.
TEST_F(Catalogue, ResultLivesThroughTwentyNineFurtherFoundCalls) {
    GameLanguage = kGameLanguageEnglish;
    const char *first = GetLocalizedText(u"起動中です、初期化処理を行っています");
    ASSERT_STREQ(first, "Starting up, initializing system");
    // Each pass makes one found narrow call, one miss and one wide call; only the first counts.
    // u'1' + call % 9 cycles the digits: call 0 looks up "ボタン1" and expects "Button 1", call 8
    // looks up "ボタン9", and call 9 starts again at "ボタン1".
    for (int call = 0; call < 29; ++call) {
        const std::u16string key = u"ボタン" + std::u16string(1, u'1' + call % 9);
        EXPECT_STREQ(GetLocalizedText(key), ("Button " + std::to_string(1 + call % 9)).c_str());
        EXPECT_EQ(GetLocalizedText(u"no such key"), kCatalogueErrorString);
        GetLocalizedTextW(u"エラー");
    }
    // After 29 counted calls the first result is still intact.
    EXPECT_STREQ(first, "Starting up, initializing system");

    // The next found call takes the first result's storage: it returns the same pointer, and the
    // text read through first is now "Error".
    const char *thirtyFirst = GetLocalizedText(u"エラー");
    EXPECT_EQ(thirtyFirst, first);
    EXPECT_STREQ(first, "Error");
}

// A language change does not rewrite results already handed out, in either form.
TEST_F(Catalogue, EarlierResultsKeepTheirTextAcrossALanguageChange) {
    GameLanguage = kGameLanguageJapanese;
    const char *japanese = GetLocalizedText(u"読み込みエラー");
    const char16_t *wideJapanese = GetLocalizedTextW(u"読み込みエラー");
    GameLanguage = kGameLanguageEnglish;
    EXPECT_STREQ(GetLocalizedText(u"読み込みエラー"), "Read Error");
    EXPECT_STREQ(japanese, "読み込みエラー");

    // Forty narrow calls are more than a narrow result's lifetime, yet the wide result survives,
    // so wide results do not share the narrow slots.
    for (int call = 0; call < 40; ++call) {
        GetLocalizedText(u"エラー"); // narrow calls never touch wide results
    }
    EXPECT_EQ(std::u16string_view(wideJapanese), u"読み込みエラー");
    EXPECT_EQ(std::u16string_view(GetLocalizedTextW(u"読み込みエラー")), u"Read Error");
}

// The download worker looks up its four texts while the main thread looks up others and
// switches the language between rounds. Each round makes 8 narrow calls in all, fewer than a
// result's lifetime, so every result can be checked after both threads ran at once.
TEST_F(Catalogue, LookupsFromTwoThreadsAnswerTheRoundsLanguage) {
    // A key with its expected answer in each language.
    struct Text {
        std::u16string_view key;
        const char *japanese;
        const char *english;
    };
    const Text workerTexts[] = {
        {u"ネット接続エラー：一時ファイルが作成できませんでした",
         "ネット接続エラー：一時ファイルが作成できませんでした", "Network error: could not create a temporary file"},
        {u"アクセス制限などの設定をご確認ください", "アクセス制限などの設定をご確認ください",
         "Please check settings such as access restrictions"},
        {u"ファイル %s のダウンロードに失敗しました", "ファイル %s のダウンロードに失敗しました",
         "Failed to download the file %s"},
        {u"ファイル %s のダウンロードが途中中断されてしまいました",
         "ファイル %s のダウンロードが途中中断されてしまいました", "The download of the file %s was interrupted"},
    };
    // The main thread's keys are all different from the worker's keys.
    const Text mainTexts[] = {
        {u"エラー", "エラー", "Error"},
        {u"左Ctrl", "左Ctrl", "Left Ctrl"},
        {u"テンキー0", "テンキー0", "NumKey 0"},
        {u"確認", "確認", "Confirm"},
    };
    constexpr int kRounds = 3000;
    // Two threads meet twice each round. The first meeting lets the worker start only after the
    // main thread has stored the round's language, and the second keeps the main thread from
    // changing it until the worker has finished its lookups.
    std::barrier sync(2);
    std::atomic<int> wrong{0};
    // The answer is copied at once into a std::string. Both threads count failures, so the counter
    // is atomic.
    const auto check = [&wrong](const Text &text, int32_t language) {
        const std::string answer = GetLocalizedText(text.key);
        if (answer != (language == kGameLanguageJapanese ? text.japanese : text.english)) {
            ++wrong;
        }
    };

    std::thread worker([&] {
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait();
            // Read after the first barrier, so it is the value the main thread stored for this
            // round.
            const int32_t language = GameLanguage.load();
            for (const Text &text : workerTexts) {
                check(text, language);
            }
            sync.arrive_and_wait();
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        // Rounds 0, 3, 6 and so on are Japanese and the rest English, so the language switches in
        // both directions many times.
        const int32_t language = round % 3 == 0 ? kGameLanguageJapanese : kGameLanguageEnglish;
        GameLanguage = language;
        sync.arrive_and_wait();
        for (const Text &text : mainTexts) {
            check(text, language);
            // Wide lookups run alongside the worker's narrow ones. Japanese must answer the key
            // itself, English any other text, and neither may answer the error string.
            const std::u16string_view wide = GetLocalizedTextW(text.key);
            const bool answersKey = wide == text.key;
            if (wide == kCatalogueErrorStringW || answersKey != (language == kGameLanguageJapanese)) {
                ++wrong;
            }
        }
        sync.arrive_and_wait();
    }
    // Joined before reading the counter, so every increment from the worker is counted.
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
