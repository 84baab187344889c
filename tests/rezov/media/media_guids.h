#pragma once

#include "support/test_filters.h"

// Media type GUIDs several media tests use: one major type pair, the subtypes
// offered on it and a format type.
namespace media_guids {

inline const GUID kVideo = test_filters::TestGuid(0x10);
inline const GUID kAudio = test_filters::TestGuid(0x11);
inline const GUID kRgb = test_filters::TestGuid(0x20);
inline const GUID kYuv = test_filters::TestGuid(0x21);
inline const GUID kFormat = test_filters::TestGuid(0x30);

} // namespace media_guids
