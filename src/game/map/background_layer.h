// Panorama and fog: a repeating picture behind the map and one over it, moving
// on their own, following the map's scroll through a parallax divisor, shaking
// with the screen and following the map zoom. Their settings live in the
// system state; a layer notices a change at its next draw.
#pragma once

#include <cstdint>

struct BackgroundLayer {
    int32_t number = -1; // the settings number whose image is loaded
    int32_t imageEntry = -1;
    int32_t width = 2;
    int32_t height = 2;
    // 1/8 pixel: the draw offset and the accumulated own movement.
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t travelX = 0;
    int32_t travelY = 0;
};

extern BackgroundLayer Panorama;
extern BackgroundLayer Fog;

void LoadPanorama();
void LoadFog();
void LoadPanoramaText();
void LoadFogText();
// One movement step; the frame loop calls them once per frame.
void UpdatePanoramaScroll();
void UpdateFogScroll();
void DrawPanorama();
void DrawFog();
// Forgets the images of both layers after the graphic cache was emptied; the
// next draw loads them again.
void ResetBackgroundLayers();
