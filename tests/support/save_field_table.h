// A table of the fields a save block holds, for round-trip tests: every field
// is filled with a value of its own, away from its default, and two records
// are compared field by field, naming each field that differs. A field that is
// written but not read back shows up by name.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace save_fields {

// Sets `value` from the running seed: numbers take the seed (bytes a value
// from 2 up, so never a 0/1 default), flags flip, texts and lists get one
// value per entry (an empty list three entries).
template <typename T> void FillValue(T &value, int32_t &seed) {
    if constexpr (std::is_same_v<T, bool>) {
        value = !value;
    } else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t>) {
        value = static_cast<T>(2 + seed++ % 100);
    } else if constexpr (std::is_arithmetic_v<T>) {
        value = static_cast<T>(seed++);
    } else if constexpr (std::is_same_v<T, std::string>) {
        value = "t" + std::to_string(seed++);
    } else {
        if constexpr (requires { value.resize(0); }) {
            if (value.empty()) {
                value.resize(3);
            }
        }
        for (auto &element : value) {
            FillValue(element, seed);
        }
    }
}

} // namespace save_fields

template <typename Record> class SaveFieldTable {
public:
    using Fill = std::function<void(Record &, int32_t &)>;
    using Same = std::function<bool(const Record &, const Record &)>;

    // A field holding a number, flag, text, or an array or list of them.
    template <typename T, typename Base> SaveFieldTable &Add(const char *name, T Base::*member) {
        return Add(
            name, [member](Record &r, int32_t &seed) { save_fields::FillValue(r.*member, seed); },
            [member](const Record &a, const Record &b) { return a.*member == b.*member; });
    }
    // A field that takes one fixed value (one the reader bounds or treats apart).
    template <typename T, typename Base, typename V>
    SaveFieldTable &AddValue(const char *name, T Base::*member, V value) {
        return Add(
            name, [member, value](Record &r, int32_t &) { r.*member = static_cast<T>(value); },
            [member](const Record &a, const Record &b) { return a.*member == b.*member; });
    }
    // A field with its own fill and comparison.
    SaveFieldTable &Add(const char *name, Fill fill, Same same) {
        fields_.push_back({name, std::move(fill), std::move(same)});
        return *this;
    }

    // Fills every field in table order; `seed` advances past the values used.
    void FillAll(Record &record, int32_t &seed) const {
        for (const Field &field : fields_) {
            field.fill(record, seed);
        }
    }
    // The names of the fields whose values differ.
    std::vector<std::string> Differences(const Record &a, const Record &b) const {
        std::vector<std::string> names;
        for (const Field &field : fields_) {
            if (!field.same(a, b)) {
                names.push_back(field.name);
            }
        }
        return names;
    }
    // The names of the fields that equal their value in `fresh`: a filled
    // record must have none, or the round trip could not see them dropped.
    std::vector<std::string> Unchanged(const Record &filled, const Record &fresh) const {
        std::vector<std::string> names;
        for (const Field &field : fields_) {
            if (field.same(filled, fresh)) {
                names.push_back(field.name);
            }
        }
        return names;
    }

private:
    struct Field {
        std::string name;
        Fill fill;
        Same same;
    };
    std::vector<Field> fields_;
};
