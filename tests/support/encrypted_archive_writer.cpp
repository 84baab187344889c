#include "support/encrypted_archive_writer.h"

#include <cstring>

#include "rezov/file/encrypted_archive.h"

ArchiveWriterOptions EncryptedArchiveWriterOptions(const uint8_t keyMaterial[kArchiveKeyMaterialSize]) {
    ArchiveWriterOptions options;
    const ArchiveKeyTables *tables = nullptr;
    const uint8_t adjustment[3] = {};
    // The cache keeps the tables for the whole run.
    DeriveArchiveKeyTables(kArchiveTablesTableOnly, kEncryptedArchiveVersion, keyMaterial, adjustment, nullptr, 0, 0,
                           nullptr, &tables);
    options.tables = tables;
    std::memcpy(options.keyMaterial, keyMaterial, kArchiveKeyMaterialSize);
    options.generation = kEncryptedArchiveVersion;
    return options;
}

std::vector<uint8_t> EncryptArchiveImage(std::vector<uint8_t> archive, const std::string &keyText) {
    uint8_t k[kArchiveKeyMaterialSize];
    std::memcpy(k, archive.data() + 49, sizeof k);
    const uint8_t adjustment[3] = {};
    // Every layer is an XOR with a stream that does not depend on the data, so
    // laying them on in any order is undone by the loader's order. The AES
    // pass reads the table offset, so it runs while the header is plain.
    CryptArchiveImage(archive.data(), kEncryptedArchiveVersion, archive.size(), k);
    if (archive.size() > 128) {
        DeriveArchiveKeyTables(kArchiveTablesDecode, kEncryptedArchiveVersion, k, adjustment, archive.data(), 64,
                               archive.size() - 64, keyText.c_str(), nullptr);
    }
    UnmaskArchiveHeader(archive.data(), kEncryptedArchiveVersion, k);
    return archive;
}
