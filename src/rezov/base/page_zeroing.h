// Zeroing large parts of heap blocks without touching memory that is not in
// use yet: a fresh page costs a fault and a clear when first written, and a
// large table that is zeroed but mostly never read would pay that for every
// page at once.
#pragma once

#include <cstddef>

// Zeroes size bytes at address, which must lie in a private anonymous mapping
// (the layer's heaps take their pages only from such mappings). Pages that are
// not in memory are dropped instead of written, so they read back as zeros
// and stay untouched until used; pages in memory and the partial pages at the
// ends are cleared as usual. Small sizes are simply cleared.
void ZeroHeapMemory(void *address, size_t size);
