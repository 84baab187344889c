// Shared set-up of the font tests: the font system started in software
// rendering (glyph caches in memory), and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rezov/base/char_code.h"
#include "rezov/font/font_handle.h"
#include "rezov/graphics/graphics_state.h"

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultCharCodes();
        GraphicsScreen.colourBits = 32;
        ASSERT_EQ(InitFontSystem(), 0);
    }
    void TearDown() override {
        TerminateFontSystem();
        GraphicsScreen.colourBits = 0;
        FontSystem.createSettings = FontCreateSettings{};
    }

    static FontHandle *Font(DxHandleValue handle) { return CheckFontHandle(handle); }

    // A platform font with thickness 4 (no synthesised bold).
    static DxHandleValue MakeFont(const char16_t *face, int size, FontType type, int edgeSize = 1, int italic = 0) {
        FontCreateSettings settings;
        GetFontCreateSettings(&settings);
        return CreateFontHandleEx(&settings, face, size, 4, static_cast<int>(type), 1, edgeSize, italic, -1, 0);
    }

    static GlyphCell *Cached(FontHandle *font, char16_t code) {
        return font->codeTable[code].cached ? font->codeTable[code].cell : nullptr;
    }
};
