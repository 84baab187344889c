// Tells, without loading OpenGL, whether OpenGL on this machine can only
// rasterise on the processor: loading the OpenGL stack (the driver loader,
// the rasteriser and its compiler) costs more at start-up than the rest of
// a software-rendered start. A probe that cannot be sure says so, and the
// caller asks OpenGL itself.
#pragma once

#include <string>

// What the probe looks at.
struct SoftwareGlFacts {
    std::string videoDriver;              // SDL's video driver in use
    bool gpuDeviceNode = false;           // a device node some GPU driver renders through
    bool nvidiaDeviceNode = false;        // one of the proprietary driver's nodes (it ignores Mesa's settings)
    bool serverMayHandOutGpu = false;     // the X server offers DRI3 (or could not be asked)
    const char *alwaysSoftware = nullptr; // LIBGL_ALWAYS_SOFTWARE, null: unset
    const char *alwaysIndirect = nullptr; // LIBGL_ALWAYS_INDIRECT, null: unset
};

// 1 when OpenGL can only rasterise on the processor (the reason into reason),
// 0 when the facts do not make that certain.
int DecideSoftwareOnlyGl(const SoftwareGlFacts &facts, std::string *reason);

// Looks through a device folder (/dev) for GPU nodes: the DRM nodes in its dri
// folder and the nodes of drivers outside DRM.
void ScanGpuDeviceNodes(const std::string &deviceFolder, bool *anyGpu, bool *nvidia);

// The probe on this machine and display, after SDL's video has started: 1 and
// the reason (cut to size - 1 bytes), or 0 when it cannot be sure.
int ProbeSoftwareOnlyGl(char *reason, int size);
