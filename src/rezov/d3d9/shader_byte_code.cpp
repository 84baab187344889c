/*
 * Splits Direct3D 9 shader code into an optional constant table and the shader text, then builds
 * the vertex or pixel shader for a shader handle from that text. D3D9SplitShaderCode takes either
 * plain text or code that opens with a version word, skips its comment blocks and takes the
 * constant table only from a first comment that starts with "CTAB". Graphics_D3D9_MakeShaderObject
 * keeps the made shader and the table pointers in the handle's own backend record, and sets the
 * handle's backend only on success.
 */
#include "rezov/d3d9/shader_byte_code.h"

#include <cstring>
#include <string>

#include "rezov/base/log.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/graphics/shader_handles.h"

// The record is built inside the handle's own storage, so it must fit there.
static_assert(sizeof(D3D9ShaderRecord) <= sizeof(ShaderHandleData::backendRecord));

namespace {

// Reads a little-endian 32-bit word from bytes that may be unaligned.
uint32_t Word(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

constexpr uint32_t kCommentToken = 0xFFFE;
// Both offsets count from the start of the code, not from the comment.
constexpr size_t kTableCountAt = 24;
constexpr size_t kTableEntriesAt = 40;

} // namespace

int D3D9SplitShaderCode(const void *code, size_t size, int kind, D3D9ShaderCodeParts *out) {
    *out = D3D9ShaderCodeParts{};
    const auto *bytes = static_cast<const uint8_t *>(code);
    if (bytes == nullptr || size == 0) {
        return -1;
    }
    const uint32_t version = size >= 4 ? Word(bytes) >> 16 : 0;
    if (version != 0xFFFE && version != 0xFFFF) {
        // Plain text (text never holds the byte 0xFF).
        out->text = reinterpret_cast<const char *>(bytes);
        out->textSize = strnlen(out->text, size);
        return out->textSize > 0 ? 0 : -1;
    }
    // A 0xFFFF version must come with kind 1 and a 0xFFFE version with any other kind; a mismatch
    // fails.
    if ((version == 0xFFFF) != (kind == 1)) {
        return -1;
    }
    size_t at = 4;
    bool first = true;
    while (at + 4 <= size && (Word(bytes + at) & 0xFFFF) == kCommentToken) {
        // Bits 16 to 30 give the comment length in words; e.g. the word 0x0003FFFE gives 12 bytes,
        // so end is at + 16.
        const size_t length = static_cast<size_t>((Word(bytes + at) >> 16) & 0x7FFF) * 4;
        const size_t end = at + 4 + length;
        if (end > size) {
            return -1;
        }
        if (first && length >= 4 && std::memcmp(bytes + at + 4, "CTAB", 4) == 0) {
            if (end < kTableEntriesAt) {
                return -1;
            }
            const uint32_t count = Word(bytes + kTableCountAt);
            // Dividing rather than multiplying keeps every entry inside the first comment without
            // overflowing count times the entry size.
            if (count > (end - kTableEntriesAt) / kD3D9ShaderConstantEntrySize) {
                return -1;
            }
            out->constantEntries = bytes + kTableEntriesAt;
            out->constantCount = count;
        }
        first = false;
        at = end;
    }
    out->text = reinterpret_cast<const char *>(bytes + at);
    out->textSize = strnlen(out->text, size - at);
    if (out->textSize == 0) {
        *out = D3D9ShaderCodeParts{};
        return -1;
    }
    return 0;
}

int Graphics_D3D9_MakeShaderObject(ShaderHandleData *shader, int async) {
    if (shader == nullptr) {
        return -1;
    }
    auto *record = reinterpret_cast<D3D9ShaderRecord *>(shader->backendRecord);
    *record = D3D9ShaderRecord{};
    shader->backend = nullptr;
    if (shader->kind != kShaderKindVertex && shader->kind != kShaderKindPixel) {
        WriteLogUtf8("対応していないタイプのシェーダーを作成しようとしました\n");
        return -1;
    }
    const char *failure = shader->kind == kShaderKindVertex ? "頂点シェーダーの作成に失敗しました\n"
                                                            : "ピクセルシェーダーの作成に失敗しました\n";
    D3D9ShaderCodeParts parts;
    if (shader->code == nullptr || shader->codeSize <= 0 ||
        D3D9SplitShaderCode(shader->code, static_cast<size_t>(shader->codeSize), shader->kind, &parts) != 0) {
        WriteLogUtf8("シェーダーのバイトコードが壊れています\n");
        WriteLogUtf8(failure);
        return -1;
    }
    // The face takes zero-terminated text.
    const std::string text(parts.text, parts.textSize);
    HRESULT result = D3DERR_INVALIDCALL;
    if (shader->kind == kShaderKindVertex) {
        IDirect3DVertexShader9 *made = nullptr;
        result = D3D9Device_CreateVertexShader_ASync(text.c_str(), &made, async);
        record->shader = made;
    } else {
        IDirect3DPixelShader9 *made = nullptr;
        result = D3D9Device_CreatePixelShader_ASync(text.c_str(), &made, async);
        record->shader = made;
    }
    if (result != D3D_OK || record->shader == nullptr) {
        // Releases a shader that came back together with a failure code.
        if (record->shader != nullptr) {
            D3D9_Release_ASync(record->shader, async);
        }
        record->shader = nullptr;
        WriteLogUtf8(failure);
        return -1;
    }
    // These point into shader->code, so that buffer must outlive the record.
    record->constantEntries = parts.constantEntries;
    record->constantCount = parts.constantCount;
    shader->backend = record;
    return 0;
}
