// A stand-in Duze2D core library for the loader's tests: exports the 43 entry
// points by name, each returning its place in the table. Compile definitions
// leave some out: FAKE_CORE_LACKS_FIRST_AND_LATER drops csmGetVersion and
// csmGetDrawableMasks, FAKE_CORE_LACKS_KEY_COUNTS drops csmGetParameterKeyCounts.
// FAKE_CORE_DECORATED_KEYS exports the two key entries only under their
// decorated names, which fake_duze2d_decorated_keys.ld binds to the functions below.
#define FAKE_ENTRY(name, value)                                                                                        \
    extern "C" __attribute__((visibility("default"))) int name() {                                                     \
        return value;                                                                                                  \
    }

#ifndef FAKE_CORE_LACKS_FIRST_AND_LATER
FAKE_ENTRY(csmGetVersion, 1)
#endif
FAKE_ENTRY(csmGetLatestMocVersion, 2)
FAKE_ENTRY(csmGetMocVersion, 3)
FAKE_ENTRY(csmHasMocConsistency, 4)
FAKE_ENTRY(csmGetLogFunction, 5)
FAKE_ENTRY(csmSetLogFunction, 6)
FAKE_ENTRY(csmReviveMocInPlace, 7)
FAKE_ENTRY(csmGetSizeofModel, 8)
FAKE_ENTRY(csmInitializeModelInPlace, 9)
FAKE_ENTRY(csmUpdateModel, 10)
FAKE_ENTRY(csmReadCanvasInfo, 11)
FAKE_ENTRY(csmGetParameterCount, 12)
FAKE_ENTRY(csmGetParameterIds, 13)
FAKE_ENTRY(csmGetParameterTypes, 14)
FAKE_ENTRY(csmGetParameterMinimumValues, 15)
FAKE_ENTRY(csmGetParameterMaximumValues, 16)
FAKE_ENTRY(csmGetParameterDefaultValues, 17)
FAKE_ENTRY(csmGetParameterValues, 18)
#if defined(FAKE_CORE_DECORATED_KEYS)
FAKE_ENTRY(fakeDecoratedKeyCounts, 19)
FAKE_ENTRY(fakeDecoratedKeyValues, 20)
#else
#ifndef FAKE_CORE_LACKS_KEY_COUNTS
FAKE_ENTRY(csmGetParameterKeyCounts, 19)
#endif
FAKE_ENTRY(csmGetParameterKeyValues, 20)
#endif
FAKE_ENTRY(csmGetPartCount, 21)
FAKE_ENTRY(csmGetPartIds, 22)
FAKE_ENTRY(csmGetPartOpacities, 23)
FAKE_ENTRY(csmGetPartParentPartIndices, 24)
FAKE_ENTRY(csmGetDrawableCount, 25)
FAKE_ENTRY(csmGetDrawableIds, 26)
FAKE_ENTRY(csmGetDrawableConstantFlags, 27)
FAKE_ENTRY(csmGetDrawableDynamicFlags, 28)
FAKE_ENTRY(csmGetDrawableTextureIndices, 29)
FAKE_ENTRY(csmGetDrawableDrawOrders, 30)
FAKE_ENTRY(csmGetDrawableRenderOrders, 31)
FAKE_ENTRY(csmGetDrawableOpacities, 32)
FAKE_ENTRY(csmGetDrawableMaskCounts, 33)
#ifndef FAKE_CORE_LACKS_FIRST_AND_LATER
FAKE_ENTRY(csmGetDrawableMasks, 34)
#endif
FAKE_ENTRY(csmGetDrawableVertexCounts, 35)
FAKE_ENTRY(csmGetDrawableVertexPositions, 36)
FAKE_ENTRY(csmGetDrawableVertexUvs, 37)
FAKE_ENTRY(csmGetDrawableIndexCounts, 38)
FAKE_ENTRY(csmGetDrawableIndices, 39)
FAKE_ENTRY(csmGetDrawableMultiplyColors, 40)
FAKE_ENTRY(csmGetDrawableScreenColors, 41)
FAKE_ENTRY(csmGetDrawableParentPartIndices, 42)
FAKE_ENTRY(csmResetDrawableDynamicFlags, 43)
