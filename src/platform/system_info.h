// Facts about the machine that library start logs: processors, the system's
// name and version, memory.
#pragma once

#include <cstdint>
#include <string>

// Logical processors online; at least 1.
int GetLogicalProcessorCount();

struct SystemVersionInfo {
    std::string name;    // the kernel's name, e.g. "Linux"
    std::string release; // its release text
    int32_t build = 0;   // the first number of the release, 0 when none
};
SystemVersionInfo GetSystemVersionInfo();

// Physical memory in bytes; false when it cannot be read.
bool GetPhysicalMemory(uint64_t *total, uint64_t *available);
