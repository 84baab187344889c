/*
 * Fills the one global OpenGL entry-point table from SDL and keeps the call counter behind Gl().
 */
#include "platform/gpu/gl_api.h"

#include <SDL.h>

GlApi glApi;
uint64_t glCallCount = 0;

bool LoadGlApi() {
    bool complete = true;
// Later entries are still loaded after one fails; complete only records that some lookup returned
// null.
#define GPU_GL_LOAD(type, name)                                                                                        \
    glApi.name = reinterpret_cast<decltype(glApi.name)>(SDL_GL_GetProcAddress("gl" #name));                            \
    complete = complete && glApi.name != nullptr;
    GPU_GL_FUNCTIONS(GPU_GL_LOAD)
#undef GPU_GL_LOAD
    return complete;
}

uint64_t GpuGlCallCount() {
    return glCallCount;
}
