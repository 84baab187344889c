/*
 * Checks the image record: creation derives bytes per pixel, pitch, PitchLog2, flags and the
 * colour format record from the colour type, palette and alpha switches, and a refused request
 * returns -1 with the record unchanged. Views share one reference-counted MemImgBase and point
 * into its pixels. Release drops one reference and clears Base.
 */
#include "rezov/soft/mem_image.h"

#include <gtest/gtest.h>

#include "rezov/soft/draw_state.h"
#include "soft_fixture.h"

namespace {

using soft_test::OwnedImage;

// Rows are padded to a multiple of 16 bytes: 100 type-0 pixels take 200 bytes and get pitch 208,
// and 1021 type-1 pixels take 4084 and get 4096. PitchLog2 is 12 for 4096 and 10 for 1024, but -1
// for a 16-byte pitch padded from an 8- or 5-byte row.
TEST(MemImgCreate, PitchAndBytesPerPixelFollowTheColourType) {
    struct Case {
        int colorType, palette, alpha, width;
        int bytesPerPixel, pitch, pitchLog2;
    };
    const Case cases[] = {
        {1, 0, 0, 100, 4, 400, -1},   {0, 0, 0, 100, 2, 208, -1},  {1, 0, 0, 1020, 4, 4080, -1},
        {1, 0, 0, 1021, 4, 4096, 12}, {1, 0, 0, 256, 4, 1024, 10}, {0, 0, 0, 4, 2, 16, -1},
        {1, 0, 0, 4, 4, 16, 4},       {0, 0, 1, 2, 4, 16, -1},     {0, 1, 1, 16, 1, 16, 4},
        {1, 1, 0, 5, 1, 16, -1},      {2, 1, 1, 16, 1, 16, 4},     {3, 0, 0, 8, 2, 16, 4},
        {1, 0, 0, 0, 4, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.colorType << " palette " << c.palette << " alpha " << c.alpha
                                          << " width " << c.width);
        // After the size come the colour type, palette switch and alpha switch.
        OwnedImage image(c.width, 3, c.colorType, c.palette, c.alpha);
        const MemImgBase *base = image->Base;
        EXPECT_EQ(base->Format->bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(base->Pitch, c.pitch);
        EXPECT_EQ(base->PitchLog2, c.pitchLog2);
        // A fresh image's Pixels start at the first byte of its base buffer, with no offset.
        EXPECT_EQ(image->Pixels, base->PixelBuffer);
        EXPECT_EQ(image->Width, c.width);
        EXPECT_EQ(image->Height, 3);
    }
}

// Asking for palette and alpha on type 0 keeps the palette and drops alpha, so the format is the
// record for (type 0, alpha 0, palette 1). WorkPalette lies 1024 bytes into the palette block.
// Type 2 clears both switches and gets no palette block.
TEST(MemImgCreate, FlagsAreSettledAndTheRecordFilled) {
    OwnedImage paletteAlpha(16, 2, 0, 1, 1);
    const MemImgBase *base = paletteAlpha->Base;
    EXPECT_EQ(base->UsePalette, 1);
    EXPECT_EQ(base->UseAlpha, 0);
    ASSERT_NE(base->PaletteBlock, nullptr);
    EXPECT_EQ(base->WorkPalette, base->PaletteBlock + 1024);
    EXPECT_EQ(base->Format, MemImg_GetColorFormat(0, 0, 1));

    OwnedImage mono(16, 2, 2, 1, 1);
    EXPECT_EQ(mono->Base->UsePalette, 0);
    EXPECT_EQ(mono->Base->UseAlpha, 0);
    EXPECT_EQ(mono->Base->PaletteBlock, nullptr);
    EXPECT_EQ(mono->Base->Format, MemImg_GetColorFormat(2, 0, 0));

    MEMIMG image = {};
    // The arguments are width, height, key switch, key, colour type, palette and alpha. A key
    // switch of 99 is stored as 1, and 0 means success.
    ASSERT_EQ(MemImg_Create(&image, 7, 5, 99, 0xABCDEF, 0, 0, 1), 0);
    EXPECT_EQ(image.InitTag, kMemImgInitTag);
    EXPECT_EQ(image.Base->RefCount, 1);
    EXPECT_EQ(image.Base->UseColorKey, 1);
    EXPECT_EQ(image.Base->ColorKey, 0xABCDEFu);
    EXPECT_EQ(image.Base->ColorType, 0);
    EXPECT_EQ(image.Base->UseAlpha, 1);
    // The 16-bit format with alpha keeps alpha in the third byte, above the 565 colour, so its
    // pixels take 4 bytes.
    EXPECT_EQ(image.Base->Format->alphaMask, 0x00FF0000u);
    EXPECT_EQ(image.Base->PremulBuffer, nullptr);
    EXPECT_EQ(image.PremulPixels, nullptr);
    EXPECT_EQ(MemImg_IsValid(&image), 1);
    MemImg_Release(&image);
}

// Create on a live record returns -1, and the byte compare shows nothing in the record changed.
TEST(MemImgCreate, RefusesBadRequestsWithoutChangingTheRecord) {
    OwnedImage live(4, 4, 1);
    const MEMIMG before = live.image;
    EXPECT_EQ(MemImg_Create(live.get(), 8, 8, 0, 0, 1, 0, 0), -1);
    EXPECT_EQ(std::memcmp(&before, live.get(), sizeof(MEMIMG)), 0);
    EXPECT_EQ(live->Base->Width, 4);

    // Only colour types 0 to 3 are accepted. A refused create leaves Base null and the record
    // invalid.
    for (int colorType : {4, -1, 100}) {
        MEMIMG image = {};
        EXPECT_EQ(MemImg_Create(&image, 4, 4, 0, 0, colorType, 0, 0), -1) << colorType;
        EXPECT_EQ(image.Base, nullptr);
        EXPECT_EQ(MemImg_IsValid(&image), 0);
    }
    MEMIMG image = {};
    EXPECT_EQ(MemImg_Create(&image, -1, 4, 0, 0, 1, 0, 0), -1);
    EXPECT_EQ(MemImg_Create(&image, 4, -1, 0, 0, 1, 0, 0), -1);
    // A row of 4 * 0x40000000 bytes cannot be addressed by the int32 pitch.
    EXPECT_EQ(MemImg_Create(&image, 0x40000000, 1, 0, 0, 1, 0, 0), -1);
    // The pitch of 0x40000 bytes fits here, but 65536 such rows make 2^34 bytes, and this request
    // is refused too.
    EXPECT_EQ(MemImg_Create(&image, 0x10000, 0x10000, 0, 0, 1, 0, 0), -1);
    EXPECT_EQ(MemImg_IsValid(&image), 0);
    EXPECT_EQ(image.Base, nullptr);
}

// Types 0 and 1 give one record for each pair of alpha and palette switches, eight in all. The
// single-channel types 2 and 3 add one each. Palette records use 1 byte per pixel but keep the
// masks of their colour type.
TEST(MemImgFormats, TheTenRecordsFollowTheirMasks) {
    struct Case {
        int colorType, alpha, palette;
        int bits, bytes;
        uint32_t red, green, blue, alphaMask;
    };
    const Case cases[] = {
        {0, 0, 0, 16, 2, 0xF800, 0x07E0, 0x1F, 0},
        {0, 0, 1, 8, 1, 0xF800, 0x07E0, 0x1F, 0},
        {0, 1, 0, 32, 4, 0xF800, 0x07E0, 0x1F, 0x00FF0000},
        {0, 1, 1, 8, 1, 0xF800, 0x07E0, 0x1F, 0x00FF0000},
        {1, 0, 0, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0},
        {1, 0, 1, 8, 1, 0xFF0000, 0xFF00, 0xFF, 0},
        {1, 1, 0, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {1, 1, 1, 8, 1, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.colorType << c.alpha << c.palette);
        const ColorFormat *format = MemImg_GetColorFormat(c.colorType, c.alpha, c.palette);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->bitsPerPixel, c.bits);
        EXPECT_EQ(format->bytesPerPixel, c.bytes);
        EXPECT_EQ(format->redMask, c.red);
        EXPECT_EQ(format->greenMask, c.green);
        EXPECT_EQ(format->blueMask, c.blue);
        EXPECT_EQ(format->alphaMask, c.alphaMask);
        EXPECT_EQ(format->greenShift, 5 + 3 * c.colorType);
        EXPECT_EQ(format->greenBits, c.colorType == 0 ? 6 : 8);
        // Non-zero flags other than 1 pick the same record.
        EXPECT_EQ(MemImg_GetColorFormat(c.colorType, c.alpha * 7, c.palette * 3), format);
    }
    // The unused top byte of a 32-bit pixel appears as spareMask, for type 1 without alpha and for
    // type 0 with alpha.
    EXPECT_EQ(MemImg_GetColorFormat(1, 0, 0)->spareMask, 0xFF000000u);
    EXPECT_EQ(MemImg_GetColorFormat(0, 1, 0)->spareMask, 0xFF000000u);

    // Type 2 ignores both switches, and its one byte serves as both red and alpha.
    const ColorFormat *mono8 = MemImg_GetColorFormat(2, 1, 1);
    ASSERT_NE(mono8, nullptr);
    EXPECT_EQ(mono8, MemImg_GetColorFormat(2, 0, 0));
    EXPECT_EQ(mono8->bytesPerPixel, 1);
    EXPECT_EQ(mono8->bitsPerPixel, 8);
    EXPECT_EQ(mono8->redMask, 0xFFu);
    EXPECT_EQ(mono8->alphaMask, 0xFFu);
    EXPECT_EQ(mono8->alphaBits, 8);
    EXPECT_EQ(mono8->spareMask, 0u);
    const ColorFormat *mono16 = MemImg_GetColorFormat(3, 0, 0);
    ASSERT_NE(mono16, nullptr);
    EXPECT_EQ(mono16->bytesPerPixel, 2);
    EXPECT_EQ(mono16->greenMask, 0xFFFFu);
    EXPECT_EQ(mono16->blueBits, 16);

    EXPECT_EQ(MemImg_GetColorFormat(4, 0, 0), nullptr);
    EXPECT_EQ(MemImg_GetColorFormat(-1, 0, 0), nullptr);
}

// A view is accepted only if its rectangle fits inside the 10 x 8 source. At (9, 7) a 1 x 1 view
// reaches the last pixel, but a 2-wide one ends at column 11.
TEST(MemImgView, AcceptsRectanglesInsideTheSourceOnly) {
    OwnedImage source(10, 8, 1);
    struct Case {
        int x, y, w, h;
        bool accepted;
    };
    const Case cases[] = {
        {0, 0, 10, 8, true}, {0, 0, 11, 8, false}, {-1, 0, 2, 2, false}, {0, -1, 2, 2, false},
        {9, 7, 1, 1, true},  {9, 7, 2, 1, false},  {2, 3, 4, 5, true},   {2, 3, 4, 6, false},
    };
    for (const Case &c : cases) {
        MEMIMG view = {};
        MemImg_MakeView(&view, source.get(), c.x, c.y, c.w, c.h);
        EXPECT_EQ(MemImg_IsValid(&view), c.accepted ? 1 : 0) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        MemImg_Release(&view);
    }
    // Each accepted view was released and no rejected one took a reference, so the count is back
    // to 1.
    EXPECT_EQ(source->Base->RefCount, 1);
}

TEST(MemImgView, SharesTheBaseAndPlacesItsPixels) {
    MEMIMG image = {};
    ASSERT_EQ(MemImg_Create(&image, 16, 16, 0, 0, 0, 0, 0), 0);
    MEMIMG view = {};
    MEMIMG inner = {};
    MemImg_MakeView(&view, &image, 3, 2, 10, 10);
    MemImg_MakeView(&inner, &view, 1, 1, 4, 4);
    EXPECT_EQ(image.Base->RefCount, 3);
    EXPECT_EQ(view.Base, image.Base);
    EXPECT_EQ(view.Width, 10);
    EXPECT_EQ(view.Height, 10);
    // Type 0 uses 2 bytes per pixel, and 16 pixels give pitch 32, so (3, 2) lies 2 * 32 + 3 * 2
    // bytes in. The inner view's (1, 1) is the image's (4, 3).
    EXPECT_EQ(view.Pixels, image.Pixels + 2 * 32 + 3 * 2);
    EXPECT_EQ(inner.Pixels, image.Pixels + 3 * 32 + 4 * 2);
    EXPECT_EQ(view.PremulPixels, nullptr);

    // The views keep the pixels alive after the image is released.
    MemImg_Release(&image);
    // Release clears Base, which makes the record invalid, but leaves Width as it was.
    EXPECT_EQ(MemImg_IsValid(&image), 0);
    EXPECT_EQ(image.Base, nullptr);
    EXPECT_EQ(image.Width, 16);
    ASSERT_EQ(MemImg_IsValid(&inner), 1);
    EXPECT_EQ(inner.Base->RefCount, 2);
    // Inner (3, 3) and view (4, 4) are the same image pixel (7, 6).
    soft_test::Set(&inner, 3, 3, 0x1234);
    EXPECT_EQ(soft_test::Get(&view, 4, 4), 0x1234u);
    MemImg_Release(&view);
    EXPECT_EQ(inner.Base->RefCount, 1);
    MemImg_Release(&inner);
    // A second release of the same record is accepted, and Base stays null.
    MemImg_Release(&inner);
    EXPECT_EQ(inner.Base, nullptr);
}

TEST(MemImgCreate, DefaultTypeReleasesALiveImageFirst) {
    // With -1, MemImg_CreateWithDefaultType takes the colour type set here; the later explicit 1
    // overrides it.
    MemImg_SetDefaultColorType(0);
    MEMIMG image = {};
    ASSERT_EQ(MemImg_CreateWithDefaultType(&image, 4, 4, -1), 0);
    EXPECT_EQ(image.Base->ColorType, 0);
    EXPECT_EQ(image.Base->Format->bytesPerPixel, 2);

    MEMIMG view = {};
    MemImg_MakeView(&view, &image, 0, 0, 2, 2);
    MemImgBase *oldBase = image.Base;
    ASSERT_EQ(oldBase->RefCount, 2);
    // Unlike MemImg_Create, this call accepts a live record and drops its reference to the old
    // base, which the view keeps alive. The new image gets the key switch on with key 0.
    ASSERT_EQ(MemImg_CreateWithDefaultType(&image, 6, 6, 1), 0);
    EXPECT_NE(image.Base, oldBase);
    EXPECT_EQ(image.Base->ColorType, 1);
    EXPECT_EQ(image.Base->UseColorKey, 1);
    EXPECT_EQ(image.Base->ColorKey, 0u);
    // The old image's reference was dropped, not lost.
    EXPECT_EQ(view.Base->RefCount, 1);
    MemImg_Release(&view);
    MemImg_Release(&image);
}

TEST(MemImgRelease, UntaggedRecordsAreLeftAlone) {
    // A zero record has no init tag, so it is invalid and release writes nothing into it.
    MEMIMG zeroed = {};
    EXPECT_EQ(MemImg_IsValid(&zeroed), 0);
    MemImg_Release(&zeroed);
    EXPECT_EQ(zeroed.InitTag, 0u);
}

} // namespace
