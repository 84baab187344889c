// Shader code as this back end takes it from a "Shader" handle: plain GLSL
// text, or a byte-code container of a version token (0xFFFE0000 | version for
// vertex shaders, 0xFFFF0000 | version for pixel shaders), comment blocks and
// then the GLSL text. A first comment block that holds a constant table
// ("CTAB", then the table's header with the constant count at byte 24 of the
// code and the 20-byte constant entries from byte 40) gives the handle its
// constant table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gpu/d3d9_face.h"

struct ShaderHandleData;

// The handle's back-end record on this back end.
struct D3D9ShaderRecord {
    GpuObject *shader;
    const uint8_t *constantEntries; // inside the handle's copy of the code, or null
    uint32_t constantCount;
};

constexpr size_t kD3D9ShaderConstantEntrySize = 20;

struct D3D9ShaderCodeParts {
    const char *text; // the GLSL, not zero-terminated
    size_t textSize;
    const uint8_t *constantEntries;
    uint32_t constantCount;
};

// Splits code of a kind (0 vertex, 1 pixel). 0, or -1 for a container whose
// version does not fit the kind, whose blocks run past its end, whose
// constant table does not fit in its comment block, or that holds no text.
int D3D9SplitShaderCode(const void *code, size_t size, int kind, D3D9ShaderCodeParts *out);

// Makes the device shader of a handle from the code it keeps and records
// its constant table; async passes the device call to the main thread. 0 or
// -1 after the log line.
int Graphics_D3D9_MakeShaderObject(ShaderHandleData *shader, int async);
