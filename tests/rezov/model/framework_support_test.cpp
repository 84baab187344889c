// The framework's string class, JSON values and shared values.
#include <gtest/gtest.h>

#include <string>

#include "rezov/base/char_code.h"
#include "rezov/base/memory.h"
#include "rezov/model/framework_support.h"

namespace {

TEST(FrameworkString, TextsBelow63BytesStayInlineLongerOnesTakeAHeapBlock) {
    // GetMemAllocCount rises and falls with the live blocks, so each comparison with before shows
    // whether a string holds a heap block.
    const int before = GetMemAllocCount();
    const std::string text62(62, 'x');
    const std::string text63(63, 'y');
    D_csmString inlineText(text62.c_str());
    // 62 bytes fit inline with no allocation; 63 bytes, in the block below, take exactly one.
    EXPECT_FALSE(inlineText.UsesHeap());
    EXPECT_EQ(inlineText.Length(), 62);
    EXPECT_EQ(GetMemAllocCount(), before);
    {
        D_csmString heapText(text63.c_str());
        EXPECT_TRUE(heapText.UsesHeap());
        EXPECT_EQ(GetMemAllocCount(), before + 1);
        EXPECT_EQ(std::string(heapText.TextPointer()), text63);
        // Made shorter, the text goes back inline and the block is freed.
        heapText = "short";
        EXPECT_FALSE(heapText.UsesHeap());
        EXPECT_EQ(GetMemAllocCount(), before);
        EXPECT_EQ(std::string(heapText.TextPointer()), "short");
    }
    // A default string and one made from an empty literal are both empty, and the hash of no bytes
    // is 0.
    D_csmString empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Hash(), 0);
    EXPECT_EQ(D_csmString("").Length(), 0);
    EXPECT_EQ(GetMemAllocCount(), before);
}

TEST(FrameworkString, HashWeighsTheLastByteMostAndCountsHighBytesNegative) {
    struct Case {
        std::string text;
        int32_t hash;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 3135},            // 98 x 31 + 97
        {"\x80", -128},          // a signed byte
        {"a\xFF", -1 * 31 + 97}, // 0xFF is -1
        {"\xFF", -2},            // a result of -1 becomes -2
        {"abcdefgh", 803773436}, // wraps in 32 bits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The hash runs from the last byte to the first, multiplying by 31 and adding each byte as
        // a signed value: for "a\xFF", 0 x 31 + (-1) = -1, then -1 x 31 + 97 = 66.
        EXPECT_EQ(CsmStringHash(c.text.c_str(), static_cast<int32_t>(c.text.size())), c.hash);
        // The member Hash must agree with the free function in every case.
        EXPECT_EQ(D_csmString(c.text.c_str()).Hash(), c.hash);
    }
}

TEST(FrameworkString, EqualityNeedsEqualLengthHashAndBytes) {
    const std::string longText(100, 'q');
    EXPECT_TRUE(D_csmString("abc") == D_csmString("abc"));
    // 100-byte texts are compared through their heap blocks rather than through inline storage.
    EXPECT_TRUE(D_csmString(longText.c_str()) == D_csmString(longText.c_str()));
    EXPECT_FALSE(D_csmString("abc") == D_csmString("abd"));
    // A text that differs in length is unequal, even when one text is a prefix of the other.
    EXPECT_FALSE(D_csmString("abc") == D_csmString("abcd"));
    // Comparison with a plain C string follows the same rules as comparison with another string.
    EXPECT_TRUE(D_csmString("abc") == "abc");
    EXPECT_FALSE(D_csmString("abc") == "ab");
    EXPECT_FALSE(D_csmString("abc") == "abx");
}

TEST(FrameworkString, CopiesAreDeepAndOutliveTheirSource) {
    const int before = GetMemAllocCount();
    const std::string longText(80, 'z');
    D_csmString copy;
    {
        D_csmString source(longText.c_str());
        // The source has a wide view when it is copied and destroyed; the final count shows that
        // the copy, the constructed copy and the source together leave no block behind.
        source.WideView();
        copy = source;
        D_csmString constructed(source);
        // The copy has its own buffer, not a pointer into the source's.
        EXPECT_NE(copy.TextPointer(), source.TextPointer());
        EXPECT_TRUE(constructed == source);
    }
    EXPECT_EQ(std::string(copy.TextPointer()), longText);
    EXPECT_EQ(copy.Hash(), CsmStringHash(longText.c_str(), 80));
    // Clear empties the string and gives up its block, which is what brings the count back to
    // before.
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(GetMemAllocCount(), before);
}

TEST(FrameworkString, ViewsAreMadeOnceAndDroppedWhenTheTextChanges) {
    const CharCodeFormat saved = CurrentCharCodeFormat;
    // The character format is global; it is set to UTF-8 for the conversions here and put back at
    // the end.
    SetCharCodeFormat(kCharCodeUtf8);
    const int before = GetMemAllocCount();
    {
        D_csmString text("a\xC3\xA9");
        EXPECT_EQ(std::u16string(text.WideView()), u"a\u00E9");
        // Asking twice returns the same pointer: the view is built once and then kept.
        EXPECT_EQ(text.WideView(), text.WideView());
        EXPECT_EQ(std::string(text.AnsiView()), "a\xC3\xA9");
        // Assigning new text drops the old view, so the next view reflects "xyz".
        text = "xyz";
        EXPECT_EQ(std::u16string(text.WideView()), u"xyz");
        // 127 UTF-16 units need a heap view, 126 do not.
        const std::string units127(127, 'w');
        text = units127.c_str();
        // withText is taken after the 127-byte text already holds its own block, so the one extra
        // block counted next is the view's.
        const int withText = GetMemAllocCount();
        EXPECT_EQ(std::u16string(text.WideView()), std::u16string(127, u'w'));
        EXPECT_EQ(GetMemAllocCount(), withText + 1);
        const std::string units126(126, 'v');
        text = units126.c_str();
        EXPECT_EQ(std::u16string(text.WideView()), std::u16string(126, u'v'));
        // The 126-byte text also takes a block of its own, so a count back at withText means the
        // 127-unit view was freed and the 126-unit view fits inline.
        EXPECT_EQ(GetMemAllocCount(), withText);
    }
    EXPECT_EQ(GetMemAllocCount(), before);
    SetCharCodeFormat(saved);
}

class FrameworkJson : public ::testing::Test {
protected:
    // Each test gets fresh shared values, deleted after it, because the tests below change the
    // error value's text.
    void SetUp() override { CreateJsonSharedValues(); }
    void TearDown() override { DeleteJsonSharedValues(); }
    // An empty string, passed as both arguments wherever TextPointer asks for two.
    const D_csmString none_;
};

TEST_F(FrameworkJson, SharedValuesAnswerTheirTests) {
    ASSERT_NE(JsonValueTrue, nullptr);
    ASSERT_NE(JsonValueFalse, nullptr);
    ASSERT_NE(JsonValueError, nullptr);
    ASSERT_NE(JsonValueNull, nullptr);
    ASSERT_NE(JsonValueKeyList, nullptr);
    EXPECT_STREQ(JsonValueTrue->TextPointer(none_, none_), "true");
    EXPECT_STREQ(JsonValueFalse->TextPointer(none_, none_), "false");
    EXPECT_STREQ(JsonValueError->TextPointer(none_, none_), "ERROR");
    EXPECT_STREQ(JsonValueNull->TextPointer(none_, none_), "D_JsonNullValue");
    EXPECT_TRUE(JsonValueTrue->BoolValue(false));
    EXPECT_FALSE(JsonValueFalse->BoolValue(true));
    EXPECT_TRUE(JsonValueTrue->EqualsBool(true));
    EXPECT_FALSE(JsonValueTrue->EqualsBool(false));
    EXPECT_TRUE(JsonValueNull->IsNullValue());
    EXPECT_TRUE(JsonValueError->IsErrorValue());
    // The error value counts as a string value as well as an error, and all four of the values
    // checked here are marked shared.
    EXPECT_TRUE(JsonValueError->IsStringValue());
    EXPECT_TRUE(JsonValueError->IsSharedValue());
    EXPECT_TRUE(JsonValueNull->IsSharedValue());
    EXPECT_TRUE(JsonValueTrue->IsSharedValue());
    EXPECT_FALSE(JsonValueTrue->IsStringValue());
    // KeyList on the shared true value returns the shared key list.
    EXPECT_EQ(JsonValueTrue->KeyList(), JsonValueKeyList);
}

TEST_F(FrameworkJson, StringValuesCompareTheirTextAndDefaultsPassThrough) {
    D_JsonString value("hello");
    EXPECT_TRUE(value.IsStringValue());
    EXPECT_FALSE(value.IsSharedValue());
    EXPECT_TRUE(value.EqualsText("hello"));
    EXPECT_FALSE(value.EqualsText("hell"));
    EXPECT_TRUE(value.EqualsString(D_csmString("hello")));
    EXPECT_FALSE(value.EqualsString(D_csmString("world")));
    EXPECT_EQ(std::u16string(value.TextPointerWide(none_, none_)), u"hello");
    // A string value is no number, array or map, so each of these calls returns the default passed
    // in.
    EXPECT_EQ(value.IntegerValue(7), 7);
    EXPECT_EQ(value.FloatValue(2.5f), 2.5f);
    EXPECT_EQ(value.ElementCount(), 0);
    int marker = 0;
    EXPECT_EQ(value.ArrayOrDefault(&marker), &marker);
    EXPECT_EQ(value.MapOrDefault(&marker), &marker);
    EXPECT_FALSE(value.EqualsNumberA(1));
    EXPECT_FALSE(value.IsArrayValue());
    EXPECT_FALSE(value.IsMapValue());
    EXPECT_FALSE(value.IsFloatValue());
    // A value that is not an error hands back the shared error value.
    EXPECT_EQ(value.SetErrorText("x"), JsonValueError);
}

TEST_F(FrameworkJson, ItemLookupsOnAnyValueGiveTheSharedErrorValue) {
    D_JsonString text("s");
    D_JsonValue *values[] = {JsonValueTrue, JsonValueFalse, JsonValueNull, JsonValueError, &text};
    for (D_JsonValue *value : values) {
        // The error text is reset on every pass because the index lookup below rewrites it.
        JsonValueError->SetErrorText("ERROR");
        EXPECT_EQ(value->ItemByText("key"), JsonValueError);
        EXPECT_EQ(value->ItemByString(D_csmString("key")), JsonValueError);
        // The key lookups leave the error text as it was.
        EXPECT_STREQ(JsonValueError->TextPointer(none_, none_), "ERROR");
        EXPECT_EQ(value->ItemByIndex(3), JsonValueError);
        // Only the index lookup rewrites the shared error's text, here to the type-mismatch
        // message.
        EXPECT_STREQ(JsonValueError->TextPointer(none_, none_), "D_JsonError:type mismatch");
    }
}

TEST(FrameworkJsonShared, DeletingTheSharedValuesFreesThemAndToleratesARepeat) {
    const int before = GetMemAllocCount();
    CreateJsonSharedValues();
    // A 70-byte key is past the inline limit, so the list now holds a heap block that deletion
    // must free.
    JsonValueKeyList->PushBack(D_csmString(std::string(70, 'k').c_str()));
    EXPECT_GT(GetMemAllocCount(), before);
    DeleteJsonSharedValues();
    EXPECT_EQ(JsonValueTrue, nullptr);
    EXPECT_EQ(JsonValueKeyList, nullptr);
    // The second delete finds the values already null and leaves the count unchanged.
    DeleteJsonSharedValues();
    EXPECT_EQ(GetMemAllocCount(), before);
}

TEST(FrameworkSingletons, DeleteFreesTheStoreAndTheSharedObject) {
    const int before = GetMemAllocCount();
    // Counts its destructions so the test can see that DeleteCubismSingletons destroyed the shared
    // object exactly once.
    struct Counted : D_CubismObject {
        explicit Counted(int *count) : count_(count) {}
        ~Counted() override { ++*count_; }
        int *count_;
    };
    int destroyed = 0;
    CubismRenderStateStore = CubismNew<D_CubismRenderStateStore>();
    ASSERT_NE(CubismRenderStateStore, nullptr);
    // One stored entry gives the store contents to free along with itself.
    CubismRenderStateStore->stored.PushBack(D_CubismRenderState_ReZov::Stored{});
    CubismSharedObject = CubismNew<Counted>(&destroyed);
    DeleteCubismSingletons();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(CubismRenderStateStore, nullptr);
    EXPECT_EQ(CubismSharedObject, nullptr);
    EXPECT_EQ(GetMemAllocCount(), before);
    // The second call finds both pointers null.
    DeleteCubismSingletons();
}

} // namespace
