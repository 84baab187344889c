/*
 * Keeps one slot table per handle type and maps handle values to data blocks that each begin with
 * a HandleHeader. InitHandleType registers a table. AddHandle picks a slot, allocates the block
 * and builds the value from a rolling check number, the type bits and the slot. FindBlock rejects
 * a stale value by comparing that check number with the block's. Deletion either frees at once
 * through FreeHandle or queues the block on the table's deferred list, which
 * ProcessDeferredHandleDeletes drains on the main thread once the block's load count is zero. The
 * table lock guards every change, while slots and load counts go through atomic_ref so that
 * lookups can run without it.
 */
#include "rezov/base/handle.h"

#include <atomic>
#include <thread>

#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/thread.h"

namespace {

// FindHandleTypeInfo searches this linearly. Types 9, 10 and 11 have no entry, so it returns null
// for them.
constexpr HandleTypeInfo kHandleTypeInfos[] = {
    {kHandleTypeGraph, u"Graph", 262144},
    {kHandleTypeSoftImage, u"SoftImage", 8192},
    {kHandleTypeSound, u"Sound", 32768},
    {kHandleTypeSoftSound, u"SoftSound", 8192},
    {kHandleTypeMusic, u"Music", 256},
    {kHandleTypeMovie, u"Movie", 100},
    {kHandleTypeMask, u"Mask", 32768},
    {kHandleTypeFont, u"Font", 256},
    {kHandleTypeShader, u"Shader", 4096},
    {kHandleTypeModelBase, u"ModelBase", 32768},
    {kHandleTypeModel, u"Model", 32768},
    {kHandleTypeVertexBuffer, u"VertexBuffer", 16384},
    {kHandleTypeIndexBuffer, u"IndexBuffer", 16384},
    {kHandleTypeFile, u"File", 32768},
    {kHandleTypeShadowMap, u"ShadowMap", 8192},
    {kHandleTypeShaderConstantBuffer, u"ShaderConstantBuffer", 32768},
    {kHandleTypeDuze2DModel, u"Duze2DModel", 32768},
};

// Indexed directly by type value, 0..31. An entry is usable only once InitHandleType has set
// registered.
HandleTypeTable HandleTypeTables[kHandleTypeCount];

// Defaults while no loader is installed: every thread counts as the main thread, and both request
// calls report -1, "none in the slot". With these, FreeHandle frees a loading block at once, and
// CheckHandle falls back to WaitHandleAsyncLoad.
int NoLoaderIsMainThread() {
    return 1;
}
int NoLoaderWaitRequest(int) {
    return -1;
}
int NoLoaderDeleteRequest(int, int) {
    return -1;
}
int NoLoaderProcessMainRequests() {
    return 0;
}

constexpr HandleLoaderHooks kNoLoader = {NoLoaderIsMainThread, NoLoaderWaitRequest, NoLoaderDeleteRequest,
                                         NoLoaderProcessMainRequests};
// Held by value: SetHandleLoaderHooks copies the caller's struct, so that struct need not outlive
// the call.
HandleLoaderHooks Loader = kNoLoader;

// Slots and load counts are read without the table's lock.
HandleHeader *LoadSlot(HandleTypeTable *table, int slot) {
    // The acquire here pairs with the release in StoreSlot, so a reader that sees a block pointer
    // also sees the header fields written before it was stored.
    return std::atomic_ref<HandleHeader *>(table->slots[slot]).load(std::memory_order_acquire);
}

void StoreSlot(HandleTypeTable *table, int slot, HandleHeader *block) {
    std::atomic_ref<HandleHeader *>(table->slots[slot]).store(block, std::memory_order_release);
}

int LoadCount(HandleHeader *block) {
    return std::atomic_ref<int>(block->asyncLoadCount).load(std::memory_order_acquire);
}

void StoreCount(HandleHeader *block, int count) {
    std::atomic_ref<int>(block->asyncLoadCount).store(count, std::memory_order_release);
}

// A macro, so that the lock records the line of each lock site.
#define LOCK_TABLE(table) CRITICALSECTION_LOCK(&(table)->lock)
void UnlockTable(HandleTypeTable *table) {
    UnlockCriticalSection(&table->lock);
}

// The registered table of the handle's own type, or null.
HandleTypeTable *TableOf(DxHandleValue handle) {
    // Bit 31 set means the value is no handle.
    if (handle < 0) {
        return nullptr;
    }
    // HandleTypeOf masks to five bits, so the index always stays within the 32 tables.
    HandleTypeTable *table = &HandleTypeTables[HandleTypeOf(handle)];
    return table->registered ? table : nullptr;
}

// Step 2 of the check sequence: the block of a live handle of this table, or null.
HandleHeader *FindBlock(HandleTypeTable *table, DxHandleValue handle) {
    // The type bits matter when the table was chosen by a separate type argument, as in
    // CheckHandleNoWait: a live handle of another type is refused there.
    if (handle < 0 || (handle & kHandleTypeBits) != table->typeBits) {
        return nullptr;
    }
    int slot = HandleSlotOf(handle);
    // The slot field can reach 2^18-1 while this table may be much smaller.
    if (slot >= table->maximum) {
        return nullptr;
    }
    HandleHeader *block = LoadSlot(table, slot);
    // A reused slot carries a new check value. If a handle with check 5 in slot 3 is freed and
    // slot 3 is re-added with check 6, the old value fails here.
    if (block == nullptr || (block->checkValue << kHandleCheckShift) != (handle & kHandleCheckBits)) {
        return nullptr;
    }
    return block;
}

// Runs under the lock with liveCount below maximum. The order of preference is: the requested slot
// if it is free, slot 0 for an empty table, one past the highest slot, one below the lowest (never
// 0), and finally a scan from slot 0.
int ChooseSlot(const HandleTypeTable *table, DxHandleValue requested) {
    if (requested >= 0) {
        int slot = HandleSlotOf(requested);
        if (table->slots[slot] == nullptr) {
            return slot;
        }
    }
    if (table->liveCount == 0) {
        return 0;
    }
    if (table->highestSlot + 1 < table->maximum) {
        return table->highestSlot + 1;
    }
    if (table->lowestSlot - 1 >= 1) {
        return table->lowestSlot - 1;
    }
    // Reached only when both ends are taken. Because liveCount is below maximum, the scan meets a
    // null slot before index maximum.
    int slot = 0;
    while (table->slots[slot] != nullptr) {
        ++slot;
    }
    return slot;
}

// Waits, off the table's lock, until the block's pending loads are done,
// serving the main-thread queue so that a loader waiting on it can finish.
void WaitForLoadsUnlocked(HandleTypeTable *table, HandleHeader *block) {
    // The lock must be released here, because a loader thread ends its load through
    // EndHandleAsyncLoad, which takes this lock. The caller holds the lock on entry and holds it
    // again on return.
    UnlockTable(table);
    while (LoadCount(block) != 0) {
        Loader.processMainRequests();
        // SleepMs(0) gives up the rest of the time slice between polls.
        SleepMs(0);
    }
    LOCK_TABLE(table);
}

} // namespace

const HandleTypeInfo *FindHandleTypeInfo(int type) {
    for (const HandleTypeInfo &info : kHandleTypeInfos) {
        if (info.type == type) {
            return &info;
        }
    }
    return nullptr;
}

HandleTypeTable *GetHandleTypeTable(int type) {
    if (type < 0 || type >= kHandleTypeCount) {
        return nullptr;
    }
    return &HandleTypeTables[type];
}

void SetHandleLoaderHooks(const HandleLoaderHooks *hooks) {
    Loader = hooks != nullptr ? *hooks : kNoLoader;
}

int InitHandleType(int type, int blockSize, int maximum, HandleInitRoutine initRoutine, HandleEndRoutine endRoutine,
                   HandleDumpRoutine dumpRoutine, const char16_t *name) {
    HandleTypeTable *table = GetHandleTypeTable(type);
    // A second registration of the same type is refused, so it cannot leak the first slot array.
    if (table == nullptr || table->registered) {
        return -1;
    }
    // The value layout has 18 slot bits, and every block starts with the header.
    if (maximum <= 0 || maximum > kHandleSlotLimit || blockSize < static_cast<int>(sizeof(HandleHeader))) {
        return -1;
    }
    // One pointer per slot. ChooseSlot and FindBlock treat a null entry as a free slot.
    auto **slots = static_cast<HandleHeader **>(DXCALLOC(sizeof(HandleHeader *) * static_cast<size_t>(maximum)));
    if (slots == nullptr) {
        return -1;
    }
    table->slots = slots;
    table->typeBits = type << kHandleTypeShift;
    table->blockSize = blockSize;
    table->maximum = maximum;
    table->liveCount = 0;
    table->lowestSlot = 0;
    table->highestSlot = 0;
    table->initRoutine = initRoutine;
    table->endRoutine = endRoutine;
    table->dumpRoutine = dumpRoutine;
    table->name = name;
    int length = 0;
    if (name != nullptr) {
        // Copies at most 63 units, so nameUtf16 always ends in a terminator; a longer name is cut
        // short and a null name gives an empty one. This copy is what AddHandle's log messages
        // print.
        for (; length < 63 && name[length] != 0; ++length) {
            table->nameUtf16[length] = name[length];
        }
    }
    table->nameUtf16[length] = 0;
    table->deferredCount = 0;
    InitHandleList(&table->allHead, &table->allTail);
    InitHandleList(&table->deferredHead, &table->deferredTail);
    InitCriticalSection(&table->lock);
    table->registered = 1;
    return 0;
}

int TermHandleType(int type) {
    HandleTypeTable *table = GetHandleTypeTable(type);
    if (table == nullptr || !table->registered) {
        return -1;
    }
    // Every live handle, queued ones included, is freed through its end routine before the slot
    // array is released.
    DeleteAllHandlesOfType(type, nullptr);
    DXFREE(table->slots);
    DeleteCriticalSectionRecord(&table->lock);
    table->registered = 0;
    table->slots = nullptr;
    table->typeBits = 0;
    table->blockSize = 0;
    table->maximum = 0;
    table->liveCount = 0;
    table->lowestSlot = 0;
    table->highestSlot = 0;
    table->initRoutine = nullptr;
    table->endRoutine = nullptr;
    table->dumpRoutine = nullptr;
    table->name = nullptr;
    table->nameUtf16[0] = 0;
    table->deferredCount = 0;
    table->allHead = table->allTail = table->deferredHead = table->deferredTail = HandleListNode{};
    return 0;
}

DxHandleValue AddHandle(int type, int loading, DxHandleValue requested) {
    HandleTypeTable *table = GetHandleTypeTable(type);
    if (table == nullptr || !table->registered) {
        return -1;
    }
    // A requested value names a slot of this table; anything else cannot be re-created.
    if (requested >= 0 && HandleSlotOf(requested) >= table->maximum) {
        return -1;
    }
    LOCK_TABLE(table);
    if (table->liveCount >= table->maximum) {
        UnlockTable(table);
        PrintLogUtf16(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", table->nameUtf16,
                      table->maximum);
        return -1;
    }
    int slot = ChooseSlot(table, requested);
    auto *block = static_cast<HandleHeader *>(DXCALLOC(static_cast<size_t>(table->blockSize)));
    if (block == nullptr) {
        UnlockTable(table);
        PrintLogUtf16(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", table->nameUtf16);
        return -1;
    }
    // The counter gives 1, 2, … 254, then 255 wraps to 0, so 255 is never a check value. A
    // requested value reuses its own check and leaves the counter alone, so a re-created handle
    // keeps its old value when its slot was free.
    int check;
    if (requested >= 0) {
        check = HandleCheckOf(requested);
    } else {
        check = table->checkCounter + 1;
        if (check == 255) {
            check = 0;
        }
        table->checkCounter = check;
    }
    block->checkValue = check;
    block->blockSize = table->blockSize;
    block->deleteAfterLoad = 0;
    block->loadEndRoutine = nullptr;
    block->loadEndData = 0;
    block->requestId = -1;
    // Starting the count at 1 makes CheckHandle wait on a handle created for loading until
    // EndHandleAsyncLoad brings it to 0.
    block->asyncLoadCount = loading ? 1 : 0;
    // Example: check 1, type Graph (1) and slot 0 give (1 << 18) | (1 << 26) | 0 = 0x04040000.
    DxHandleValue handle = (check << kHandleCheckShift) | table->typeBits | slot;
    block->handle = handle;
    // The block is published after its header fields are set but before initRoutine runs, so a
    // lookup without the lock may find it before initialization is done.
    StoreSlot(table, slot, block);
    if (table->liveCount == 0) {
        table->lowestSlot = slot;
        table->highestSlot = slot;
    } else {
        table->lowestSlot = slot < table->lowestSlot ? slot : table->lowestSlot;
        table->highestSlot = slot > table->highestSlot ? slot : table->highestSlot;
    }
    ++table->liveCount;
    // The all-list holds every live block, newest first, behind allHead.
    AddHandleListNode(&table->allHead, &block->allNode, handle, block);
    if (table->initRoutine != nullptr) {
        table->initRoutine(block);
    }
    UnlockTable(table);
    return handle;
}

// Either flag queues the block instead of freeing it. A queued block stays findable until
// ProcessDeferredHandleDeletes frees it, and queuing it twice is refused with -1.
int DeleteHandle(DxHandleValue handle, int deferred, int deferredByLoad) {
    HandleTypeTable *table = TableOf(handle);
    if (table == nullptr) {
        return -1;
    }
    LOCK_TABLE(table);
    HandleHeader *block = FindBlock(table, handle);
    if (block == nullptr || block->deferred) {
        UnlockTable(table);
        return -1;
    }
    if (deferred || deferredByLoad) {
        AddHandleListNode(&table->deferredHead, &block->deferredNode, handle, block);
        block->deferred = 1;
        ++table->deferredCount;
    } else {
        FreeHandle(table, block);
    }
    UnlockTable(table);
    return 0;
}

// Must be called with the lock held, and it may drop and retake that lock while waiting. With a
// known request, deleteRequest with onlyIfNotStarted: 0 (removed) or -1 (none) frees at once
// despite the count, while -2 (started) waits for the loads to end.
int FreeHandle(HandleTypeTable *table, HandleHeader *block) {
    int slot = HandleSlotOf(block->handle);
    if (LoadCount(block) != 0) {
        bool freeNow = false;
        if (block->requestId >= 0) {
            int removed = Loader.deleteRequest(block->requestId, 1);
            freeNow = removed == 0 || removed == -1;
        }
        if (!freeNow) {
            WaitForLoadsUnlocked(table, block);
            // While the lock was released another thread may have freed the block, so the slot is
            // compared with this block pointer again.
            if (LoadSlot(table, slot) != block) {
                return 0; // freed by another thread while this one waited
            }
        }
    }
    // An end routine that returns 1 leaves everything in place: the slot, both lists, the counts
    // and the deferred mark.
    if (table->endRoutine != nullptr && table->endRoutine(block) == 1) {
        return 1;
    }
    // Written before the block goes, so whoever registered the flag learns that the handle is
    // gone.
    if (block->lostFlag != nullptr) {
        *block->lostFlag = -1;
    }
    RemoveHandleListNode(&block->allNode);
    if (block->deferred) {
        RemoveHandleListNode(&block->deferredNode);
        block->deferred = 0;
        --table->deferredCount;
    }
    // The slot is cleared before the free, so lookups made without the lock stop finding the
    // block.
    StoreSlot(table, slot, nullptr);
    DXFREE(block);
    --table->liveCount;
    if (table->liveCount == 0) {
        table->lowestSlot = 0;
        table->highestSlot = 0;
        return 0;
    }
    // The bounds are rebuilt by scanning past empty slots. With live slots 2, 5 and 9, freeing 9
    // scans 8, 7, 6 and sets highest to 5; freeing 2 then scans 3, 4 and sets lowest to 5.
    if (slot == table->highestSlot) {
        int next = slot - 1;
        while (next > 0 && table->slots[next] == nullptr) {
            --next;
        }
        table->highestSlot = next;
    }
    if (slot == table->lowestSlot) {
        int next = slot + 1;
        while (next < table->maximum - 1 && table->slots[next] == nullptr) {
            ++next;
        }
        table->lowestSlot = next;
    }
    return 0;
}

// The block is looked up before the lock is taken. When the size is unchanged, the call returns 0
// without locking.
int ResizeHandleData(DxHandleValue handle, int newSize) {
    HandleTypeTable *table = TableOf(handle);
    if (table == nullptr) {
        return -1;
    }
    HandleHeader *block = FindBlock(table, handle);
    if (block == nullptr || newSize < static_cast<int>(sizeof(HandleHeader))) {
        return -1;
    }
    if (newSize == block->blockSize) {
        return 0;
    }
    LOCK_TABLE(table);
    auto *moved = static_cast<HandleHeader *>(DXREALLOC(block, static_cast<size_t>(newSize)));
    if (moved == nullptr) {
        UnlockTable(table);
        return -1;
    }
    // The list nodes are embedded in the block, and their neighbours still point at the old
    // address. So the slot, each node's data pointer and the neighbours' links are all pointed at
    // the new block.
    if (moved != block) {
        StoreSlot(table, HandleSlotOf(handle), moved);
        moved->allNode.data = moved;
        RelinkHandleListNode(&moved->allNode);
        if (moved->deferred) {
            moved->deferredNode.data = moved;
            RelinkHandleListNode(&moved->deferredNode);
        }
    }
    moved->blockSize = newSize;
    UnlockTable(table);
    return 0;
}

HandleHeader *GetHandleData(DxHandleValue handle) {
    HandleTypeTable *table = TableOf(handle);
    return table != nullptr ? FindBlock(table, handle) : nullptr;
}

// Each pass takes the lock, frees the first block from lowestSlot up that the filter does not
// keep, and releases the lock. The scan restarts every time because FreeHandle may drop the lock
// and let the table change.
int DeleteAllHandlesOfType(int type, HandleFilterRoutine filter) {
    HandleTypeTable *table = GetHandleTypeTable(type);
    if (table == nullptr || !table->registered) {
        return -1;
    }
    for (;;) {
        LOCK_TABLE(table);
        HandleHeader *found = nullptr;
        if (table->liveCount > 0) {
            for (int slot = table->lowestSlot; slot <= table->highestSlot; ++slot) {
                HandleHeader *block = table->slots[slot];
                if (block != nullptr && (filter == nullptr || filter(block) == 0)) {
                    found = block;
                    break;
                }
            }
        }
        if (found == nullptr) {
            UnlockTable(table);
            return 0;
        }
        // Freed directly rather than through DeleteHandle, which refuses a
        // handle already queued for deferred deletion and would be met again
        // by every scan.
        FreeHandle(table, found);
        UnlockTable(table);
    }
}

HandleHeader *CheckHandleNoWait(int type, DxHandleValue handle) {
    HandleTypeTable *table = GetHandleTypeTable(type);
    if (table == nullptr || !table->registered) {
        return nullptr;
    }
    return FindBlock(table, handle);
}

// With several pending loads, or no known request, CheckHandle waits for the count to reach zero.
// Otherwise it waits on the single request. The final lookup repeats the check because the handle
// may have been freed during the wait. Off the main thread, WaitHandleAsyncLoad returns -1, so a
// loading handle gives null there.
HandleHeader *CheckHandle(int type, DxHandleValue handle) {
    HandleHeader *block = CheckHandleNoWait(type, handle);
    if (block == nullptr || LoadCount(block) == 0) {
        return block;
    }
    int result;
    if (LoadCount(block) > 1 || block->requestId < 0) {
        result = WaitHandleAsyncLoad(handle);
    } else {
        result = Loader.waitRequest(block->requestId);
        // The request may have ended and left its slot since the count was
        // read: the wait then finds no request, and the count says whether
        // the load is over.
        if (result != 0) {
            result = WaitHandleAsyncLoad(handle);
        }
    }
    if (result != 0) {
        return nullptr;
    }
    return CheckHandleNoWait(type, handle);
}

// Returns -1 for a dead handle, 1 while loads are pending and 0 once they are done.
int IsHandleAsyncLoading(DxHandleValue handle) {
    HandleHeader *block = GetHandleData(handle);
    if (block == nullptr) {
        return -1;
    }
    return LoadCount(block) != 0 ? 1 : 0;
}

int BeginHandleAsyncLoad(DxHandleValue handle, int requestId) {
    HandleTypeTable *table = TableOf(handle);
    if (table == nullptr) {
        return -1;
    }
    LOCK_TABLE(table);
    HandleHeader *block = FindBlock(table, handle);
    if (block == nullptr) {
        UnlockTable(table);
        return -1;
    }
    // The increment happens under the lock, and the release store lets lock-free readers see it.
    // requestId keeps only the latest request.
    StoreCount(block, block->asyncLoadCount + 1);
    block->requestId = requestId;
    UnlockTable(table);
    return 0;
}

int EndHandleAsyncLoad(DxHandleValue handle) {
    HandleTypeTable *table = TableOf(handle);
    if (table == nullptr) {
        return -1;
    }
    LOCK_TABLE(table);
    HandleHeader *block = FindBlock(table, handle);
    if (block == nullptr || block->asyncLoadCount <= 0) {
        UnlockTable(table);
        return -1;
    }
    // When the count reaches zero, the load-end routine runs with the table lock still held.
    StoreCount(block, block->asyncLoadCount - 1);
    if (block->asyncLoadCount == 0) {
        if (block->loadEndRoutine != nullptr) {
            block->loadEndRoutine(handle, block->loadEndData);
        }
        // The routine may have deleted the handle.
        block = FindBlock(table, handle);
        // A handle marked deleteAfterLoad is queued rather than freed here, so the main thread
        // frees it later.
        if (block != nullptr && block->deleteAfterLoad && !block->deferred) {
            DeleteHandle(handle, 1, 0);
        }
    }
    UnlockTable(table);
    return 0;
}

bool WaitForLoadBegun(DxHandleValue handle) {
    for (;;) {
        // IsHandleAsyncLoading returns -1 for a vanished handle, which ends the wait with false; 1
        // ends it with true.
        const int loading = IsHandleAsyncLoading(handle);
        if (loading != 0) {
            return loading > 0;
        }
        std::this_thread::yield();
    }
}

int WaitHandleAsyncLoad(DxHandleValue handle) {
    // Only the main thread may wait here. While the lock is released, the wait serves the
    // main-thread queue so that loads needing it can end. It returns 0 even when the handle was
    // freed during the wait.
    if (!Loader.isMainThread()) {
        return -1;
    }
    HandleTypeTable *table = TableOf(handle);
    if (table == nullptr) {
        return -1;
    }
    LOCK_TABLE(table);
    HandleHeader *block = FindBlock(table, handle);
    if (block == nullptr) {
        UnlockTable(table);
        return -1;
    }
    // Each pass looks the handle up again: a loader may free it once its load ends.
    while (block != nullptr && LoadCount(block) != 0) {
        UnlockTable(table);
        Loader.processMainRequests();
        SleepMs(1);
        LOCK_TABLE(table);
        block = FindBlock(table, handle);
    }
    UnlockTable(table);
    return 0;
}

// For each table, the deferred list is scanned from the tail, the oldest entry, for a block with
// no pending load; that block is freed and the scan starts again. With waitForAll, passes repeat,
// serving main-thread requests, until no table has anything queued.
int ProcessDeferredHandleDeletes(int waitForAll) {
    if (!Loader.isMainThread()) {
        return -1;
    }
    uint32_t start = static_cast<uint32_t>(GetMillisecondCount());
    for (;;) {
        int stillQueued = 0;
        for (HandleTypeTable &table : HandleTypeTables) {
            if (!table.registered) {
                continue;
            }
            // The queue is looked at under the lock: loader threads queue handles too.
            LOCK_TABLE(&table);
            for (;;) {
                HandleHeader *ready = nullptr;
                for (HandleListNode *node = table.deferredTail.previous; node != &table.deferredHead;
                     node = node->previous) {
                    auto *block = static_cast<HandleHeader *>(node->data);
                    if (LoadCount(block) == 0) {
                        ready = block;
                        break;
                    }
                }
                if (ready == nullptr) {
                    break;
                }
                FreeHandle(&table, ready);
                // The time budget is 2 ms from the start of the call. Once it is spent, each later
                // table frees at most one block per pass. The unsigned difference copes with
                // counter wrap: start 0xFFFFFFFF and now 1 give 2.
                if (((static_cast<uint32_t>(GetMillisecondCount()) - start) & 0x7FFFFFFF) >= 2) {
                    break;
                }
            }
            // deferredCount also counts queued blocks that are still loading, so waitForAll keeps
            // going until they finish and are freed.
            stillQueued += table.deferredCount;
            UnlockTable(&table);
        }
        if (!waitForAll || stillQueued == 0) {
            return 0;
        }
        Loader.processMainRequests();
    }
}

int SetHandleLostFlag(DxHandleValue handle, int *lostFlag) {
    HandleHeader *block = GetHandleData(handle);
    if (block == nullptr) {
        return -1;
    }
    // Stored without the lock. FreeHandle writes -1 through this pointer, so the int it points to
    // must outlive the handle.
    block->lostFlag = lostFlag;
    return 0;
}

// The head and tail are sentinels with key -1 and null data; an empty list is head->next == tail.
void InitHandleList(HandleListNode *head, HandleListNode *tail) {
    head->key = -1;
    head->data = nullptr;
    head->previous = nullptr;
    head->next = tail;
    tail->key = -1;
    tail->data = nullptr;
    tail->previous = head;
    tail->next = nullptr;
}

// Each new node goes directly behind the head, which keeps the list newest first.
void AddHandleListNode(HandleListNode *head, HandleListNode *node, int key, void *data) {
    node->key = key;
    node->data = data;
    node->previous = head;
    node->next = head->next;
    head->next->previous = node;
    head->next = node;
}

void RemoveHandleListNode(HandleListNode *node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->next = nullptr;
    node->previous = nullptr;
}

// The node's own previous and next must already be correct, as they are after the block was moved
// with its contents.
void RelinkHandleListNode(HandleListNode *node) {
    node->previous->next = node;
    node->next->previous = node;
}

void InitPtrList(PtrListNode *head, PtrListNode *tail) {
    head->data = nullptr;
    head->previous = nullptr;
    head->next = tail;
    tail->data = nullptr;
    tail->previous = head;
    tail->next = nullptr;
}

void AddPtrListNode(PtrListNode *head, PtrListNode *node, void *data) {
    node->data = data;
    node->previous = head;
    node->next = head->next;
    head->next->previous = node;
    head->next = node;
}

// Unlike RemoveHandleListNode, this leaves the removed node's own links as they were.
void RemovePtrListNode(PtrListNode *node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
}
