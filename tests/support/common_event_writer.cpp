/*
 * Serializes common events as sectioned records: the base fields and commands, then up to four
 * more sections, each led by a section byte, with an end byte after the last section requested.
 * BuildCommonEventDat wraps the records in the kind-B container with a version byte, a count and a
 * trailer. BuildCommonFile writes a magic number and a count and uses no container. Override
 * fields in the record and in the options replace stored counts and section bytes, so tests can
 * produce damaged files.
 */
#include "support/common_event_writer.h"

#include "support/event_record_writer.h"

namespace {

// Section byte k that opens section k (k = 1..4) and the one that ends the
// record in its place (k = 1..5).
constexpr uint8_t kOpens[6] = {0, 0x8F, 0x90, 0x91, 0x92, 0};
// Each end byte equals the opening byte of the section before it: kEnds[3] and kOpens[2] are both
// 0x90. Index 0 is never read.
constexpr uint8_t kEnds[6] = {0, 0x8E, 0x8F, 0x90, 0x91, 0x92};

template <typename Value, typename WriteOne>
void WriteList(ByteWriter &out, const std::vector<Value> &values, WriteOne writeOne) {
    out.Int32(static_cast<int32_t>(values.size()));
    for (const Value &value : values) {
        writeOne(value);
    }
}

void WriteSectionByte(ByteWriter &out, const CommonEventRecord &record, int k) {
    // Byte k follows section k-1. With lastSection 2, bytes 1 and 2 open sections (0x8F, 0x90),
    // byte 3 is the end byte 0x90, and the writer stops there.
    const uint8_t natural = k <= record.lastSection ? kOpens[k] : kEnds[k];
    out.Byte(record.sectionBytes[static_cast<size_t>(k)].value_or(natural));
}

} // namespace

void WriteCommonEventRecord(ByteWriter &out, const CommonEventRecord &record) {
    const CommonEvent &event = record.event;
    out.Byte(record.startByte).Int32(record.storedId).Byte(event.trigger);
    out.Int32(event.conditionCode).Int32(event.conditionConstant);
    out.Byte(event.numberArgumentCount).Byte(event.stringArgumentCount).String(event.name);
    // Only the stored count changes; every command in the list is still written.
    out.Int32(record.commandCount.value_or(static_cast<int32_t>(event.commands.size())));
    for (const EventCommand &command : event.commands) {
        WriteEventCommand(out, command);
    }
    out.Int32(static_cast<int32_t>(event.options.size())).Raw(event.options);
    // The note string is present only when the options block is non-empty.
    if (!event.options.empty()) {
        out.String(event.note);
    }
    WriteSectionByte(out, record, 1);
    if (record.lastSection < 1) {
        return;
    }
    WriteList(out, event.argumentNames, [&](const std::string &text) { out.String(text); });
    WriteList(out, event.argumentKinds, [&](uint8_t kind) { out.Byte(kind); });
    WriteList(out, event.argumentChoiceTexts, [&](const std::vector<std::string> &texts) {
        WriteList(out, texts, [&](const std::string &text) { out.String(text); });
    });
    WriteList(out, event.argumentChoiceValues, [&](const std::vector<int32_t> &values) {
        WriteList(out, values, [&](int32_t value) { out.Int32(value); });
    });
    WriteList(out, event.argumentDefaults, [&](int32_t value) { out.Int32(value); });
    WriteSectionByte(out, record, 2);
    if (record.lastSection < 2) {
        return;
    }
    out.Int32(event.extraNumber1);
    // No count is written before these names.
    for (const std::string &selfName : event.selfVariableNames) {
        out.String(selfName);
    }
    WriteSectionByte(out, record, 3);
    if (record.lastSection < 3) {
        return;
    }
    out.String(event.extraText1);
    WriteSectionByte(out, record, 4);
    if (record.lastSection < 4) {
        return;
    }
    out.String(event.extraText2).Int32(event.extraNumber2);
    WriteSectionByte(out, record, 5);
}

std::vector<uint8_t> BuildCommonEventDat(const std::vector<CommonEventRecord> &records,
                                         const CommonEventFileOptions &options) {
    ByteWriter body;
    // An empty code page makes ByteWriter::String store the UTF-8 text unchanged.
    body.textCodePage = options.container.utf8 ? "" : "CP932";
    body.Byte(options.version).Int32(options.count.value_or(static_cast<int32_t>(records.size())));
    for (const CommonEventRecord &record : records) {
        WriteCommonEventRecord(body, record);
    }
    body.Byte(options.trailer);
    return BuildKindBFile('C', body.bytes, options.container);
}

std::vector<uint8_t> BuildCommonFile(const std::vector<CommonEventRecord> &records, bool utf8,
                                     std::optional<int32_t> magic) {
    ByteWriter out;
    out.textCodePage = utf8 ? "" : "CP932";
    out.Int32(magic.value_or(utf8 ? 0x030C386D : 0x030C386C)).Int32(static_cast<int32_t>(records.size()));
    for (const CommonEventRecord &record : records) {
        WriteCommonEventRecord(out, record);
    }
    return out.bytes;
}
