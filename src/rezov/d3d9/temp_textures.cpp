/*
 * Keeps two fixed pools of system-memory staging objects, textures and plain surfaces, that are
 * handed out by entry index and reused when a later request has the exact same shape. A request
 * first looks for a free matching entry, then an empty slot, then evicts the least used idle
 * entry; a new object is created only for a fresh slot, with one retry after all idle entries are
 * freed. Releasing an entry only marks it free and stamps it with the clock. The idle sweep
 * destroys entries that have stayed free long enough; the whole-pool calls destroy them at once.
 * The per-call entries either run on the calling thread or, when async is set off the main thread,
 * go through RunOnMainThread.
 */
#include "rezov/d3d9/temp_textures.h"

#include <cstring>

#include "rezov/base/async_load.h"
#include "rezov/base/clock.h"
#include "rezov/base/memory.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_log.h"

D3D9TempPools D3D9Temp;

namespace {

// Millisecond clock that stamps releases and drives the idle sweep; SetD3D9TempClock can replace
// it.
int32_t (*gClock)() = GetMillisecondCount;

// True only for an async request made off the main thread; a non-async request runs on whichever
// thread called.
bool HandOff(int async) {
    return async != 0 && !IsMainThread();
}

void LogFailure(const char *what, HRESULT hr, int width, int height, int format) {
    const uint64_t total = GetMemAllocTotalSize();
    D3D9Logf("%s  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
             what, static_cast<unsigned>(hr), width, height, format, GetMemAllocCount(), static_cast<int>(total),
             static_cast<int>(total / 1024));
}

// Releases the object, then value-initialises the entry so exists, inUse and useCount all read
// zero. Callers adjust the pool's count themselves.
void ClearTexture(D3D9TempTextureEntry &e) {
    D3D_ReleaseObject(e.texture);
    e = D3D9TempTextureEntry{};
}

void ClearSurface(D3D9TempSurfaceEntry &e) {
    D3D_ReleaseObject(e.surface);
    e = D3D9TempSurfaceEntry{};
}

// The pool slot for a request: a free entry of the same kind is taken again;
// -1 when the kind already has its limit of entries in use. Otherwise an
// empty slot, or the least used idle entry released to make room; -1 when
// every entry is in use. `*reused` says whether the slot is ready as it is.
template <class Entry, class Same, class Clear>
int TakePoolSlot(Entry (&entries)[kD3D9TempPoolSize], int &count, Same same, Clear clear, bool *reused) {
    *reused = false;
    // Counts only matching entries that are in use; free matches return immediately below.
    int matches = 0;
    for (int i = 0; i < kD3D9TempPoolSize; ++i) {
        Entry &e = entries[i];
        if (!e.exists || !same(e)) {
            continue;
        }
        if (!e.inUse) {
            e.inUse = 1;
            ++e.useCount;
            *reused = true;
            return i;
        }
        // Stops the scan once the kind limit of in-use matches is reached, so no new slot is made
        // for that shape.
        if (++matches >= kD3D9TempSameKindLimit) {
            return -1;
        }
    }
    // No free match: the first slot that has never held an object, or that was cleared, is used
    // without evicting anything.
    for (int i = 0; i < kD3D9TempPoolSize; ++i) {
        if (!entries[i].exists) {
            return i;
        }
    }
    int fewest = -1;
    for (int i = 0; i < kD3D9TempPoolSize; ++i) {
        const Entry &e = entries[i];
        // `<=` lets later entries win ties: with use counts of 3 at slots 5 and 9, slot 9 is
        // evicted. In-use entries are never candidates.
        if (!e.inUse && (fewest < 0 || e.useCount <= entries[fewest].useCount)) {
            fewest = i;
        }
    }
    if (fewest >= 0) {
        clear(entries[fewest]);
        // Eviction lowers the count here, and the caller raises it again only if creation
        // succeeds.
        --count;
    }
    return fewest;
}

// Returns a pool index with the entry marked in use, or -1. A reused entry already holds its
// object; a fresh slot is filled here. The last parameter is unused.
int GetTexture(int cube, int width, int height, int mipLevels, int format, int) {
    D3D9TempPools &p = D3D9Temp;
    bool reused = false;
    const int slot = TakePoolSlot(
        p.textures, p.textureCount,
        [&](const D3D9TempTextureEntry &e) {
            return e.cube == cube && e.width == width && e.height == height && e.mipLevels == mipLevels &&
                   e.format == format;
        },
        ClearTexture, &reused);
    if (slot < 0 || reused) {
        return slot;
    }
    // A cube request reaches this point only when no matching entry exists, and the pool never
    // creates one.
    if (cube) {
        // The pool keeps no cube staging textures (cube graphs are uploaded face by
        // face into their own faces): the request fails as a creation failure would.
        LogFailure("メモリキューブマップテクスチャの作成に失敗しました", D3DERR_NOTAVAILABLE, width, height, format);
        return -1;
    }
    D3D9TempTextureEntry &e = p.textures[slot];
    HRESULT hr = D3D9Device_CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                          static_cast<uint32_t>(mipLevels), D3DUSAGE_DYNAMIC, format, D3DPOOL_SYSTEMMEM,
                                          &e.texture);
    // First failure: every idle texture in the pool is destroyed to free memory, then creation is
    // tried once more into the same slot. The slot itself is empty, so that sweep cannot touch it.
    if (hr != D3D_OK) {
        Graphics_D3D9_ReleaseTempTexturePool(1);
        hr = D3D9Device_CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                      static_cast<uint32_t>(mipLevels), D3DUSAGE_DYNAMIC, format, D3DPOOL_SYSTEMMEM,
                                      &e.texture);
    }
    if (hr != D3D_OK) {
        // Resets the slot so it stays empty for the next request.
        e = D3D9TempTextureEntry{};
        LogFailure("メモリテクスチャの作成に失敗しました", hr, width, height, format);
        // The per-entry dump is written only for the first failure of the process's pool, not on
        // every failure.
        if (!p.textureFailureLogged) {
            p.textureFailureLogged = 1;
            LogFailure("メモリテクスチャの作成に失敗しました", hr, width, height, format);
            D3D9Logf("非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", p.textureCount);
            for (int i = 0; i < kD3D9TempPoolSize; ++i) {
                const D3D9TempTextureEntry &x = p.textures[i];
                if (x.exists) {
                    D3D9Logf("No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                             x.inUse, x.useCount, x.cube, x.width, x.height, x.mipLevels, x.format);
                }
            }
        }
        return -1;
    }
    // A new entry starts at use count 1; each reuse through TakePoolSlot adds one, which drives
    // eviction order.
    e.exists = 1;
    e.inUse = 1;
    e.cube = static_cast<uint8_t>(cube);
    e.mipLevels = static_cast<uint8_t>(mipLevels);
    e.width = static_cast<uint16_t>(width);
    e.height = static_cast<uint16_t>(height);
    e.format = format;
    e.useCount = 1;
    ++p.textureCount;
    return slot;
}

// Same flow as GetTexture for plain surfaces, matched by width, height and format only.
int GetSurface(int width, int height, int format, int) {
    D3D9TempPools &p = D3D9Temp;
    bool reused = false;
    const int slot = TakePoolSlot(
        p.surfaces, p.surfaceCount,
        [&](const D3D9TempSurfaceEntry &e) { return e.width == width && e.height == height && e.format == format; },
        ClearSurface, &reused);
    if (slot < 0 || reused) {
        return slot;
    }
    D3D9TempSurfaceEntry &e = p.surfaces[slot];
    HRESULT hr = D3D9Device_CreateOffscreenPlainSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                        format, D3DPOOL_SYSTEMMEM, &e.surface);
    if (hr != D3D_OK) {
        // Frees idle surfaces and retries once, as for textures.
        Graphics_D3D9_ReleaseTempSurfacePool(1);
        hr = D3D9Device_CreateOffscreenPlainSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height), format,
                                                    D3DPOOL_SYSTEMMEM, &e.surface);
    }
    if (hr != D3D_OK) {
        e = D3D9TempSurfaceEntry{};
        LogFailure("メモリサーフェスの作成に失敗しました PosNo.1", hr, width, height, format);
        if (!p.surfaceFailureLogged) {
            p.surfaceFailureLogged = 1;
            LogFailure("メモリサーフェスの作成に失敗しました PosNo.2", hr, width, height, format);
            D3D9Logf("非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", p.surfaceCount);
            for (int i = 0; i < kD3D9TempPoolSize; ++i) {
                const D3D9TempSurfaceEntry &x = p.surfaces[i];
                if (x.exists) {
                    D3D9Logf("No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, x.inUse, x.useCount,
                             x.width, x.height, x.format);
                }
            }
        }
        return -1;
    }
    e.exists = 1;
    e.inUse = 1;
    e.width = static_cast<uint16_t>(width);
    e.height = static_cast<uint16_t>(height);
    e.format = format;
    e.useCount = 1;
    ++p.surfaceCount;
    return slot;
}

// Marks the entry free for reuse and records when, for the idle sweep. Out-of-range indices and
// entries already destroyed give -1; the object itself is kept.
int ReleaseTexture(int index, int) {
    if (index < 0 || index >= kD3D9TempPoolSize || !D3D9Temp.textures[index].exists) {
        return -1;
    }
    D3D9Temp.textures[index].inUse = 0;
    D3D9Temp.textures[index].releaseTime = gClock();
    return 0;
}

int ReleaseSurface(int index, int) {
    if (index < 0 || index >= kD3D9TempPoolSize || !D3D9Temp.surfaces[index].exists) {
        return -1;
    }
    D3D9Temp.surfaces[index].inUse = 0;
    D3D9Temp.surfaces[index].releaseTime = gClock();
    return 0;
}

} // namespace

void SetD3D9TempClock(int32_t (*clock)()) {
    // A null clock restores the default.
    gClock = clock != nullptr ? clock : GetMillisecondCount;
}

int Graphics_D3D9_GetTempTexture(int cube, int width, int height, int mipLevels, int format, int async) {
    if (HandOff(async)) {
        return RunOnMainThread<GetTexture>(cube, width, height, mipLevels, format, 0);
    }
    return GetTexture(cube, width, height, mipLevels, format, 0);
}

int Graphics_D3D9_GetTempSurface(int width, int height, int format, int async) {
    if (HandOff(async)) {
        return RunOnMainThread<GetSurface>(width, height, format, 0);
    }
    return GetSurface(width, height, format, 0);
}

int Graphics_D3D9_ReleaseTempTexture(int index, int async) {
    if (HandOff(async)) {
        return RunOnMainThread<ReleaseTexture>(index, 0);
    }
    return ReleaseTexture(index, 0);
}

int Graphics_D3D9_ReleaseTempSurface(int index, int async) {
    if (HandOff(async)) {
        return RunOnMainThread<ReleaseSurface>(index, 0);
    }
    return ReleaseSurface(index, 0);
}

// With onlyNotInUse set, entries still held by callers survive; with 0 every entry is destroyed,
// and later releases of those indices return -1.
int Graphics_D3D9_ReleaseTempTexturePool(int onlyNotInUse) {
    for (D3D9TempTextureEntry &e : D3D9Temp.textures) {
        if (e.exists && (!onlyNotInUse || !e.inUse)) {
            ClearTexture(e);
            --D3D9Temp.textureCount;
        }
    }
    return 0;
}

int Graphics_D3D9_ReleaseTempSurfacePool(int onlyNotInUse) {
    for (D3D9TempSurfaceEntry &e : D3D9Temp.surfaces) {
        if (e.exists && (!onlyNotInUse || !e.inUse)) {
            ClearSurface(e);
            --D3D9Temp.surfaceCount;
        }
    }
    return 0;
}

int Graphics_D3D9_ReleaseIdleTempTextures() {
    if (!IsMainThread()) {
        return -1;
    }
    const int32_t now = gClock();
    for (D3D9TempTextureEntry &e : D3D9Temp.textures) {
        // Signed difference in milliseconds: an entry released at 10,000 is kept at 11,999 and
        // destroyed at 12,000.
        if (e.exists && !e.inUse && now - e.releaseTime >= kD3D9TempIdleMilliseconds) {
            ClearTexture(e);
            --D3D9Temp.textureCount;
        }
    }
    return 0;
}

int Graphics_D3D9_ReleaseIdleTempSurfaces() {
    if (!IsMainThread()) {
        return -1;
    }
    const int32_t now = gClock();
    for (D3D9TempSurfaceEntry &e : D3D9Temp.surfaces) {
        if (e.exists && !e.inUse && now - e.releaseTime >= kD3D9TempIdleMilliseconds) {
            ClearSurface(e);
            --D3D9Temp.surfaceCount;
        }
    }
    return 0;
}

// Destroys both pools entirely, in-use entries included.
int Graphics_D3D9_ReleaseTempTextures() {
    Graphics_D3D9_ReleaseTempTexturePool(0);
    Graphics_D3D9_ReleaseTempSurfacePool(0);
    return 0;
}
