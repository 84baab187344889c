// The mask screen and "Mask" handles. The mask screen is an 8-bit image of
// the draw target's size: while masked drawing is active a pixel is drawn only
// where its mask byte is 0. Masks are 8-bit images combined into the mask
// screen. Every drawing call brackets itself with BeginMaskedDraw and
// EndMaskedDraw. In software rendering the bracket's begin saves the target's
// pixels under set mask bytes into a work image, the call draws onto the
// target, and the bracket's end puts the saved pixels back: the same picture
// as drawing into a copy and taking only the pixels under 0 bytes, with only
// the covered pixels copied.
#pragma once

#include <cstdint>
#include <vector>

#include "rezov/base/handle.h"
#include "rezov/image/base_image.h"
#include "rezov/soft/mem_image.h"

struct MaskHandleData {
    HandleHeader header;
    uint8_t *pixels;
    int32_t pitch; // width raised to a multiple of 4
    int32_t width;
    int32_t height;
    int32_t allocated;
};

// The mask system. The use flag and the active flag are the draw state's
// maskWish and maskInUse.
struct MaskScreenState {
    int32_t started;
    int32_t screenCreated; // kept across a device rebuild
    uint8_t *buffer;
    int32_t width, height, pitch;
    MEMIMG work; // software only: the saved pixels of the open bracket
    int32_t workCreated;
    int32_t nesting;
    // A masked draw over the whole draw area is open (a model draw opens one).
    int32_t openRect;
    // Per row of the buffer: 0 every byte 0, 2 every byte set, 1 mixed. The
    // software bracket skips open rows and copies closed ones whole.
    std::vector<uint8_t> rowKinds;
};

extern MaskScreenState MaskScreen;

// Mask combine kinds of DrawMaskOntoMaskScreen.
constexpr int kMaskAnd = 0;
constexpr int kMaskOr = 1;
constexpr int kMaskCopy = 2;

int InitMasks();
int TerminateMasks();
int DeleteAllMasks();
int DeleteMaskCallback(HandleHeader *block);

DxHandleValue LoadMaskFromFileA(const char *path);
DxHandleValue LoadMaskFromFileW(const char16_t *path);
DxHandleValue LoadMaskRequest(const char16_t *path, int async);
int LoadMaskBody(DxHandleValue handle, const char16_t *path);
// A zero-filled buffer of pitch x height bytes. -1 for a size of 0 or below,
// one too large to address, or no memory; nothing is allocated then.
int AllocMaskBuffer(uint8_t **buffer, int32_t *pitch, int width, int height, int32_t *allocated);
// Each mask byte takes the first byte (blue) of the image pixel at
// (x + column, y + row); images other than plain 24- or 32-bit RGB are
// converted to 32 bits first. -1 when the mask's area is not inside the image.
int SetMaskFromImage(const BaseImage *image, int x, int y, DxHandleValue mask);
// The same on a mask block already looked up (a loading handle's, say).
int FillMaskFromImage(const BaseImage *image, int x, int y, MaskHandleData *mask);
int GetMaskSize(int *width, int *height, DxHandleValue mask);
MaskHandleData *GetMaskHandleData(DxHandleValue mask);

int CreateMaskScreen();
int RecreateMaskScreen();
int DeleteMaskScreen();
void ReleaseMaskScreenData();
// Grows the mask screen, when it exists, to cover a target of this size; the
// old mask stays in the top-left corner.
int GrowMaskScreen(int width, int height);
int FillMaskScreen(int flag);
// Re-reads the row kinds after the buffer was written directly.
void RefreshMaskRows();
int DrawMaskOntoMaskScreen(int x, int y, DxHandleValue mask, int kind);

int SetUseMaskFlag(int flag);
int GetUseMaskFlag();
int CanUseMaskScreen();

int BeginMaskedDraw(int left, int top, int right, int bottom);
int EndMaskedDraw(int left, int top, int right, int bottom);
// Closes a masked draw left open over the draw area (present, clip-area and
// clear steps).
void CloseOpenMaskedDraw();
