// Helpers the text tests share: byte strings written as numbers, their hex
// dump, and message text compiled with no window, face or speaker.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

#include "game/text/text_code_expansion.h"

inline std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) {
        out += static_cast<char>(b);
    }
    return out;
}

inline std::string Hex(const std::string &text) {
    std::string out;
    char buffer[4];
    for (unsigned char c : text) {
        snprintf(buffer, sizeof buffer, "%02X ", c);
        out += buffer;
    }
    return out;
}

inline std::string Compile(const std::string &text) {
    return ExpandTextCodes(-1, -1, -1, false, false, std::nullopt, std::nullopt, false, text);
}
