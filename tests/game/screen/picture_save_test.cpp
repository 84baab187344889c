// The picture record, its save form and the picture list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/data/save_cursor.h"
#include "game/screen/picture_image_cache.h"
#include "game/screen/picture_list.h"
#include "game/text/text_code_expansion.h"
#include "support/error_box_recorder.h"
#include "support/save_damage.h"
#include "support/save_field_tables.h"

namespace {

// Little-endian bytes written by hand, in the order of the save form.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes &U8(int value) {
        data.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    // Keeps only the low 16 bits, low byte first: 258 is written as 02 01.
    Bytes &I16(int value) {
        U8(value & 0xFF);
        return U8((value >> 8) & 0xFF);
    }
    // Negative values wrap through uint32, so -4 is written as FC FF FF FF, the two's complement
    // the reader sees.
    Bytes &I32(int64_t value) {
        const uint32_t u = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            U8(static_cast<int>((u >> shift) & 0xFF));
        }
        return *this;
    }
    Bytes &I32s(std::initializer_list<int64_t> values) {
        for (const int64_t v : values) {
            I32(v);
        }
        return *this;
    }
    // The 16-bit length counts the trailing NUL: "a.png" is written as 06 00, its five letters and
    // a 0, eight bytes in all.
    Bytes &Str(const std::string &text) {
        I16(static_cast<int>(text.size()) + 1);
        data.insert(data.end(), text.begin(), text.end());
        return U8(0);
    }
};

// The header, name and the always-present values of a picture.
Bytes &Head(Bytes &b, int32_t id, const std::string &name, uint8_t erased = 0) {
    // The byte after the 16-bit field is isText, as the version-104 test writes it there.
    // ExpectThrough114 matches the 18 values back, for instance 12 and -4 as x and y, 200 as
    // opacity and 60 as colourBStart.
    b.I32(id).U8(0).U8(erased).I16(1).U8(0).U8(0).Str(name);
    b.I32s({12, -4, 1, 1, 2, 200, 3, 5, 10, 150, 50, 900, 10, 20, 30, 40, 50, 60});
    return b;
}

// Blocks by version: 105 tint/shift/point, 107 follow, 114 corners.
Bytes &Through114(Bytes &b) {
    // Of these 18 values, ExpectThrough114 reads the first as tint, the fourth as tintFrames and
    // the last two as pointPercent and pointPercentStart. With the three bytes and eight corners,
    // the block is 72 + 3 + 32 = 107 bytes.
    b.I32s({0x112233, 0x445566, 7, 8, 1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 90, 80});
    b.U8(1);                          // followsMap
    b.U8(1).U8(1);                    // windowEdgeOption, cornerMode
    b.I32s({1, 2, 3, 4, 5, 6, 7, 8}); // cornerX, cornerY
    return b;
}

SaveCursor CursorOver(const Bytes &b, int32_t version) {
    // The version tells the reader which blocks to expect; it is not part of the bytes.
    SaveCursor cursor;
    cursor.buffer = b.data;
    cursor.version = version;
    return cursor;
}

void ExpectThrough114(const Game_Picture &p) {
    EXPECT_EQ(p.anchor, 1);
    EXPECT_EQ(p.fileName, "a.png");
    EXPECT_EQ(p.x, 12.0);
    EXPECT_EQ(p.y, -4.0);
    EXPECT_EQ(p.pattern, 2);
    EXPECT_EQ(p.opacity, 200);
    EXPECT_EQ(p.blendMode, 3);
    EXPECT_EQ(p.framesLeft, 5);
    EXPECT_EQ(p.frames, 10);
    EXPECT_EQ(p.zoomX, 150.0);
    EXPECT_EQ(p.zoomY, 50.0);
    EXPECT_EQ(p.angle, 900);
    EXPECT_EQ(p.colourBStart, 60);
    EXPECT_EQ(p.tint, 0x112233);
    EXPECT_EQ(p.tintFrames, 8);
    EXPECT_EQ(p.shiftY, 2);
    EXPECT_EQ(p.shiftXStart, 3);
    EXPECT_EQ(p.pointPercent, 90);
    EXPECT_EQ(p.pointPercentStart, 80);
    EXPECT_EQ(p.followsMap, 1);
    EXPECT_EQ(p.cornerMode, 1);
    EXPECT_EQ(p.cornerX[3], 4.0);
    EXPECT_EQ(p.cornerY[0], 5.0);
}

TEST(PictureSave, Version114HoldsNoLaterBlocksAndTheNextPictureFollowsTheCorners) {
    Bytes b;
    // The list form starts with a 16-bit picture count, here 2.
    b.I16(2);
    Through114(Head(b, 7, "a.png"));
    Through114(Head(b, 9, "a.png"));
    SaveCursor cursor = CursorOver(b, 114);
    Game_PictureList list;
    ASSERT_TRUE(list.ReadSave(cursor, false));
    EXPECT_FALSE(cursor.overflow);
    // Ending exactly at the last byte shows that version 114 reads no block past the corners, so
    // the second picture begins right after the first one's corners.
    EXPECT_EQ(cursor.position, b.data.size());
    ASSERT_EQ(list.pictures.size(), 2u);
    EXPECT_EQ(list.pictures[0].id, 7);
    EXPECT_EQ(list.pictures[1].id, 9);
    for (const Game_Picture &p : list.pictures) {
        ExpectThrough114(p);
        // Fields from blocks newer than 114 come back as these fixed values.
        EXPECT_EQ(p.blinkPeriod, 0);
        EXPECT_EQ(p.pulsePeriod, 0);
        EXPECT_EQ(p.showLocation, (std::array<int32_t, 4>{-1, -1, -1, -1}));
        EXPECT_EQ(p.figure, -1);
        EXPECT_EQ(p.extraZoomX, 100);
        EXPECT_EQ(p.moviePosition, -1);
        EXPECT_EQ(p.movieRestorePending, 0);
        EXPECT_EQ(p.previousAnchor, 1);
    }
}

TEST(PictureSave, Versions115And116PutTheLocationsAfterBlinkAndPulse) {
    for (const int32_t version : {115, 116}) {
        SCOPED_TRACE(version);
        Bytes b;
        Through114(Head(b, 3, "a.png"));
        // blinkColour is the first of the four values and blinkMode the last.
        b.I32s({0x00FF00, 30, 4, 1}); // blink
        if (version == 116) {
            // Version 116 adds the five pulse values, of which pulsePause is the last; at 115 it
            // stays 0.
            b.I32s({5, 6, 7, 8, 9}); // pulse
        }
        // Three values each fill slots 1 to 3 of showLocation and of moveLocation; slot 0 is not
        // saved and reads -1.
        b.I32s({21, 22, 23, 31, 32, 33}); // locations
        SaveCursor cursor = CursorOver(b, version);
        Game_Picture p;
        ASSERT_TRUE(p.ReadSave(cursor, false));
        EXPECT_EQ(cursor.position, b.data.size());
        ExpectThrough114(p);
        EXPECT_EQ(p.blinkColour, 0x00FF00);
        EXPECT_EQ(p.blinkMode, 1);
        EXPECT_EQ(p.pulsePause, version == 116 ? 9 : 0);
        EXPECT_EQ(p.animStep, 0);
        EXPECT_EQ(p.showLocation, (std::array<int32_t, 4>{-1, 21, 22, 23}));
        EXPECT_EQ(p.moveLocation, (std::array<int32_t, 4>{-1, 31, 32, 33}));
    }
}

// A picture in the current form with every block, written by hand.
Bytes CurrentForm(int32_t filterCount = 1) {
    Bytes b;
    Through114(Head(b, 4, "a.png"));
    b.I32s({1, 2, 3, 4});                 // blink
    b.I32s({5, 6, 7, 8, 9});              // pulse
    b.I32s({1, 3, 0, 1, 2, 2});           // animation
    b.I32s({21, 22, 23, 31, 32, 33});     // locations
    b.I32s({4, 123456, 0});               // figure
    b.I32s({1, 2, 3, 4, 5, 6});           // pivot shift
    b.I32s({110, 120, 130, 140, 15, 16}); // extra zoom
    b.I32s({450, 0, 10, 5});              // angle offset
    b.I32(1);                             // nearest sampling
    b.I32s({-50, 0, 20, 10});             // opacity offset
    b.I32s({1500, 0, 1, 80, 150});        // movie
    // Each filter entry is a value count followed by that many values, so an entry with five
    // values takes 24 bytes.
    b.I32(filterCount);
    for (int32_t i = 0; i < filterCount; ++i) {
        b.I32(5).I32s({2, 10, 0, 0, 30}); // blur 10
    }
    b.I32s({1, 0, 1, 10, 20, 0, 30}); // mask, screenshot, cut
    b.I32(-7);                        // draw-order key
    return b;
}

TEST(PictureSave, CurrentVersionReadsEveryBlock) {
    // Reading sets these global flags, so they are cleared first, and cleared again at the end so
    // other tests do not see them.
    PictureDrawOrder.keyOrder = false;
    PictureDrawOrder.listChanged = false;
    const Bytes b = CurrentForm();
    SaveCursor cursor = CursorOver(b, 144);
    Game_Picture p;
    // Preset cell sizes let the test see how the cut limits them.
    p.cellWidth = 50;
    p.cellHeight = 25;
    ASSERT_TRUE(p.ReadSave(cursor, false));
    EXPECT_EQ(cursor.position, b.data.size());
    ExpectThrough114(p);
    EXPECT_EQ(p.animLast, 3);
    EXPECT_EQ(p.figure, 4);
    EXPECT_EQ(p.figureParam, 123456);
    EXPECT_EQ(p.extraZoomFramesLeft, 16);
    EXPECT_EQ(p.angleOffset, 450);
    EXPECT_EQ(p.nearestSampling, 1);
    EXPECT_EQ(p.opacityOffset, -50);
    EXPECT_EQ(p.moviePosition, 1500);
    EXPECT_EQ(p.movieSpeed, 150);
    EXPECT_EQ(p.movieRestorePending, 1);
    ASSERT_EQ(p.filterOps.size(), 1u);
    EXPECT_EQ(p.filterOps[0], (std::vector<int32_t>{2, 10, 0, 0, 30}));
    EXPECT_EQ(p.useMask, 1);
    EXPECT_EQ(p.cutWidth, 20);
    // The cut narrows the cell: the smaller of the cut and the cell.
    EXPECT_EQ(p.cellWidth, 20);
    EXPECT_EQ(p.previousCellWidth, 20);
    // The 30 written last in the cut block is above the cell height of 25, so the cell keeps 25,
    // while the width becomes min(20, 50) = 20.
    EXPECT_EQ(p.cellHeight, 25);
    EXPECT_EQ(p.drawOrderKey, -7);
    // Reading the key of -7 turned on key ordering and marked the list as changed.
    EXPECT_TRUE(PictureDrawOrder.keyOrder);
    EXPECT_TRUE(PictureDrawOrder.listChanged);
    PictureDrawOrder.keyOrder = false;
    PictureDrawOrder.listChanged = false;
}

TEST(PictureSave, WrittenPictureReadsBackWithPositionsTruncated) {
    Game_Picture p;
    p.id = 12;
    p.fileName = "pic/b.png";
    p.x = 10.75;
    p.y = -3.5;
    p.zoomX = 99.9;
    p.cornerX = {1.5, -2.5, 3.0, 4.9};
    p.pattern = 3;
    p.tint = 0x010203;
    p.animMode = -2;
    p.showLocation = {5, 6, 7, 8};
    p.filterOps = {{0, 400, 10, 20}, {3}};
    p.cutEnabled = 0;
    p.drawOrderKey = 9;
    p.movieVolume = 55;
    SaveCursor out;
    ASSERT_TRUE(p.WriteSave(out));

    SaveCursor measure;
    // A measuring cursor writes no bytes but advances its position as a real write would, so a
    // caller can size the buffer before writing.
    measure.measureOnly = true;
    p.WriteSave(measure);
    EXPECT_EQ(measure.position, out.buffer.size());
    EXPECT_TRUE(measure.buffer.empty());

    SaveCursor in = CursorOver(Bytes{out.buffer}, kSaveFormatVersion);
    Game_Picture back;
    ASSERT_TRUE(back.ReadSave(in, false));
    EXPECT_EQ(in.position, out.buffer.size());
    // Positions come back truncated toward zero: 10.75 to 10, -3.5 to -3, 99.9 to 99 and -2.5 to
    // -2.
    EXPECT_EQ(back.x, 10.0);
    EXPECT_EQ(back.y, -3.0);
    EXPECT_EQ(back.zoomX, 99.0);
    EXPECT_EQ(back.cornerX, (std::array<double, 4>{1.0, -2.0, 3.0, 4.0}));
    EXPECT_EQ(back.id, 12);
    EXPECT_EQ(back.fileName, "pic/b.png");
    EXPECT_EQ(back.pattern, 3);
    EXPECT_EQ(back.tint, 0x010203);
    EXPECT_EQ(back.animMode, -2);
    // Slot 0 of showLocation is not saved, so its 5 reads back as -1.
    EXPECT_EQ(back.showLocation, (std::array<int32_t, 4>{-1, 6, 7, 8}));
    EXPECT_EQ(back.filterOps, p.filterOps);
    EXPECT_EQ(back.drawOrderKey, 9);
    EXPECT_EQ(back.movieVolume, 55);
    // Written again, the bytes are the same.
    SaveCursor again;
    back.WriteSave(again);
    EXPECT_EQ(again.buffer, out.buffer);
}

TEST(PictureSave, EveryFieldOfTheRecordSurvivesItsSaveForm) {
    const SaveFieldTable<Game_Picture> table = PictureSaveFields();
    Game_Picture picture;
    int32_t seed = 1000;
    // FillAll gives each listed field a value counted up from the seed, and the check below proves
    // none was left at its default. A field dropped from the save form would then show up in
    // Differences.
    table.FillAll(picture, seed);
    EXPECT_TRUE(table.Unchanged(picture, Game_Picture{}).empty());
    SaveCursor out;
    ASSERT_TRUE(picture.WriteSave(out));

    // Reading can change the global draw-order flags, so they are restored right after.
    const PictureDrawOrderData savedOrder = PictureDrawOrder;
    SaveCursor in = CursorOver(Bytes{out.buffer}, kSaveFormatVersion);
    Game_Picture back;
    ASSERT_TRUE(back.ReadSave(in, false));
    PictureDrawOrder = savedOrder;
    EXPECT_EQ(in.position, out.buffer.size());
    EXPECT_EQ(table.Differences(picture, back), std::vector<std::string>{});
}

TEST(PictureSave, StringPictureSavesItsSourceText) {
    Game_Picture p;
    p.id = 1;
    p.isText = 1;
    p.text.sourceText = "hello";
    SaveCursor out;
    p.WriteSave(out);
    SaveCursor in = CursorOver(Bytes{out.buffer}, kSaveFormatVersion);
    Game_Picture back;
    ASSERT_TRUE(back.ReadSave(in, false));
    EXPECT_EQ(back.text.sourceText, "hello");
    // A text picture comes back with an empty file name and still not erased, unlike the
    // empty-name file picture in the next test.
    EXPECT_TRUE(back.fileName.empty());
    EXPECT_EQ(back.erased, 0); // a string picture needs no file name
}

TEST(PictureSave, TextFromBeforeVersion125IsUpgradedButFileNamesAreNot) {
    InstallTextCodeHooks();
    const std::string legacy = std::string("a\x01\x01") + "b";
    for (const uint8_t isText : {1, 0}) {
        Bytes b;
        // Version 104 ends after the 18 common values, with the fifth byte as isText; the same
        // name bytes are read once as text and once as a file name.
        b.I32(1).U8(0).U8(0).I16(0).U8(isText).U8(0).Str(legacy);
        b.I32s({0, 0, 1, 1, 1, 255, 0, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0});
        SaveCursor cursor = CursorOver(b, 104);
        Game_Picture p;
        ASSERT_TRUE(p.ReadSave(cursor, false));
        EXPECT_EQ(cursor.position, b.data.size());
        // Only text pictures have their pre-125 text rewritten; a file name keeps its bytes
        // exactly.
        if (isText) {
            EXPECT_EQ(p.text.sourceText, std::string("a\x01\x02\x01") + "b");
        } else {
            EXPECT_EQ(p.fileName, legacy);
        }
    }
}

TEST(PictureSave, PicturesWithoutFileOrFromAScreenshotComeBackErased) {
    struct Case {
        std::string name;
        int32_t screenshotKind;
        bool erased;
    };
    // An empty name, or any screenshot kind tried here other than -1, comes back erased, and every
    // case, kept or not, comes back hidden.
    for (const Case &c :
         {Case{"", 0, true}, Case{"<SCREENSHOT>", 2, true}, Case{"x.png", 1, true}, Case{"x.png", -1, false}}) {
        SCOPED_TRACE(c.name);
        Game_Picture p;
        p.id = 2;
        p.fileName = c.name;
        p.screenshotKind = c.screenshotKind;
        SaveCursor out;
        p.WriteSave(out);
        SaveCursor in = CursorOver(Bytes{out.buffer}, kSaveFormatVersion);
        Game_Picture back;
        ASSERT_TRUE(back.ReadSave(in, false));
        EXPECT_EQ(back.erased != 0, c.erased);
        EXPECT_EQ(back.hidden, 1);
    }
}

TEST(PictureSave, DamagedDataIsRefusedWithTheOverflowFlag) {
    const Bytes whole = CurrentForm(2);
    // Counting back from the end: the 4-byte key, 28 bytes of mask, screenshot and cut, two
    // filters of 24 bytes and the 4-byte filter count, so 4 + 28 + 48 + 4 = 84 bytes before the
    // end.
    const size_t filterStart = whole.data.size() - 4 - 28 - 2 * 24 - 4;
    struct Case {
        const char *what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // Cut inside the filter lists.
    cases.push_back({"cut in the filters", Bytes{{whole.data.begin(), whole.data.begin() + filterStart + 10}}});
    cases.push_back({"cut before the key", Bytes{{whole.data.begin(), whole.data.end() - 2}}});
    Bytes badLength;
    // A string length of 0 cannot even hold the terminating NUL that every written string carries.
    badLength.I32(1).U8(0).U8(0).I16(0).U8(0).U8(0).I16(0);
    badLength.I32s({1, 2, 3, 4, 5});
    cases.push_back({"string length 0", badLength});
    Bytes badCount{{whole.data.begin(), whole.data.begin() + filterStart}};
    // A negative filter count, followed by bytes that could otherwise be read.
    badCount.I32(-1).I32s({0, 0, 0, 0, 0, 0, 0, 0});
    cases.push_back({"filter count -1", badCount});
    Bytes hugeCount{{whole.data.begin(), whole.data.begin() + filterStart}};
    // One filter claims 0x7FFFFFFF values with only 16 bytes behind it.
    hugeCount.I32(1).I32(0x7FFFFFFF).I32s({0, 0, 0, 0});
    cases.push_back({"value count beyond the data", hugeCount});
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        SaveCursor cursor = CursorOver(c.bytes, 144);
        Game_Picture p;
        EXPECT_FALSE(p.ReadSave(cursor, false));
        // Every case must both return false and raise the flag, and must never leave the position
        // past the data.
        EXPECT_TRUE(cursor.overflow);
        EXPECT_LE(cursor.position, c.bytes.data.size());
    }
}

TEST(PictureList, ReadDropsErasedPicturesAndShortDataReturnsFalse) {
    Game_PictureList list;
    for (int32_t id : {1, 2, 3}) {
        Game_Picture &p = list.pictures.emplace_back();
        p.id = id;
        p.fileName = "f.png";
        // Id 2 is written as erased and is dropped on reading, so the count read back is 2.
        p.erased = id == 2;
    }
    SaveCursor out;
    ASSERT_TRUE(list.WriteSave(out));
    SaveCursor in = CursorOver(Bytes{out.buffer}, kSaveFormatVersion);
    Game_PictureList back;
    ASSERT_TRUE(back.ReadSave(in, false));
    ASSERT_EQ(back.pictures.size(), 2u);
    EXPECT_EQ(back.pictures[0].id, 1);
    EXPECT_EQ(back.pictures[1].id, 3);
    EXPECT_EQ(back.count, 2);

    // Cut inside the third picture: false, and the flag tells the loader.
    SaveCursor cut = CursorOver(Bytes{{out.buffer.begin(), out.buffer.end() - 20}}, kSaveFormatVersion);
    Game_PictureList partial;
    EXPECT_FALSE(partial.ReadSave(cut, false));
    EXPECT_TRUE(cut.overflow);
    // Pictures read before the cut stay in the list: id 1, with the erased id 2 skipped.
    ASSERT_EQ(partial.pictures.size(), 1u);
    EXPECT_EQ(partial.pictures[0].id, 1);

    // A count larger than the data could hold makes no pictures.
    Bytes huge;
    // A count of 30000 with only four bytes behind it is refused before any picture is made.
    huge.I16(30000).I32(0);
    SaveCursor hugeCursor = CursorOver(huge, kSaveFormatVersion);
    Game_PictureList none;
    EXPECT_FALSE(none.ReadSave(hugeCursor, false));
    EXPECT_TRUE(hugeCursor.overflow);
    EXPECT_TRUE(none.pictures.empty());

    // One byte is too short for the count, and -1 is a negative count; either way the list keeps
    // what it held.
    for (const Bytes &b : {Bytes{}.U8(1), Bytes{}.I16(-1)}) {
        SaveCursor c = CursorOver(b, kSaveFormatVersion);
        Game_PictureList unchanged;
        unchanged.pictures.emplace_back().id = 5;
        EXPECT_FALSE(unchanged.ReadSave(c, false));
        EXPECT_EQ(unchanged.pictures.size(), 1u);
    }
}

// Passing over a saved list (as a save is checked without loading it) must
// end where reading ends, fail where reading fails and tell the image cache
// what reading tells it: every version form, truncation and damaged byte.
TEST(PictureList, PassingAListOverChecksItAsReadingDoes) {
    Game_PictureList list;
    Game_Picture &file = list.pictures.emplace_back();
    file.id = 1;
    file.fileName = "a.png";
    file.filterOps = {{5, 2, 10, 0, 0, 30}, {1}};
    Game_Picture &text = list.pictures.emplace_back();
    text.id = 2;
    text.isText = 1;
    text.text.sourceText = "words";
    Game_Picture &shot = list.pictures.emplace_back();
    shot.id = 3;
    shot.fileName = "shot.png";
    shot.screenshotKind = 1;
    SaveCursor written;
    ASSERT_TRUE(list.WriteSave(written));

    const bool keyOrder = PictureDrawOrder.keyOrder;
    const bool listChanged = PictureDrawOrder.listChanged;
    // Reading and passing each start from an empty record of released images and last users, so
    // each side's effect on the image cache is compared on its own.
    const auto expectSame = [&](const SaveCursor &bytes, const std::string &what) {
        SaveCursor reading = bytes;
        SaveCursor passing = bytes;
        PictureImageCache.released.clear();
        PictureImageCache.lastUsers.clear();
        Game_PictureList read;
        const bool readOk = read.ReadSave(reading, false);
        const auto releasedByReading = PictureImageCache.released;
        const auto usersByReading = PictureImageCache.lastUsers;
        PictureImageCache.released.clear();
        PictureImageCache.lastUsers.clear();
        const bool passOk = Game_PictureList::SkipSave(passing);
        EXPECT_EQ(passOk, readOk) << what;
        EXPECT_EQ(passing.overflow, reading.overflow) << what;
        EXPECT_EQ(passing.position, reading.position) << what;
        EXPECT_EQ(PictureImageCache.released, releasedByReading) << what;
        EXPECT_EQ(PictureImageCache.lastUsers, usersByReading) << what;
        return passOk;
    };
    // Thirteen version forms, from 144 down to 104, read the same bytes with different sets of
    // blocks.
    for (const int32_t version : {144, 143, 137, 135, 129, 118, 117, 116, 115, 114, 107, 105, 104}) {
        SaveCursor full = written;
        full.position = 0;
        full.version = version;
        const std::string form = "version " + std::to_string(version);
        const bool whole = expectSame(full, form);
        if (version == kSaveFormatVersion) {
            EXPECT_TRUE(whole);
            EXPECT_EQ(PictureImageCache.lastUsers.count("shot.png"), 1u) << "the screenshot picture is let go";
        }
        // Runs the same comparison over further forms made from these bytes, with 0x7F, 0x80 and
        // 0xFF as the damaging byte values.
        ForEachCutAndDamagedForm(full, form, {0x7F, 0x80, 0xFF}, expectSame, expectSame);
    }
    PictureImageCache.released.clear();
    PictureImageCache.lastUsers.clear();
    // Reading turns on the global draw-order flags, so their values from before the test are put
    // back.
    PictureDrawOrder.keyOrder = keyOrder;
    PictureDrawOrder.listChanged = listChanged;
}

TEST(PictureList, MoreThanTheCountCanHoldIsCutWithABox) {
    ErrorBoxRecorder boxes;
    Game_PictureList list;
    // One more picture than kMaximumSavedPictures.
    list.pictures.resize(kMaximumSavedPictures + 1);
    SaveCursor out;
    out.measureOnly = true;
    ASSERT_TRUE(list.WriteSave(out));
    EXPECT_TRUE(boxes.ErrorBoxes().empty()); // the measuring pass stays quiet
    SaveCursor real;
    ASSERT_TRUE(list.WriteSave(real));
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    // The count field holds 32767, and the real write is as long as the measured one, so the cut
    // applies in both passes.
    EXPECT_EQ(real.buffer[0] | real.buffer[1] << 8, 32767);
    EXPECT_EQ(real.buffer.size(), out.position);
}

TEST(PictureRecord, ResetKeepsWhatItDoesNotOwnAndDefaultsTheRest) {
    Game_Picture p;
    EXPECT_EQ(p.id, -1);
    EXPECT_EQ(p.hidden, 1);
    EXPECT_EQ(p.pattern, 1);
    EXPECT_EQ(p.tint, 0x646464);
    // Defaults: id -1, hidden, pattern 1, tint 0x646464 and drawn bounds starting at -100.
    EXPECT_EQ(p.drawnBounds[0], -100.0);
    p.id = 5;
    p.graph = 40;
    p.filterGraph = 41;
    p.opacity = 255;
    p.cellGraphs = {1, 2};
    p.fileName = "x.png";
    p.cornerXStart[1] = 3.0;
    p.movieVolume = 70;
    p.movieSpeed = 90;
    p.filterOps = {{3}};
    p.delayQueue.push_back({{1, 2}, {"a"}});
    // Reset sets graph to 0, filterGraph to -1 and opacity to 0, and empties the delay queue. It
    // keeps the file name, cell graphs, corner starts, movie volume and speed, and the filters.
    p.Reset();
    EXPECT_EQ(p.id, -1);
    EXPECT_EQ(p.graph, 0);
    EXPECT_EQ(p.filterGraph, -1);
    EXPECT_EQ(p.opacity, 0);
    EXPECT_TRUE(p.delayQueue.empty());
    EXPECT_EQ(p.cellGraphs, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(p.fileName, "x.png");
    EXPECT_EQ(p.cornerXStart[1], 3.0);
    EXPECT_EQ(p.movieVolume, 70);
    EXPECT_EQ(p.movieSpeed, 90);
    EXPECT_EQ(p.filterOps.size(), 1u);
}

Game_PictureList ListOf(const std::vector<int32_t> &ids) {
    Game_PictureList list;
    for (const int32_t id : ids) {
        list.pictures.emplace_back().id = id;
    }
    // LowerBound searches through the samples built here, so ids pushed in directly need this
    // rebuild before any lookup.
    list.RebuildIndex();
    return list;
}

TEST(PictureList, LowerBoundFindsTheFirstIdNotBelowTheKey) {
    const Game_PictureList empty;
    EXPECT_EQ(empty.LowerBound(42), 0u);
    const Game_PictureList three = ListOf({5, 10, 15});
    // An absent key gives the index of the next larger id, and a key above every id gives the
    // size, 3; the out parameter receives the same index.
    for (const auto &[key, expected] :
         std::vector<std::pair<int32_t, size_t>>{{10, 1}, {11, 2}, {100, 3}, {-5, 0}, {5, 0}}) {
        size_t out = 99;
        EXPECT_EQ(three.LowerBound(key, &out), expected) << key;
        EXPECT_EQ(out, expected);
    }
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 64; ++i) {
        ids.push_back(i * 3 + 1);
    }
    const Game_PictureList many = ListOf(ids);
    // Samples take every second id from index 2, so samples[k] is ids[2k + 2]; samples[30] is
    // ids[62] = 62 * 3 + 1 = 187.
    EXPECT_EQ(many.samples[0], ids[2]);
    EXPECT_EQ(many.samples[30], ids[62]);
    // Keys from -1 to 199 cover values below the first id (1), above the last (190) and between
    // ids.
    for (int32_t key = -1; key < 200; ++key) {
        EXPECT_EQ(many.LowerBound(key),
                  static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), key) - ids.begin()))
            << key;
    }
}

TEST(PictureList, StaleSamplesAfterRemovalNeverReachPastTheEnd) {
    Game_PictureList list = ListOf({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34});
    // The samples still describe 34 ids, yet the lookup must stay within the 3 left.
    list.pictures.resize(3); // removed without a rebuild
    EXPECT_EQ(list.LowerBound(1000), 3u);
}

TEST(PictureList, ClearEmptiesTheIndex) {
    Game_PictureList list = ListOf({3, 4});
    list.Clear(false);
    EXPECT_TRUE(list.pictures.empty());
    EXPECT_EQ(list.count, 0);
    // Clearing also zeroes the samples.
    EXPECT_EQ(list.samples[0], 0);
}

TEST(PictureList, CopyKeepsTextQueueAndFilters) {
    Game_PictureList list = ListOf({2});
    Game_Picture &p = list.pictures[0];
    p.text.sourceText = "words";
    p.text.lineWidths = {4, 5};
    p.delayQueue.push_back({{3, 2, 1}, {"name", "watch"}});
    p.filterOps = {{2, 10}};
    // The copy is a value copy: nested text, queue, filters and samples all come across.
    const Game_PictureList copy = list;
    EXPECT_EQ(copy.pictures[0].text.sourceText, "words");
    EXPECT_EQ(copy.pictures[0].text.lineWidths, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(copy.pictures[0].delayQueue[0].texts[1], "watch");
    EXPECT_EQ(copy.pictures[0].filterOps, p.filterOps);
    EXPECT_EQ(copy.samples, list.samples);
}

} // namespace
