#pragma once
// Running numbers of light-kind combinations, shared by the hardware back ends'
// built-in shader tables.
#include <cstdint>

// Every non-increasing sequence of `Kinds` kinds over `Lights` lights gets a
// running number, counted in nested loops from the first light to the last.
// `index` is addressed by the sequence read as a base-`Kinds` number; each
// numbered sequence is stored in `kinds` through `representative`.
template <int Lights, int Kinds, class Kind>
int NumberLightCombinations(int16_t *index, Kind (*kinds)[Lights], const Kind *representative) {
    int number = 0;
    int current[Lights] = {};
    auto recurse = [&](auto &self, int light, int highest) -> void {
        if (light == Lights) {
            int key = 0;
            for (int i = 0; i < Lights; ++i) {
                key = key * Kinds + current[i];
            }
            index[key] = static_cast<int16_t>(number);
            for (int i = 0; i < Lights; ++i) {
                kinds[number][i] = representative[current[i]];
            }
            ++number;
            return;
        }
        for (int kind = 0; kind <= highest; ++kind) {
            current[light] = kind;
            self(self, light + 1, kind);
        }
    };
    recurse(recurse, 0, Kinds - 1);
    return number;
}
