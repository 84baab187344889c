// Test-only writer of archives of the encrypted kind: an archive whose data
// the table key scheme converts with the tables of its key material, then
// the AES passes, the body tables of a key text and the header mask laid
// over it, as such archives are stored on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rezov/file/archive_key.h"
#include "support/archive_writer.h"

// Writer options for the inner archive: generation 331, the key material, and
// the table-scheme tables derived from it.
ArchiveWriterOptions EncryptedArchiveWriterOptions(const uint8_t keyMaterial[kArchiveKeyMaterialSize]);

// Lays the encryption over a built archive (its header unmasked, key material
// at offset 49). keyText empty: the default text.
std::vector<uint8_t> EncryptArchiveImage(std::vector<uint8_t> archive, const std::string &keyText);
