// Object creation by class id: the platform objects the framework asks for
// are the framework's own classes here.
#include "rezov/media/allocator.h"
#include "rezov/media/filter_graph.h"
#include "rezov/media/null_renderer.h"
#include "rezov/media/position_pass_through.h"

HRESULT CoCreateInstance(const GUID &classId, D_IUnknown *outer, uint32_t, const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (classId == CLSID_MemoryAllocator) {
        // The allocator cannot be aggregated.
        return outer != nullptr ? CLASS_E_NOAGGREGATION : CreateCountedMemAllocator(iid, out);
    }
    if (classId == CLSID_SeekingPassThru) {
        return CreateSeekingPassThru(outer, iid, out);
    }
    if (classId == CLSID_FilterGraph) {
        return outer != nullptr ? CLASS_E_NOAGGREGATION : CreateFilterGraphObject(iid, out);
    }
    if (classId == CLSID_NullRenderer) {
        return outer != nullptr ? CLASS_E_NOAGGREGATION : CreateNullRenderer(iid, out);
    }
    return REGDB_E_CLASSNOTREG;
}
