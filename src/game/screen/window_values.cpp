/*
 * Reads and writes window system variables through the text value source, where system variable n
 * is number 9000000 + n, and gives the data version and the close-key test.
 */
#include "game/screen/window_values.h"

#include "game/data/game_basic_info.h"
#include "game/text/text_values.h"

namespace {

constexpr int32_t kSystemVariableBase = 9000000;
constexpr int32_t kMouseOperationVariable = 73;

} // namespace

int32_t WindowSystemVariable(int32_t n) {
    return GetTextValueSource().GetNumber(kSystemVariableBase + n);
}

void SetWindowSystemVariable(int32_t n, int32_t value) {
    GetTextValueSource().SetNumber(kSystemVariableBase + n, value);
}

int32_t WindowDataVersion() {
    return GameInfo.Number(kNumberDataVersion);
}

bool CloseKeyPressed(const WindowInput &input) {
    return input.decide || input.cancel || (WindowSystemVariable(kMouseOperationVariable) == 1 && input.mouseLeft);
}
