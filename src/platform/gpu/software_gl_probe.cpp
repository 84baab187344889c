#include "platform/gpu/software_gl_probe.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <strings.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// A switch as Mesa reads its own: "1", "true", "y" and "yes" are on.
bool MesaSwitchOn(const char *value) {
    if (value == nullptr) {
        return false;
    }
    for (const char *on : {"1", "true", "y", "yes"}) {
        if (strcasecmp(value, on) == 0) {
            return true;
        }
    }
    return false;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Drivers whose OpenGL comes from the system's OpenGL libraries (GLX or EGL).
bool DriverUsesSystemGl(const std::string &driver) {
    return driver == "x11" || driver == "wayland" || driver == "offscreen";
}

// Whether the X server could hand the process a GPU node over its socket
// (DRI3); true also when the server cannot be asked.
bool XServerMayHandOutGpu() {
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return true;
    }
    int opcode = 0, event = 0, error = 0;
    const bool dri3 = XQueryExtension(display, "DRI3", &opcode, &event, &error) != 0;
    XCloseDisplay(display);
    return dri3;
}

} // namespace

int DecideSoftwareOnlyGl(const SoftwareGlFacts &facts, std::string *reason) {
    if (!DriverUsesSystemGl(facts.videoDriver)) {
        return 0;
    }
    // Indirect rendering draws in the X server, on whatever renderer it has.
    if (MesaSwitchOn(facts.alwaysIndirect)) {
        return 0;
    }
    // Mesa's own switch; the proprietary driver does not read it.
    if (MesaSwitchOn(facts.alwaysSoftware) && !facts.nvidiaDeviceNode) {
        *reason = "LIBGL_ALWAYS_SOFTWARE";
        return 1;
    }
    // A GPU is reached only through a device node: one the process opens
    // itself, or (on X) one the server passes over its socket.
    if (facts.gpuDeviceNode || (facts.videoDriver == "x11" && facts.serverMayHandOutGpu)) {
        return 0;
    }
    *reason = "GPU のデバイスなし";
    return 1;
}

void ScanGpuDeviceNodes(const std::string &deviceFolder, bool *anyGpu, bool *nvidia) {
    *anyGpu = false;
    *nvidia = false;
    if (DIR *dri = opendir((deviceFolder + "/dri").c_str())) {
        while (const dirent *entry = readdir(dri)) {
            const std::string_view name = entry->d_name;
            *anyGpu = *anyGpu || StartsWith(name, "card") || StartsWith(name, "renderD");
        }
        closedir(dri);
    }
    // Drivers outside DRM: the proprietary NVIDIA driver, the paravirtual GPU
    // of Windows' Linux subsystem, and the vendor drivers of embedded GPUs.
    static constexpr std::string_view kOtherGpuNodes[] = {"nvidia", "dxg", "mali", "kgsl", "galcore", "pvr"};
    if (DIR *devices = opendir(deviceFolder.c_str())) {
        while (const dirent *entry = readdir(devices)) {
            const std::string_view name = entry->d_name;
            const bool gpu = std::any_of(std::begin(kOtherGpuNodes), std::end(kOtherGpuNodes),
                                         [&](std::string_view prefix) { return StartsWith(name, prefix); });
            *anyGpu = *anyGpu || gpu;
            *nvidia = *nvidia || StartsWith(name, "nvidia");
        }
        closedir(devices);
    }
}

int ProbeSoftwareOnlyGl(char *reason, int size) {
    if (reason == nullptr || size <= 0) {
        return 0;
    }
    SoftwareGlFacts facts;
    const char *driver = SDL_GetCurrentVideoDriver();
    facts.videoDriver = driver != nullptr ? driver : "";
    if (!DriverUsesSystemGl(facts.videoDriver)) {
        return 0;
    }
    facts.alwaysSoftware = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    facts.alwaysIndirect = std::getenv("LIBGL_ALWAYS_INDIRECT");
    ScanGpuDeviceNodes("/dev", &facts.gpuDeviceNode, &facts.nvidiaDeviceNode);
    // The server is asked only when its answer can still matter.
    facts.serverMayHandOutGpu = facts.videoDriver == "x11" && !facts.gpuDeviceNode &&
                                !MesaSwitchOn(facts.alwaysSoftware) && XServerMayHandOutGpu();
    std::string why;
    if (DecideSoftwareOnlyGl(facts, &why) != 1) {
        return 0;
    }
    const size_t length = std::min(why.size(), static_cast<size_t>(size - 1));
    std::memcpy(reason, why.data(), length);
    reason[length] = '\0';
    return 1;
}
