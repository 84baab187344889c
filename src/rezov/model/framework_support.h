// The Duze2D framework's support classes, bound to the layer's heap and
// character codes: the allocator, the string class with lazily made
// code-page and UTF-16 views, the JSON value hierarchy and its shared values,
// the vector template and the render-state store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "rezov/base/memory.h"

// The framework allocator: the layer's heap, tagged with the framework's file.
void *CubismAllocate(size_t size, uint32_t ignored = 0);
void CubismDeallocate(void *memory);

// Makes an object in framework memory; null when the allocation fails.
template <typename T, typename... Args> T *CubismNew(Args &&...args) {
    void *memory = CubismAllocate(sizeof(T));
    return memory == nullptr ? nullptr : new (memory) T(static_cast<Args &&>(args)...);
}
// Destroys in place through the virtual destructor, then frees.
template <typename T> void CubismDelete(T *object) {
    if (object != nullptr) {
        object->~T();
        CubismDeallocate(object);
    }
}

// Reverse-weighted x31 over signed bytes, the terminator first; -1 becomes -2.
int32_t CsmStringHash(const char *text, int32_t length);

class D_csmString {
public:
    static constexpr int32_t kInlineLimit = 63;      // bytes below this stay inline
    static constexpr int32_t kWideInlineLimit = 127; // UTF-16 units below this stay inline

    D_csmString();
    explicit D_csmString(const char *utf8);
    D_csmString(const D_csmString &other);
    D_csmString &operator=(const D_csmString &other); // deep copy
    D_csmString &operator=(const char *utf8);
    virtual ~D_csmString();

    // 0, or -1 when the heap block could not be had (the string is then empty).
    int Store(const char *text, int32_t length);
    void Clear();
    bool IsEmpty() const { return heapText_ == nullptr && inlineText_[0] == 0; }
    const char *TextPointer() const { return length_ < kInlineLimit ? inlineText_ : heapText_; }
    int32_t Length() const { return length_; }
    int32_t Hash() const { return hash_; }
    bool UsesHeap() const { return heapText_ != nullptr; }
    bool operator==(const D_csmString &other) const;
    bool operator==(const char *utf8) const;
    // The text in the layer's current char code, made on first use.
    const char *AnsiView();
    // The text in UTF-16, made on first use.
    const char16_t *WideView();

private:
    void DropViews();
    void Release();
    void MakeEmpty();

    char *heapText_ = nullptr;
    int32_t length_ = 0;
    int32_t hash_ = 0;
    char inlineText_[64] = {};
    uint8_t ansiMade_ = 0;
    char *ansiHeap_ = nullptr;
    int32_t ansiLength_ = 0;
    char ansiInline_[64] = {};
    uint8_t wideMade_ = 0;
    char16_t *wideHeap_ = nullptr;
    int32_t wideLength_ = 0;
    char16_t wideInline_[128] = {};
};

template <typename T> class D_csmVector {
public:
    D_csmVector() = default;
    D_csmVector(const D_csmVector &) = delete;
    D_csmVector &operator=(const D_csmVector &) = delete;
    virtual ~D_csmVector() { Clear(); }

    // Grows by doubling; 0, or -1 when the heap block could not be had.
    int PushBack(const T &value) {
        if (count_ == capacity_) {
            const int32_t grown = capacity_ == 0 ? 8 : capacity_ * 2;
            T *array = static_cast<T *>(DXALLOC(sizeof(T) * static_cast<size_t>(grown)));
            if (array == nullptr) {
                return -1;
            }
            for (int32_t i = 0; i < count_; ++i) {
                new (&array[i]) T(data_[i]);
                data_[i].~T();
            }
            MemFree(data_);
            data_ = array;
            capacity_ = grown;
        }
        new (&data_[count_++]) T(value);
        return 0;
    }
    // Destroys every element (plain records need no per-element work), frees
    // the array and zeroes all three fields.
    void Clear() {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (int32_t i = 0; i < count_; ++i) {
                data_[i].~T();
            }
        }
        MemFree(data_);
        data_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }
    int32_t Size() const { return count_; }
    T &operator[](int32_t index) { return data_[index]; }

private:
    T *data_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

class D_JsonValue {
public:
    D_JsonValue() = default;
    explicit D_JsonValue(const char *text) : text_(text) {}
    virtual ~D_JsonValue() = default;

    virtual D_csmString &TextValue(const D_csmString &defaultText, const D_csmString &indent) = 0;
    virtual const char *TextPointer(const D_csmString &defaultText, const D_csmString &indent);
    virtual const char *TextPointerAnsi(const D_csmString &defaultText, const D_csmString &indent);
    virtual const char16_t *TextPointerWide(const D_csmString &defaultText, const D_csmString &indent);
    virtual int32_t IntegerValue(int32_t defaultValue) { return defaultValue; }
    virtual float FloatValue(float defaultValue) { return defaultValue; }
    virtual bool BoolValue(bool defaultValue) { return defaultValue; }
    virtual int32_t ElementCount() { return 0; }
    virtual void *ArrayOrDefault(void *defaultValue) { return defaultValue; }
    virtual void *MapOrDefault(void *defaultValue) { return defaultValue; }
    virtual D_csmVector<D_csmString> *KeyList();
    virtual D_JsonValue *ItemByText(const char *key);
    virtual D_JsonValue *ItemByString(const D_csmString &key);
    virtual D_JsonValue *ItemByIndex(int32_t index);
    virtual bool IsErrorValue() { return false; }
    virtual bool IsNullValue() { return false; }
    virtual bool IsBoolValue() { return false; }
    virtual bool IsFloatValue() { return false; }
    virtual bool IsStringValue() { return false; }
    virtual bool IsArrayValue() { return false; }
    virtual bool IsMapValue() { return false; }
    virtual bool EqualsBool(bool) { return false; }
    virtual bool EqualsNumberA(int32_t) { return false; }
    virtual bool EqualsNumberB(float) { return false; }
    virtual bool EqualsText(const char *) { return false; }
    virtual bool EqualsString(const D_csmString &) { return false; }
    virtual bool IsSharedValue() { return false; }
    virtual D_JsonValue *SetErrorText(const char *text);

protected:
    D_csmString text_;
};

class D_JsonNullValue : public D_JsonValue {
public:
    D_JsonNullValue() : D_JsonValue("D_JsonNullValue") {}
    D_csmString &TextValue(const D_csmString &, const D_csmString &) override { return text_; }
    bool IsNullValue() override { return true; }
    bool IsSharedValue() override { return true; }
};

class D_JsonBoolean : public D_JsonValue {
public:
    explicit D_JsonBoolean(bool value) : value_(value) {}
    D_csmString &TextValue(const D_csmString &, const D_csmString &) override;
    bool BoolValue(bool) override { return value_; }
    bool IsBoolValue() override { return true; }
    bool EqualsBool(bool value) override { return value == value_; }
    bool IsSharedValue() override { return true; }

private:
    bool value_;
};

class D_JsonString : public D_JsonValue {
public:
    explicit D_JsonString(const char *text) : D_JsonValue(text) {}
    D_csmString &TextValue(const D_csmString &, const D_csmString &) override { return text_; }
    bool IsStringValue() override { return true; }
    bool EqualsText(const char *text) override { return text_ == text; }
    bool EqualsString(const D_csmString &text) override { return text_ == text; }
};

class D_JsonError : public D_JsonString {
public:
    D_JsonError(const char *text, bool shared) : D_JsonString(text), shared_(shared) {}
    bool IsErrorValue() override { return true; }
    bool IsSharedValue() override { return shared_; }
    D_JsonValue *SetErrorText(const char *text) override;

private:
    bool shared_;
};

// The shared values, alive from CreateJsonSharedValues to DeleteJsonSharedValues.
extern D_JsonBoolean *JsonValueTrue;
extern D_JsonBoolean *JsonValueFalse;
extern D_JsonError *JsonValueError;
extern D_JsonNullValue *JsonValueNull;
extern D_csmVector<D_csmString> *JsonValueKeyList;
// A value whose allocation fails stays null; the others are still made.
void CreateJsonSharedValues();
void DeleteJsonSharedValues();

struct D_CubismRenderState_ReZov {
    // One saved set of device states.
    struct Stored {
        uint8_t states[256];
    };
};
struct D_CubismRenderStateStore {
    D_csmVector<D_CubismRenderState_ReZov::Stored> stored;
};
// A framework object with a virtual destructor (the framework's base).
class D_CubismObject {
public:
    virtual ~D_CubismObject() = default;
};

// The framework singletons, deleted at Duze2D end when present.
extern D_CubismRenderStateStore *CubismRenderStateStore;
extern D_CubismObject *CubismSharedObject;
void DeleteCubismSingletons();
