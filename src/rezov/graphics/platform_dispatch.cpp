/*
 * Routes each Graphics_Platform_ call to the table of the API named by GraphicsApiCode, which is
 * looked up again on every call. The software table is linked in. A hardware code whose table was
 * never registered resolves to an all-empty table, so every forwarder then answers 0.
 */
#include "rezov/graphics/platform_dispatch.h"

#include "rezov/graphics/software_backend.h"

int32_t GraphicsApiCode = kGraphicsApiSoftware;

namespace {

// Value-initialised, so every entry is null.
const GraphicsBackend kEmptyBackend{};
const GraphicsBackend *registeredD3D9 = nullptr;
const GraphicsBackend *registeredD3D11 = nullptr;

} // namespace

void RegisterGraphicsBackend(int apiCode, const GraphicsBackend *table) {
    if (apiCode == kGraphicsApiD3D9) {
        registeredD3D9 = table;
    } else if (apiCode == kGraphicsApiD3D11) {
        registeredD3D11 = table;
    }
}

// Unlike ActiveGraphicsBackend, this answers null for an unregistered hardware API; any code other
// than 1 or 2 gives the software table.
const GraphicsBackend *RegisteredGraphicsBackend(int apiCode) {
    if (apiCode == kGraphicsApiD3D9) {
        return registeredD3D9;
    }
    if (apiCode == kGraphicsApiD3D11) {
        return registeredD3D11;
    }
    return &SoftwareBackend;
}

const GraphicsBackend &ActiveGraphicsBackend() {
    switch (GraphicsApiCode) {
    case kGraphicsApiD3D9:
        return registeredD3D9 != nullptr ? *registeredD3D9 : kEmptyBackend;
    case kGraphicsApiD3D11:
        return registeredD3D11 != nullptr ? *registeredD3D11 : kEmptyBackend;
    default:
        return SoftwareBackend;
    }
}

// Forwards to a filled entry only. An empty entry answers 0, which looks the same as a back end
// that answered 0.
#define GRAPHICS_PLATFORM_DEFINE(name, params, args)                                                                   \
    int Graphics_Platform_##name params {                                                                              \
        const GraphicsBackend &backend = ActiveGraphicsBackend();                                                      \
        return backend.name != nullptr ? backend.name args : 0;                                                        \
    }
GRAPHICS_BACKEND_OPERATIONS(GRAPHICS_PLATFORM_DEFINE)
GRAPHICS_BACKEND_MASK_OPERATIONS(GRAPHICS_PLATFORM_DEFINE)
GRAPHICS_BACKEND_FILTER_OPERATIONS(GRAPHICS_PLATFORM_DEFINE)
#undef GRAPHICS_PLATFORM_DEFINE
