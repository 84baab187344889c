// The font layer's steps that graphics start, end, restore and mode change
// run. The font area sits above graphics, so it fills this table
// (InstallFontLayer); an empty entry is skipped.
#pragma once

struct FontLayerCalls {
    int (*InitFontSystem)();
    int (*TerminateFontSystem)();
    int (*RestoreFontHandles)();
    // The default font's settings, kept across a screen-mode change.
    int (*GetDefaultFontSettings)(char16_t *faceName, int *size, int *thickness, int *fontType, int *charset,
                                  int *edgeSize, int *italic);
    int (*GetDefaultFontSpacing)();
    int (*SetDefaultFontSettings)(const char16_t *faceName, int size, int thickness, int fontType, int charset,
                                  int edgeSize, int italic);
    int (*SetDefaultFontSpacing)(int spacing);
};

extern FontLayerCalls FontLayer;
