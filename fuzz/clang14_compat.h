// Forced into every file of the fuzz build. Clang 14 lacks the builtin that
// libstdc++ 12 needs for std::source_location, so the class is supplied here
// from clang's older location builtins. Nothing else uses this header.
#pragma once

#if defined(__cplusplus) && defined(__clang__) && !__has_builtin(__builtin_source_location)
#include <cstdint>

namespace std {
struct source_location {
    static constexpr source_location current(const char *file = __builtin_FILE(),
                                             const char *function = __builtin_FUNCTION(),
                                             uint_least32_t line = __builtin_LINE(),
                                             uint_least32_t column = __builtin_COLUMN()) noexcept {
        source_location where;
        where.file_ = file;
        where.function_ = function;
        where.line_ = line;
        where.column_ = column;
        return where;
    }
    constexpr const char *file_name() const noexcept { return file_; }
    constexpr const char *function_name() const noexcept { return function_; }
    constexpr uint_least32_t line() const noexcept { return line_; }
    constexpr uint_least32_t column() const noexcept { return column_; }

private:
    const char *file_ = "";
    const char *function_ = "";
    uint_least32_t line_ = 0;
    uint_least32_t column_ = 0;
};
} // namespace std
#endif
