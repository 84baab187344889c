// Typed handles: every resource of the layer is reached through a DxHandleValue
// that names its type, its slot in the type's table and a check value. A table
// per type keeps the data blocks, each starting with a HandleHeader.
#pragma once

#include <cstdint>

#include "rezov/base/critical_section.h"

// Bit 31 always 0 (a negative value is no handle), bits 26-30 the type,
// bits 18-25 the check value, bits 0-17 the slot.
using DxHandleValue = int32_t;

constexpr int kHandleTypeShift = 26;
constexpr int kHandleCheckShift = 18;
constexpr int32_t kHandleTypeBits = 0x1F << kHandleTypeShift;
constexpr int32_t kHandleCheckBits = 0xFF << kHandleCheckShift;
constexpr int32_t kHandleSlotBits = (1 << kHandleCheckShift) - 1;
constexpr int kHandleTypeCount = 32;
constexpr int kHandleSlotLimit = 1 << kHandleCheckShift;

constexpr int HandleTypeOf(DxHandleValue handle) {
    return (handle >> kHandleTypeShift) & 0x1F;
}
constexpr int HandleCheckOf(DxHandleValue handle) {
    return (handle & kHandleCheckBits) >> kHandleCheckShift;
}
constexpr int HandleSlotOf(DxHandleValue handle) {
    return handle & kHandleSlotBits;
}

// HandleType values.
constexpr int kHandleTypeGraph = 1;
constexpr int kHandleTypeSoftImage = 2;
constexpr int kHandleTypeSound = 3;
constexpr int kHandleTypeSoftSound = 4;
constexpr int kHandleTypeMusic = 5;
constexpr int kHandleTypeMovie = 6;
constexpr int kHandleTypeMask = 7;
constexpr int kHandleTypeFont = 8;
constexpr int kHandleTypeKeyInput = 9; // own table of 256, same value layout
constexpr int kHandleTypeNetwork = 10; // never registered: every operation fails
constexpr int kHandleTypeShader = 12;
constexpr int kHandleTypeModelBase = 13;
constexpr int kHandleTypeModel = 14;
constexpr int kHandleTypeVertexBuffer = 15;
constexpr int kHandleTypeIndexBuffer = 16;
constexpr int kHandleTypeFile = 17;
constexpr int kHandleTypeShadowMap = 18;
constexpr int kHandleTypeShaderConstantBuffer = 19;
constexpr int kHandleTypeDuze2DModel = 20;

// The name and maximum count each registering type passes to InitHandleType.
struct HandleTypeInfo {
    int type;
    const char16_t *name;
    int maximum;
};

// Null for a type that registers no table.
const HandleTypeInfo *FindHandleTypeInfo(int type);

struct HandleListNode {
    int key;
    void *data;
    HandleListNode *next;
    HandleListNode *previous;
};

// Same as HandleListNode without the key; used by the sound component.
struct PtrListNode {
    void *data;
    PtrListNode *previous;
    PtrListNode *next;
};

using HandleLoadEndRoutine = void (*)(DxHandleValue handle, int data);

// The start of every handle's data block; the type's own fields follow.
struct HandleHeader {
    int checkValue;
    DxHandleValue handle;
    int blockSize;
    int *lostFlag; // set to -1 when the handle is freed
    int asyncLoadCount;
    int asyncLoadResult;
    int requestId; // slot of the pending load request, -1 when none is known
    int deleteAfterLoad;
    HandleLoadEndRoutine loadEndRoutine;
    int loadEndData;
    HandleListNode allNode;
    int deferred;
    HandleListNode deferredNode;
};

using HandleInitRoutine = int (*)(HandleHeader *block);
using HandleEndRoutine = int (*)(HandleHeader *block); // 1 keeps the handle
using HandleDumpRoutine = int (*)(HandleHeader *block);
using HandleFilterRoutine = int (*)(HandleHeader *block); // non-zero keeps the handle

struct HandleTypeTable {
    int registered = 0;
    HandleHeader **slots = nullptr;
    HandleListNode allHead{}, allTail{};
    int typeBits = 0;
    int blockSize = 0;
    int maximum = 0;
    int liveCount = 0;
    int lowestSlot = 0;
    int highestSlot = 0;
    int checkCounter = 0; // kept across TermHandleType and a later registration
    TracedCriticalSection lock;
    HandleInitRoutine initRoutine = nullptr;
    HandleEndRoutine endRoutine = nullptr;
    HandleDumpRoutine dumpRoutine = nullptr; // stored, never called
    const char16_t *name = nullptr;
    char16_t nameUtf16[64] = {};
    int deferredCount = 0;
    HandleListNode deferredHead{}, deferredTail{};
};

// Null for a type outside 0..31.
HandleTypeTable *GetHandleTypeTable(int type);

int InitHandleType(int type, int blockSize, int maximum, HandleInitRoutine initRoutine, HandleEndRoutine endRoutine,
                   HandleDumpRoutine dumpRoutine, const char16_t *name);
int TermHandleType(int type);

DxHandleValue AddHandle(int type, int loading, DxHandleValue requested);
int DeleteHandle(DxHandleValue handle, int deferred, int deferredByLoad);
// 0 when freed, 1 when the end routine kept the handle. Called with the table's lock held.
int FreeHandle(HandleTypeTable *table, HandleHeader *block);
int ResizeHandleData(DxHandleValue handle, int newSize);
HandleHeader *GetHandleData(DxHandleValue handle);
int DeleteAllHandlesOfType(int type, HandleFilterRoutine filter);

// The check sequence every public call runs on a handle of its type, without
// a lock: the block, or null when the handle fails. CheckHandle also waits
// for pending loads; CheckHandleNoWait is for calls that work on a loading handle.
HandleHeader *CheckHandleNoWait(int type, DxHandleValue handle);
HandleHeader *CheckHandle(int type, DxHandleValue handle);

int IsHandleAsyncLoading(DxHandleValue handle);
int BeginHandleAsyncLoad(DxHandleValue handle, int requestId);
int EndHandleAsyncLoad(DxHandleValue handle);
// A request body may start before its caller has recorded the pending load on
// the handle (the caller learns the request's slot only once it is queued);
// the body waits for that first, so that its end of the load is not lost.
// False when the handle is gone.
bool WaitForLoadBegun(DxHandleValue handle);
int WaitHandleAsyncLoad(DxHandleValue handle);
int ProcessDeferredHandleDeletes(int waitForAll);
int SetHandleLostFlag(DxHandleValue handle, int *lostFlag);

// The asynchronous loader fills this seam when it starts; until then there is
// no loader: every thread counts as the main thread and no request exists.
struct HandleLoaderHooks {
    int (*isMainThread)();
    int (*waitRequest)(int requestId);
    // 0 removed, -1 none in the slot, -2 already started.
    int (*deleteRequest)(int requestId, int onlyIfNotStarted);
    int (*processMainRequests)();
};
// Null restores the defaults.
void SetHandleLoaderHooks(const HandleLoaderHooks *hooks);

// Lists run from the newest node (behind the head) to the oldest.
void InitHandleList(HandleListNode *head, HandleListNode *tail);
void AddHandleListNode(HandleListNode *head, HandleListNode *node, int key, void *data);
void RemoveHandleListNode(HandleListNode *node);
// Repairs the neighbours' links after the node's block moved.
void RelinkHandleListNode(HandleListNode *node);
void InitPtrList(PtrListNode *head, PtrListNode *tail);
void AddPtrListNode(PtrListNode *head, PtrListNode *node, void *data);
void RemovePtrListNode(PtrListNode *node);
