/*
 * Turns database records into the body of a database .dat file and type definitions into a
 * .project file. BuildDatabaseDat writes the version, the type count, then each type's optional
 * lead, item kinds and entries, ends with the closing byte and wraps the body as a kind 'M' file.
 * BuildDatabaseProject writes each definition's lists as counted lists and returns the bytes
 * without a container.
 */
#include "support/database_writer.h"

namespace {

// Writes a 32-bit count from the vector's size, then hands each element to writeOne in order;
// nested lists pass a lambda that calls WriteList again.
template <typename Value, typename WriteOne>
void WriteList(ByteWriter &out, const std::vector<Value> &values, WriteOne writeOne) {
    out.Int32(static_cast<int32_t>(values.size()));
    for (const Value &value : values) {
        writeOne(value);
    }
}

} // namespace

std::vector<uint8_t> BuildDatabaseDat(const std::vector<DatabaseTypeRecord> &types,
                                      const DatabaseFileOptions &options) {
    ByteWriter body;
    // An empty code page writes strings as UTF-8; CP932 converts them, and text that cannot be
    // encoded throws.
    body.textCodePage = options.container.utf8 ? "" : "CP932";
    body.Byte(options.version).Int32(options.typeCount.value_or(static_cast<int32_t>(types.size())));
    for (const DatabaseTypeRecord &type : types) {
        if (type.lead) {
            body.Int32(*type.lead);
            // A lead of -1 writes the lead alone; -2 or lower also writes dataNameSource.
            if (*type.lead <= -2) {
                body.Int32(type.dataNameSource);
            }
        }
        body.Int32(type.itemCount.value_or(static_cast<int32_t>(type.itemKinds.size())));
        for (int32_t kind : type.itemKinds) {
            body.Int32(kind);
        }
        body.Int32(type.dataCount.value_or(static_cast<int32_t>(type.data.size())));
        for (const DatabaseEntry &entry : type.data) {
            // No count is written per entry, so each entry's size shows only through how many
            // numbers and strings it holds.
            for (int32_t number : entry.numbers) {
                body.Int32(number);
            }
            for (const std::string &text : entry.strings) {
                body.String(text);
            }
        }
    }
    // The closing byte is the body's trailer, and BuildKindBFile's checksum covers the body
    // through it.
    body.Byte(options.closing);
    return BuildKindBFile('M', body.bytes, options.container);
}

std::vector<uint8_t> BuildDatabaseProject(const std::vector<DatabaseTypeDef> &definitions, bool namesOnly, bool utf8) {
    ByteWriter out;
    out.textCodePage = utf8 ? "" : "CP932";
    const auto text = [&](const std::string &value) { out.String(value); };
    out.Int32(static_cast<int32_t>(definitions.size()));
    for (const DatabaseTypeDef &definition : definitions) {
        out.String(definition.name);
        WriteList(out, definition.itemNames, text);
        WriteList(out, definition.dataNames, text);
        out.String(definition.memo);
        // Without the flag, each record goes on past the memo with the item settings, choices and
        // defaults.
        if (namesOnly) {
            continue;
        }
        WriteList(out, definition.itemSpecialSettings, [&](uint8_t value) { out.Byte(value); });
        WriteList(out, definition.itemSpecialStrings, text);
        WriteList(out, definition.itemChoiceTexts,
                  [&](const std::vector<std::string> &texts) { WriteList(out, texts, text); });
        WriteList(out, definition.itemChoiceValues, [&](const std::vector<int32_t> &values) {
            WriteList(out, values, [&](int32_t value) { out.Int32(value); });
        });
        WriteList(out, definition.itemDefaults, [&](int32_t value) { out.Int32(value); });
    }
    return out.bytes;
}
