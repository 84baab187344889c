#pragma once

#include "rezov/media/filter_com.h"

// One millisecond in the media framework's time unit of 100 ns.
namespace media_time {

constexpr ReferenceTime kMs = 10000;

} // namespace media_time
