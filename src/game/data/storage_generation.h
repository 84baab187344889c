// The generation of number storage: the variables and the databases count
// every change that may move or remove their cells (reset, load, resize,
// replacement), so that an address taken from them can be trusted only while
// the count it was taken at is still current.
#pragma once

#include <cstdint>

// 64-bit, so that it can never alias the 32-bit cells written between two reads.
inline uint64_t NumberStorageGeneration = 1;

inline void NumberStorageMoved() {
    ++NumberStorageGeneration;
}

// A member of the storage classes whose assignment (part of the owner's
// copy or move assignment, which replaces every list) counts a move.
struct StorageMoveCounter {
    StorageMoveCounter() = default;
    StorageMoveCounter(const StorageMoveCounter &) = default;
    StorageMoveCounter &operator=(const StorageMoveCounter &) {
        NumberStorageMoved();
        return *this;
    }
    friend bool operator==(const StorageMoveCounter &, const StorageMoveCounter &) { return true; }
};
