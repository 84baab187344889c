// The layer's face of the one UTF-16 to UTF-8 conversion, which lives in the
// platform area because the font stand-in needs it too; the game reaches it
// through here.
#pragma once

#include "platform/utf8_text.h"
