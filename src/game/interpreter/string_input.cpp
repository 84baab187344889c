// The string command's keyboard text input over the layer's key-input handles.
#include <algorithm>
#include <vector>

#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/interpreter/interpreter_services.h"
#include "game/shell/runtime_values.h"
#include "game/text/message_text.h"
#include "rezov/base/char_code.h"
#include "rezov/file/path_resolve.h"
#include "rezov/font/default_font.h"
#include "rezov/font/font_handle.h"
#include "rezov/input/key_input.h"

namespace {

// The Game.dat byte whose 0 turns text smoothing on.
constexpr size_t kSettingFontSmoothing = 14;

} // namespace

// Sets the default font from the current system font and opens an input handle, which becomes the
// active key input. Returns the handle, or 0 when no handle could be made.
int32_t StartLayerStringInput(int32_t maxLength, bool escapeCancels, const std::string &initialText) {
    const std::u16string face = Utf8ToUtf16(GlobalSystemState.currentFontName);
    // A Game.dat setting of 0 gives antialiased text; any other value gives plain text.
    const int type = GameInfo.Setting(kSettingFontSmoothing) == 0 ? DX_FONTTYPE_ANTIALIASING : DX_FONTTYPE_NORMAL;
    // The font size is the base size times PixelScale, which is raised to at least 1: base 12
    // gives 12 at scale 0 or 1 and 24 at scale 2.
    SetDefaultFontSettings(face.c_str(), std::max(PixelScale, 1) * GlobalSystemState.baseFontSize, GetTextThickness(),
                           type, GetCharSetIndex(), -1, 0);
    SetKeyInputNoOverflow(1);
    EnableIme();
    const DxHandleValue handle = CreateKeyInputHandle(maxLength, escapeCancels ? 1 : 0);
    if (handle == -1) {
        return 0;
    }
    SetActiveKeyInput(handle);
    // With empty initial text, the new handle's text is left as it was created.
    if (!initialText.empty()) {
        SetKeyInputText(initialText.c_str(), handle);
    }
    return handle;
}

int32_t LayerStringInputState(int32_t handle) {
    return GetKeyInputState(handle);
}

std::string LayerStringInputText(int32_t handle) {
    // Up to 5000 characters of at most four bytes each.
    std::vector<char> buffer(5000 * 4 + 4, 0);
    // On a nonzero result, an empty string is returned rather than whatever the buffer holds.
    if (GetKeyInputText(buffer.data(), buffer.size(), handle) != 0) {
        return {};
    }
    // The buffer starts zero-filled, so the string ends at the first NUL byte.
    return buffer.data();
}

void DeleteLayerStringInput(int32_t handle) {
    DeleteKeyInputHandle(handle);
}
