/*
 * Reads machine facts: online processors from sysconf, kernel name and release from uname, and
 * total and available memory from /proc/meminfo.
 */
#include "platform/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int GetLogicalProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // Any non-positive answer, including -1 on failure, falls back to 1.
    return count > 0 ? static_cast<int>(count) : 1;
}

SystemVersionInfo GetSystemVersionInfo() {
    SystemVersionInfo info;
    utsname names{};
    if (uname(&names) != 0) {
        return info;
    }
    info.name = names.sysname;
    info.release = names.release;
    // strtol stops at the first non-digit: release "6.1.0" gives 6, and one with no leading number
    // gives 0.
    info.build = static_cast<int32_t>(std::strtol(names.release, nullptr, 10));
    return info;
}

bool GetPhysicalMemory(uint64_t *total, uint64_t *available) {
    FILE *file = std::fopen("/proc/meminfo", "re");
    if (file == nullptr) {
        return false;
    }
    uint64_t totalKb = 0, availableKb = 0;
    bool haveTotal = false, haveAvailable = false;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long value = 0;
        if (std::sscanf(line, "MemTotal: %llu kB", &value) == 1) {
            totalKb = value;
            haveTotal = true;
        } else if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
            availableKb = value;
            haveAvailable = true;
        }
    }
    std::fclose(file);
    // Both lines must appear even if only one value is asked for; values are in kB, so 2048
    // becomes 2097152 bytes.
    if (!haveTotal || !haveAvailable) {
        return false;
    }
    if (total != nullptr) {
        *total = totalKb * 1024;
    }
    if (available != nullptr) {
        *available = availableKb * 1024;
    }
    return true;
}
