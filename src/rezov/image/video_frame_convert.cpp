/*
 * Exposes each supported packed or planar video frame layout through two entry points: one
 * converts a frame into a BaseImage and the other splits it into a Y plane and an interleaved UV
 * plane. Each wrapper passes its arguments straight to the matching kernel and returns that
 * kernel's result unchanged. The only work done here is reordering the arguments: callers pass the
 * source first, but the kernels take the width first and the source second.
 */
#include "rezov/image/video_frame_convert.h"

#include "rezov/image/video_frame.h"

int ConvertYV12ToImage(const uint8_t *source, int width, int height, BaseImage *image) {
    // The width moves ahead of the source pointer to fit the kernel's order; height and target
    // keep their places.
    return ConvertYv12FrameToImage(width, source, height, image);
}
int ConvertNV12ToImage(const uint8_t *source, int width, int height, BaseImage *image) {
    return ConvertNv12FrameToImage(width, source, height, image);
}
int ConvertNV11ToImage(const uint8_t *source, int width, int height, BaseImage *image) {
    return ConvertNv11FrameToImage(width, source, height, image);
}
int ConvertYUY2ToImage(const uint8_t *source, int width, int height, BaseImage *image) {
    return ConvertYuy2FrameToImage(width, source, height, image);
}
int ConvertUYVYToImage(const uint8_t *source, int width, int height, BaseImage *image) {
    return ConvertUyvyFrameToImage(width, source, height, image);
}
int ConvertYVYUToImage(const uint8_t *source, int width, int height, BaseImage *image) {
    return ConvertYvyuFrameToImage(width, source, height, image);
}

// The split wrappers reorder arguments in the same way, passing yWidth first; both output plane
// pointers go through in their original order.
int SplitYV12ToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane) {
    return SplitYv12FramePlanes(yWidth, source, yHeight, yPlane, uvPlane);
}
int SplitNV12ToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane) {
    return SplitNv12FramePlanes(yWidth, source, yHeight, yPlane, uvPlane);
}
int SplitNV11ToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane) {
    return SplitNv11FramePlanes(yWidth, source, yHeight, yPlane, uvPlane);
}
int SplitYUY2ToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane) {
    return SplitYuy2FramePlanes(yWidth, source, yHeight, yPlane, uvPlane);
}
int SplitUYVYToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane) {
    return SplitUyvyFramePlanes(yWidth, source, yHeight, yPlane, uvPlane);
}
int SplitYVYUToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane) {
    return SplitYvyuFramePlanes(yWidth, source, yHeight, yPlane, uvPlane);
}
