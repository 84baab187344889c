/*
 * Keeps shader-constant registers for six kinds in four layers and decides, register by register,
 * which layer's value the device gets. Set and Reset change one layer's values, set flags and
 * sorted [start, end) ranges, then update the owner table, where the highest in-use layer that
 * claims a register wins. SetUseMask rebuilds the owners from the ranges of the layers in use and
 * resends the registers whose owner changed. Every upload passes through Upload, which writes the
 * device mirror before the device call, so the mirror follows even without a valid device.
 */
#include "rezov/d3d9/shader_constants.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/graphics/graphics_state.h"

// A zeroed global would read every owner as layer 0, so Init must run before use to mark every
// register unowned.
D3D9ShaderConstantManager D3D9Constants;

namespace {

// Per kind in D3D9ConstantKind order; element sizes are bytes per register, so a float or int
// register holds four 4-byte values and a bool register one.
constexpr int kRegisterCounts[kD3D9ConstantKinds] = {256, 16, 16, 224, 16, 16};
constexpr int kElementSizes[kD3D9ConstantKinds] = {16, 16, 4, 16, 16, 4};

// Rejects any span that leaves the kind's registers: for pixel float, first 220 with count 4
// reaches 224 and passes, count 5 fails.
bool ValidArgs(int kind, int layer, int first, int count) {
    return kind >= 0 && kind < kD3D9ConstantKinds && layer >= 0 && layer < kD3D9ConstantLayers && first >= 0 &&
           count > 0 && first + count <= kRegisterCounts[kind];
}

// The device call of the kind; the mirror follows in every case.
void Upload(D3D9ShaderConstantManager *m, int kind, int first, const uint8_t *data, int count) {
    // The mirror is written first on every call, size bytes per register from first, so it holds
    // what the device should have even when the call below is dropped.
    const int size = kElementSizes[kind];
    std::memcpy(&m->deviceMirror[kind][first * size], data, static_cast<size_t>(count) * size);
    if (!DeviceCaps.hardwareInUse || !D3D9_IsDeviceValid()) {
        return;
    }
    const uint32_t start = static_cast<uint32_t>(first);
    const uint32_t n = static_cast<uint32_t>(count);
    switch (kind) {
    case kD3D9VertexFloat:
        D3D9Device_SetVertexShaderConstantF(start, reinterpret_cast<const float *>(data), n);
        break;
    case kD3D9VertexInt:
        D3D9Device_SetVertexShaderConstantI(start, reinterpret_cast<const int32_t *>(data), n);
        break;
    case kD3D9VertexBool:
        D3D9Device_SetVertexShaderConstantB(start, reinterpret_cast<const int32_t *>(data), n);
        break;
    case kD3D9PixelFloat:
        D3D9Device_SetPixelShaderConstantF(start, reinterpret_cast<const float *>(data), n);
        break;
    case kD3D9PixelInt:
        D3D9Device_SetPixelShaderConstantI(start, reinterpret_cast<const int32_t *>(data), n);
        break;
    // Every caller has a checked kind, so the only kind left here is pixel bool.
    default:
        D3D9Device_SetPixelShaderConstantB(start, reinterpret_cast<const int32_t *>(data), n);
        break;
    }
}

// Uploads [first, first + count) with every register's value taken from its owner (zero without one).
void UploadGathered(D3D9ShaderConstantManager *m, int kind, int first, int count) {
    const int size = kElementSizes[kind];
    // Sized for the largest kind, 256 registers of 16 bytes; register r lands at offset (r -
    // first) * size.
    uint8_t block[kD3D9ConstantRegisters * 16];
    for (int r = first; r < first + count; ++r) {
        // Each register may come from a different layer; an unowned register is sent as zero.
        const uint8_t owner = m->owner[kind][r];
        if (owner == kD3D9NoOwner) {
            std::memset(&block[(r - first) * size], 0, static_cast<size_t>(size));
        } else {
            std::memcpy(&block[(r - first) * size], &m->layers[kind][owner].values[r * size],
                        static_cast<size_t>(size));
        }
    }
    Upload(m, kind, first, block, count);
}

// Keeps the layer's ranges sorted and disjoint: ranges wholly before the new one are copied, the
// first range wholly after it places the merged range, and every range that overlaps or touches it
// widens it. Example: [0,4) and [10,12) plus [4,8) gives [0,8) and [10,12).
void AddRange(D3D9ConstantLayer &l, int start, int end) {
    // Merge every range that touches or overlaps [start, end).
    D3D9ConstantRange merged{static_cast<uint16_t>(start), static_cast<uint16_t>(end)};
    int out = 0;
    int insertAt = -1;
    // One slot more than the layer holds, since a range that merges with nothing adds one.
    D3D9ConstantRange kept[kD3D9ConstantRanges + 1];
    for (int i = 0; i < l.rangeCount; ++i) {
        const D3D9ConstantRange r = l.ranges[i];
        if (r.end < merged.start) {
            kept[out++] = r;
        } else if (r.start > merged.end) {
            if (insertAt < 0) {
                insertAt = out;
                kept[out++] = merged;
            }
            kept[out++] = r;
        } else {
            merged.start = std::min(merged.start, r.start);
            merged.end = std::max(merged.end, r.end);
        }
    }
    // No range lay after the merged one, so it goes last.
    if (insertAt < 0) {
        kept[out++] = merged;
    }
    // At most kD3D9ConstantRanges ranges are kept; any past the cap are not copied back.
    l.rangeCount = std::min(out, kD3D9ConstantRanges);
    std::copy(kept, kept + l.rangeCount, l.ranges);
}

// Cuts [start, end) out of every range; a range that only touches the cut stays whole, one that
// covers it splits, so [0,10) minus [3,5) leaves [0,3) and [5,10).
void RemoveRange(D3D9ConstantLayer &l, int start, int end) {
    // Twice the capacity, so every range could yield two pieces.
    D3D9ConstantRange kept[kD3D9ConstantRanges * 2];
    int out = 0;
    for (int i = 0; i < l.rangeCount; ++i) {
        const D3D9ConstantRange r = l.ranges[i];
        if (r.end <= start || r.start >= end) {
            kept[out++] = r;
            continue;
        }
        if (r.start < start) {
            kept[out++] = {r.start, static_cast<uint16_t>(start)};
        }
        if (r.end > end) {
            kept[out++] = {static_cast<uint16_t>(end), r.end};
        }
    }
    l.rangeCount = std::min(out, kD3D9ConstantRanges);
    std::copy(kept, kept + l.rangeCount, l.ranges);
}

} // namespace

// Both lookups return 0 for a kind outside 0..5.
int D3D9ConstantRegisterCount(int kind) {
    return kind >= 0 && kind < kD3D9ConstantKinds ? kRegisterCounts[kind] : 0;
}

int D3D9ConstantElementSize(int kind) {
    return kind >= 0 && kind < kD3D9ConstantKinds ? kElementSizes[kind] : 0;
}

// Zeroes values, ranges, set flags, mirror and use mask, so no layer is in use until SetUseMask;
// owners then become kD3D9NoOwner, because 0 would mean layer 0.
int Graphics_D3D9_ShaderConstant_Init(D3D9ShaderConstantManager *m) {
    std::memset(static_cast<void *>(m), 0, sizeof *m);
    std::memset(m->owner, kD3D9NoOwner, sizeof m->owner);
    for (int kind = 0; kind < kD3D9ConstantKinds; ++kind) {
        for (int layer = 0; layer < kD3D9ConstantLayers; ++layer) {
            m->layers[kind][layer].limit = kRegisterCounts[kind];
            m->layers[kind][layer].elementSize = kElementSizes[kind];
        }
    }
    return 0;
}

int Graphics_D3D9_ShaderConstant_Set(D3D9ShaderConstantManager *m, int kind, int layer, int first, const void *data,
                                     int count, int addToRange) {
    // Bad arguments or null data fail before anything changes.
    if (!ValidArgs(kind, layer, first, count) || data == nullptr) {
        return -1;
    }
    D3D9ConstantLayer &l = m->layers[kind][layer];
    const int size = kElementSizes[kind];
    // Without a range, the owners rebuilt by SetUseMask do not include this layer for these
    // registers, although their set flags stay on.
    if (addToRange) {
        AddRange(l, first, first + count);
    }
    std::memcpy(&l.values[first * size], data, static_cast<size_t>(count) * size);
    std::memset(&m->isSet[kind][layer][first], 1, static_cast<size_t>(count));
    // A layer not in use keeps the values for later without claiming registers or touching the
    // device.
    if (!m->layerInUse[layer]) {
        return 0;
    }
    bool higherOwned = false;
    for (int r = first; r < first + count; ++r) {
        uint8_t &owner = m->owner[kind][r];
        // A layer takes registers that are unowned or owned by itself or a lower layer. Example:
        // layer 1 writing registers 4..7 while layer 2 owns 6 leaves 6 with layer 2, so the upload
        // must gather instead of sending layer 1's value for 6.
        if (owner == kD3D9NoOwner || owner <= layer) {
            owner = static_cast<uint8_t>(layer);
        } else {
            higherOwned = true;
        }
    }
    if (higherOwned) {
        UploadGathered(m, kind, first, count);
    } else {
        Upload(m, kind, first, static_cast<const uint8_t *>(data), count);
    }
    return 0;
}

int Graphics_D3D9_ShaderConstant_Reset(D3D9ShaderConstantManager *m, int kind, int layer, int first, int count) {
    if (!ValidArgs(kind, layer, first, count)) {
        return -1;
    }
    // Each register this layer owned goes to the highest lower layer whose set flag is on, or
    // becomes unowned; registers owned by other layers are untouched.
    RemoveRange(m->layers[kind][layer], first, first + count);
    std::memset(&m->isSet[kind][layer][first], 0, static_cast<size_t>(count));
    bool fellBack = false;
    for (int r = first; r < first + count; ++r) {
        uint8_t &owner = m->owner[kind][r];
        if (owner != layer) {
            continue;
        }
        owner = kD3D9NoOwner;
        for (int lower = layer - 1; lower >= 0; --lower) {
            if (m->isSet[kind][lower][r]) {
                owner = static_cast<uint8_t>(lower);
                fellBack = true;
                break;
            }
        }
    }
    // When no register fell back, nothing is sent and the device keeps the reset layer's values.
    if (!fellBack) {
        return 0;
    }
    // Registers left without an owner keep what the device has.
    int r = first;
    // Each run of owned registers in the span is sent as one gathered upload; runs owned by higher
    // layers are resent with the values they already have.
    while (r < first + count) {
        if (m->owner[kind][r] == kD3D9NoOwner) {
            ++r;
            continue;
        }
        int end = r;
        while (end < first + count && m->owner[kind][end] != kD3D9NoOwner) {
            ++end;
        }
        UploadGathered(m, kind, r, end - r);
        r = end;
    }
    return 0;
}

// An unchanged mask does nothing; otherwise bit n puts layer n in use and bits above 3 are
// ignored.
int Graphics_D3D9_ShaderConstant_SetUseMask(D3D9ShaderConstantManager *m, uint32_t mask) {
    if (mask == m->useMask) {
        return 0;
    }
    m->useMask = mask;
    for (int layer = 0; layer < kD3D9ConstantLayers; ++layer) {
        m->layerInUse[layer] = (mask >> layer) & 1u ? 1 : 0;
    }
    for (int kind = 0; kind < kD3D9ConstantKinds; ++kind) {
        uint8_t fresh[kD3D9ConstantRegisters];
        std::memset(fresh, kD3D9NoOwner, sizeof fresh);
        // Layers are walked upward, so a higher layer overwrites a lower one. Example: layer 0
        // range [0,8) and layer 1 range [4,6) with mask 3 give owners 0,0,0,0,1,1,0,0; going to
        // mask 1 hands 4 and 5 back to layer 0 and resends them.
        for (int layer = 0; layer < kD3D9ConstantLayers; ++layer) {
            if (!m->layerInUse[layer]) {
                continue;
            }
            const D3D9ConstantLayer &l = m->layers[kind][layer];
            for (int i = 0; i < l.rangeCount; ++i) {
                // Range ends are clamped to the kind's register count.
                for (int r = l.ranges[i].start; r < l.ranges[i].end && r < kRegisterCounts[kind]; ++r) {
                    fresh[r] = static_cast<uint8_t>(layer);
                }
            }
        }
        uint8_t old[kD3D9ConstantRegisters];
        std::memcpy(old, m->owner[kind], sizeof old);
        std::memcpy(m->owner[kind], fresh, sizeof fresh);
        int r = 0;
        // Only registers that have an owner now, and a different one than before, are sent, in
        // contiguous runs; a register that lost its owner is not sent and keeps its device value.
        while (r < kRegisterCounts[kind]) {
            if (fresh[r] == kD3D9NoOwner || fresh[r] == old[r]) {
                ++r;
                continue;
            }
            int end = r;
            while (end < kRegisterCounts[kind] && fresh[end] != kD3D9NoOwner && fresh[end] != old[end]) {
                ++end;
            }
            UploadGathered(m, kind, r, end - r);
            r = end;
        }
    }
    return 0;
}

// Resends each contiguous run of owned registers of every kind from their owners' values, which
// also rewrites the mirror.
int Graphics_D3D9_ShaderConstant_UploadAll(D3D9ShaderConstantManager *m) {
    for (int kind = 0; kind < kD3D9ConstantKinds; ++kind) {
        int r = 0;
        while (r < kRegisterCounts[kind]) {
            if (m->owner[kind][r] == kD3D9NoOwner) {
                ++r;
                continue;
            }
            int end = r;
            while (end < kRegisterCounts[kind] && m->owner[kind][end] != kD3D9NoOwner) {
                ++end;
            }
            UploadGathered(m, kind, r, end - r);
            r = end;
        }
    }
    return 0;
}
