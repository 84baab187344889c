#include "game/catalogue/catalogue_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

const CatalogueRow &Row(int number) {
    return CatalogueTable[number - 1];
}

// The printf conversions of a text in order ("%d", "%.2i", "%5d", "%I64d", ...). "%%" and a
// "%" that starts no conversion (as in "[%]") are plain text.
std::vector<std::u16string> Placeholders(std::u16string_view text) {
    std::vector<std::u16string> found;
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    size_t i = 0;
    while ((i = text.find(u'%', i)) != std::u16string_view::npos) {
        size_t j = i + 1;
        if (j < text.size() && text[j] == u'%') {
            i = j + 1;
            continue;
        }
        while (j < text.size() && std::u16string_view(u"-+ #0").find(text[j]) != std::u16string_view::npos) {
            ++j;
        }
        while (j < text.size() && isDigit(text[j])) {
            ++j;
        }
        if (j < text.size() && text[j] == u'.') {
            ++j;
            while (j < text.size() && isDigit(text[j])) {
                ++j;
            }
        }
        for (std::u16string_view length : {u"I64", u"hh", u"ll", u"h", u"l"}) {
            if (text.substr(j).starts_with(length)) {
                j += length.size();
                break;
            }
        }
        if (j < text.size() && std::u16string_view(u"diouxXeEfFgGaAcsp").find(text[j]) != std::u16string_view::npos) {
            found.emplace_back(text.substr(i, j + 1 - i));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return found;
}

std::map<std::u16string_view, std::u16string_view> EnglishAnswers() {
    std::map<std::u16string_view, std::u16string_view> answers;
    for (const CatalogueRow &row : CatalogueTable) {
        answers.insert_or_assign(row.key, row.english);
    }
    return answers;
}

TEST(CatalogueTable, Has761RowsHolding740DistinctKeys) {
    EXPECT_EQ(CatalogueTable.size(), 761u);
    std::map<std::u16string_view, int> occurrences;
    for (const CatalogueRow &row : CatalogueTable) {
        ++occurrences[row.key];
    }
    EXPECT_EQ(occurrences.size(), 740u);

    std::map<int, int> keysByOccurrence;
    for (const auto &[key, count] : occurrences) {
        if (count > 1) {
            ++keysByOccurrence[count];
        }
    }
    EXPECT_EQ(keysByOccurrence, (std::map<int, int>{{2, 16}, {3, 1}, {4, 1}}));
    EXPECT_EQ(occurrences[u"エラー"], 3);
    EXPECT_EQ(occurrences[u"ファイル読み込みエラー"], 4);
}

// Fingerprint (64-bit FNV-1a over the UTF-16 units, 0xFFFF after each key) of the key list in
// row order. Keys must match the callers' literals unit for unit; any edit of a key, of the row
// order or of the proxy example host changes it and must be deliberate.
TEST(CatalogueTable, KeysAreUnchangedUnitForUnit) {
    uint64_t hash = 0xcbf29ce484222325u;
    const auto feed = [&hash](uint16_t unit) {
        hash ^= unit;
        hash *= 0x100000001b3u;
    };
    for (const CatalogueRow &row : CatalogueTable) {
        for (char16_t unit : row.key) {
            feed(unit);
        }
        feed(0xFFFF);
    }
    EXPECT_EQ(hash, 0xdbd41689f02914f3u);
}

TEST(CatalogueTable, KeysKeepTheirExactForms) {
    EXPECT_EQ(Row(1).key, u"圧縮の初期化を失敗しました。");
    EXPECT_EQ(Row(26).key, u"第二次初期化\u3000開始\n");
    EXPECT_EQ(Row(146).key, u"；");
    EXPECT_EQ(Row(738).key, u";");
    EXPECT_EQ(Row(187).key, u"ｺﾓﾝ%d/");
    EXPECT_EQ(Row(227).key, u" コモン");
    EXPECT_EQ(Row(228).key, u"行 ");
    EXPECT_EQ(Row(510).key, u"Proxy アドレス[例:" VESK_PROXY_EXAMPLE_HOST "]");
    EXPECT_EQ(Row(636).key, u"BasicData\\MapTree.datのファイルが破損しています/Start");
    EXPECT_EQ(Row(747).key, u"コモンイベントファイル \"%s\"が破損しています。");
    EXPECT_EQ(Row(761).key, u"* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。");
}

TEST(CatalogueTable, PlaceholderScanFindsConversionsOnly) {
    EXPECT_EQ(Placeholders(u"■V%d-%.2i:%5d(%s)"), (std::vector<std::u16string>{u"%d", u"%.2i", u"%5d", u"%s"}));
    EXPECT_EQ(Placeholders(u"=%I64d.%I64dms %.2f %2dms"),
              (std::vector<std::u16string>{u"%I64d", u"%I64d", u"%.2f", u"%2d"}));
    EXPECT_EQ(Placeholders(u"Start_Window_Scale[x0.1%]=%d 100%% BGM[%]"), (std::vector<std::u16string>{u"%d"}));
}

// The caller passes the arguments that the key names, so every English text uses the key's
// placeholders in the key's order. Two rows stop early, dropping their last arguments.
TEST(CatalogueTable, EnglishTextsUseTheKeysPlaceholdersInOrder) {
    const std::set<int> stopsEarly = {694, 748};
    for (int number = 1; number <= static_cast<int>(CatalogueTable.size()); ++number) {
        const CatalogueRow &row = Row(number);
        const auto keyPlaceholders = Placeholders(row.key);
        auto englishPlaceholders = Placeholders(row.english);
        if (stopsEarly.contains(number)) {
            EXPECT_LT(englishPlaceholders.size(), keyPlaceholders.size()) << "row " << number;
            englishPlaceholders.resize(std::min(englishPlaceholders.size(), keyPlaceholders.size()));
            EXPECT_EQ(englishPlaceholders,
                      std::vector<std::u16string>(keyPlaceholders.begin(),
                                                  keyPlaceholders.begin() + englishPlaceholders.size()))
                << "row " << number;
        } else {
            EXPECT_EQ(englishPlaceholders, keyPlaceholders) << "row " << number;
        }
    }
}

// Start-up boxes keep their CR LF breaks and log lines their final line feed.
TEST(CatalogueTable, EnglishTextsKeepTheKeysLineBreaks) {
    for (int number = 1; number <= static_cast<int>(CatalogueTable.size()); ++number) {
        const CatalogueRow &row = Row(number);
        EXPECT_EQ(row.english.find(u"\r\n") != std::u16string_view::npos,
                  row.key.find(u"\r\n") != std::u16string_view::npos)
            << "row " << number;
        if (number != 694) { // "File Read Error" replaces a whole log line
            EXPECT_EQ(row.english.ends_with(u'\n'), row.key.ends_with(u'\n')) << "row " << number;
        }
    }
}

// In English a key answers itself when its (last) English text is the key: the archive tool's
// messages, ASCII-only texts, the arrows set back by their last rows, and the settings line
// whose key name must not depend on the language.
TEST(CatalogueTable, KeysThatAnswerThemselvesInEnglish) {
    std::set<int> rows = {36,  183, 463, 656, 738, 739, 740, 742, 743, 744,
                          749, 750, 751, 752, 753, 755, 732, 733, 734, 735};
    for (int number = 1; number <= 23; ++number) {
        rows.insert(number);
    }
    std::set<std::u16string_view> expected;
    for (int number : rows) {
        expected.insert(Row(number).key);
    }
    std::set<std::u16string_view> answeringThemselves;
    for (const auto &[key, english] : EnglishAnswers()) {
        if (key == english) {
            answeringThemselves.insert(key);
        }
    }
    EXPECT_EQ(answeringThemselves, expected);
    EXPECT_EQ(answeringThemselves.size(), 43u);
}

} // namespace
