// Keeps the hardware back ends for the life of the object, even on an OpenGL
// that rasterises on the processor (where graphics start would otherwise
// choose software rendering), and restores the setting as it was. Tests of a
// hardware back end hold one while they start graphics.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class ForceHardwareRenderer {
public:
    static constexpr const char *kVariable = "VESK_FORCE_HARDWARE_RENDERER";

    explicit ForceHardwareRenderer(const char *value = "1") {
        if (const char *before = std::getenv(kVariable)) {
            before_ = before;
        }
        if (value != nullptr) {
            setenv(kVariable, value, 1);
        } else {
            unsetenv(kVariable);
        }
    }
    ~ForceHardwareRenderer() {
        if (before_) {
            setenv(kVariable, before_->c_str(), 1);
        } else {
            unsetenv(kVariable);
        }
    }
    ForceHardwareRenderer(const ForceHardwareRenderer &) = delete;
    ForceHardwareRenderer &operator=(const ForceHardwareRenderer &) = delete;

private:
    std::optional<std::string> before_;
};
