/*
 * Backs the Duze2D framework with the layer's heap and character codes. Framework objects are
 * allocated through CubismAllocate. Strings keep their UTF-8 text inline or on the heap, cache a
 * hash for quick comparison, and build code-page and UTF-16 views only when asked. The JSON value
 * classes fall back to process-wide shared values, which exist only between CreateJsonSharedValues
 * and DeleteJsonSharedValues. DeleteCubismSingletons frees the render-state store and the shared
 * framework object and nulls both.
 */
#include "rezov/model/framework_support.h"

#include <cstring>

#include "rezov/base/char_code.h"
#include "rezov/base/string_functions.h"

namespace {
constexpr const char *kFrameworkFile = "DxUseCLibDuze2DCubism4";
}

// The second argument is ignored; every block is tagged with the framework's file name and this
// line as its source for MemAlloc.
void *CubismAllocate(size_t size, uint32_t) {
    return MemAlloc(size, kFrameworkFile, __LINE__);
}
void CubismDeallocate(void *memory) {
    MemFree(memory);
}

// Walks from the last byte to the first, so the first byte gets weight 1 and the last 31^(n-1).
// For "ab" the loop gives 98, then 98*31+97 = 3135. Bytes are sign-extended and the sum wraps as
// unsigned, and the result is never -1.
int32_t CsmStringHash(const char *text, int32_t length) {
    uint32_t hash = 0;
    // The terminator at index length adds nothing.
    for (int32_t i = length - 1; i >= 0; --i) {
        hash = hash * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
    }
    const auto result = static_cast<int32_t>(hash);
    return result == -1 ? -2 : result;
}

D_csmString::D_csmString() = default;

// A zero length leaves the string empty with hash 0; the hash is set only once Store succeeds.
D_csmString::D_csmString(const char *utf8) {
    const int32_t length = CodeStrLen(kCharCodeUtf8, utf8);
    if (length > 0 && Store(utf8, length) == 0) {
        hash_ = CsmStringHash(TextPointer(), length_);
    }
}

// Takes over the cached hash instead of recomputing it; the conversion views are not copied and
// are rebuilt on demand.
D_csmString::D_csmString(const D_csmString &other) {
    if (Store(other.TextPointer(), other.length_) == 0) {
        hash_ = other.hash_;
    }
}

D_csmString &D_csmString::operator=(const D_csmString &other) {
    if (this != &other) {
        Clear();
        if (Store(other.TextPointer(), other.length_) == 0) {
            hash_ = other.hash_;
        }
    }
    return *this;
}

// Clear comes first because Store does nothing for a zero length, so assigning an empty text must
// already have emptied the string.
D_csmString &D_csmString::operator=(const char *utf8) {
    Clear();
    if (Store(utf8, CodeStrLen(kCharCodeUtf8, utf8)) == 0) {
        hash_ = CsmStringHash(TextPointer(), length_);
    }
    return *this;
}

D_csmString::~D_csmString() {
    Release();
}

// Lengths up to 62 fit inlineText_ with their terminator; 63 and above take a heap block of length
// + 1, so 63 bytes use 64. A text that moves back inline frees the old block. The hash is left to
// the caller, and the views are dropped because they describe the old text.
int D_csmString::Store(const char *text, int32_t length) {
    if (length <= 0) {
        return 0;
    }
    char *target = inlineText_;
    if (length >= kInlineLimit) {
        char *block = static_cast<char *>(DXALLOC(static_cast<size_t>(length) + 1));
        if (block == nullptr) {
            // Never leave a length without text behind it.
            Clear();
            return -1;
        }
        MemFree(heapText_);
        heapText_ = block;
        target = block;
    } else {
        MemFree(heapText_);
        heapText_ = nullptr;
    }
    std::memmove(target, text, static_cast<size_t>(length));
    target[length] = 0;
    length_ = length;
    DropViews();
    return 0;
}

void D_csmString::DropViews() {
    MemFree(ansiHeap_);
    MemFree(wideHeap_);
    ansiHeap_ = nullptr;
    wideHeap_ = nullptr;
    ansiMade_ = wideMade_ = 0;
    ansiLength_ = wideLength_ = 0;
}

void D_csmString::Release() {
    MemFree(heapText_);
    heapText_ = nullptr;
    DropViews();
}

// Keeps the inline buffer terminated so IsEmpty and TextPointer see an empty text once heapText_
// is null.
void D_csmString::MakeEmpty() {
    length_ = 0;
    hash_ = 0;
    inlineText_[0] = 0;
}

void D_csmString::Clear() {
    Release();
    MakeEmpty();
}

bool D_csmString::operator==(const D_csmString &other) const {
    // Equal texts have equal lengths and hashes, so either mismatch rejects without touching the
    // bytes.
    if (length_ != other.length_ || hash_ != other.hash_) {
        return false;
    }
    // Only equality matters, so the byte order of the comparison is free.
    return std::memcmp(TextPointer(), other.TextPointer(), static_cast<size_t>(length_)) == 0;
}

// Compares length and bytes only; no hash is computed for the argument.
bool D_csmString::operator==(const char *utf8) const {
    if (CodeStrLen(kCharCodeUtf8, utf8) != length_) {
        return false;
    }
    return std::memcmp(TextPointer(), utf8, static_cast<size_t>(length_)) == 0;
}

// The first call asks for the converted size with no target, a count that includes the terminator,
// then converts into ansiInline_ or a heap block. A failed size or allocation returns an empty
// text without setting ansiMade_, so the next call tries again.
const char *D_csmString::AnsiView() {
    if (!ansiMade_) {
        if (CurrentCharCodeFormat == 0) {
            SetDefaultCharCodes();
        }
        const int bytes =
            ConvertStringCharCode(TextPointer(), -1, kCharCodeUtf8, nullptr, SIZE_MAX, CurrentCharCodeFormat);
        if (bytes <= 0) {
            ansiInline_[0] = 0;
            return ansiInline_;
        }
        char *target = ansiInline_;
        // 62 characters plus terminator stay inline, 63 or more go to the heap, matching the
        // choice made on return.
        if (bytes - 1 >= kInlineLimit) {
            target = static_cast<char *>(DXALLOC(static_cast<size_t>(bytes)));
            if (target == nullptr) {
                ansiInline_[0] = 0;
                return ansiInline_;
            }
            ansiHeap_ = target;
        }
        ConvertStringCharCode(TextPointer(), -1, kCharCodeUtf8, target, static_cast<size_t>(bytes),
                              CurrentCharCodeFormat);
        ansiLength_ = bytes - 1;
        ansiMade_ = 1;
    }
    return ansiLength_ < kInlineLimit ? ansiInline_ : ansiHeap_;
}

// Sizes in bytes and halves to UTF-16 units, terminator included. If units - 1 is below 127 the
// text fits wideInline_, else it takes a heap block of units * 2 bytes. Failure again returns an
// empty text and leaves wideMade_ unset.
const char16_t *D_csmString::WideView() {
    if (!wideMade_) {
        const int bytes = ConvertStringCharCode(TextPointer(), -1, kCharCodeUtf8, nullptr, SIZE_MAX, kCharCodeUtf16LE);
        const int units = bytes / 2;
        if (units <= 0) {
            wideInline_[0] = 0;
            return wideInline_;
        }
        char16_t *target = wideInline_;
        if (units - 1 >= kWideInlineLimit) {
            target = static_cast<char16_t *>(DXALLOC(static_cast<size_t>(units) * 2));
            if (target == nullptr) {
                wideInline_[0] = 0;
                return wideInline_;
            }
            wideHeap_ = target;
        }
        ConvertStringCharCode(TextPointer(), -1, kCharCodeUtf8, target, static_cast<size_t>(units) * 2,
                              kCharCodeUtf16LE);
        wideLength_ = units - 1;
        wideMade_ = 1;
    }
    return wideLength_ < kWideInlineLimit ? wideInline_ : wideHeap_;
}

// JSON values.

D_JsonBoolean *JsonValueTrue = nullptr;
D_JsonBoolean *JsonValueFalse = nullptr;
D_JsonError *JsonValueError = nullptr;
D_JsonNullValue *JsonValueNull = nullptr;
D_csmVector<D_csmString> *JsonValueKeyList = nullptr;

namespace {
constexpr const char *kTypeMismatch = "D_JsonError:type mismatch";
}

// Each text accessor goes through the subclass's TextValue, so the pointer belongs to that value's
// string.
const char *D_JsonValue::TextPointer(const D_csmString &defaultText, const D_csmString &indent) {
    return TextValue(defaultText, indent).TextPointer();
}
const char *D_JsonValue::TextPointerAnsi(const D_csmString &defaultText, const D_csmString &indent) {
    return TextValue(defaultText, indent).AnsiView();
}
const char16_t *D_JsonValue::TextPointerWide(const D_csmString &defaultText, const D_csmString &indent) {
    return TextValue(defaultText, indent).WideView();
}
D_csmVector<D_csmString> *D_JsonValue::KeyList() {
    return JsonValueKeyList;
}
// Both branches yield JsonValueError: the null value does not override SetErrorText, so the base
// version returns the shared error unchanged.
D_JsonValue *D_JsonValue::ItemByText(const char *) {
    return JsonValueNull == nullptr ? JsonValueError : JsonValueNull->SetErrorText(kTypeMismatch);
}
D_JsonValue *D_JsonValue::ItemByString(const D_csmString &) {
    return ItemByText(nullptr);
}
// Unlike a text lookup, this writes the type-mismatch message into the shared error value itself,
// so its text changes for every holder.
D_JsonValue *D_JsonValue::ItemByIndex(int32_t) {
    return JsonValueError == nullptr ? nullptr : JsonValueError->SetErrorText(kTypeMismatch);
}
D_JsonValue *D_JsonValue::SetErrorText(const char *) {
    return JsonValueError;
}

// Rewrites text_ on each call, which also drops any views made from it.
D_csmString &D_JsonBoolean::TextValue(const D_csmString &, const D_csmString &) {
    text_ = value_ ? "true" : "false";
    return text_;
}

D_JsonValue *D_JsonError::SetErrorText(const char *text) {
    text_ = text;
    return this;
}

void CreateJsonSharedValues() {
    JsonValueTrue = CubismNew<D_JsonBoolean>(true);
    JsonValueFalse = CubismNew<D_JsonBoolean>(false);
    JsonValueError = CubismNew<D_JsonError>("ERROR", true);
    JsonValueNull = CubismNew<D_JsonNullValue>();
    JsonValueKeyList = CubismNew<D_csmVector<D_csmString>>();
}

// CubismDelete skips null entries, so a partly failed creation is freed as far as it got; nulling
// the pointers makes a second call do nothing.
void DeleteJsonSharedValues() {
    CubismDelete(JsonValueTrue);
    CubismDelete(JsonValueFalse);
    CubismDelete(JsonValueError);
    CubismDelete(JsonValueNull);
    CubismDelete(JsonValueKeyList);
    JsonValueTrue = JsonValueFalse = nullptr;
    JsonValueError = nullptr;
    JsonValueNull = nullptr;
    JsonValueKeyList = nullptr;
}

D_CubismRenderStateStore *CubismRenderStateStore = nullptr;
D_CubismObject *CubismSharedObject = nullptr;

// Empties the stored states before deleting the store; each pointer is nulled so a second call
// finds nothing to delete.
void DeleteCubismSingletons() {
    if (CubismRenderStateStore != nullptr) {
        CubismRenderStateStore->stored.Clear();
        CubismDelete(CubismRenderStateStore);
        CubismRenderStateStore = nullptr;
    }
    if (CubismSharedObject != nullptr) {
        CubismDelete(CubismSharedObject);
        CubismSharedObject = nullptr;
    }
}
