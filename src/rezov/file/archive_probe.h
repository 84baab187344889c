// Tells which generation of the kit wrote a game archive, from its header.
// Each generation has its own key; generation 13 also its own key scheme and
// is loaded whole through the encrypted-image loader.
#pragma once

#include <string_view>

// Start-up defaults: the data folder (relative, with its trailing slash) and
// the archive extension (with its dot). The archive that stands for the data
// folder is the folder's name followed by the extension: "Data.vesk".
constexpr char kDefaultDataFolder[] = "Data/";
constexpr char kDefaultArchiveExtension[] = ".vesk";

enum ArchiveProbeCode : int {
    kArchiveProbeCannotRead = -3, // "DX" version 8 of an unknown generation, or a cut header
    kArchiveProbeNotArchive = -2, // opens, but does not begin with "DX"
    kArchiveProbeNothing = -1,    // neither the file nor anything at its path without the extension
    kArchiveProbeFolderOnly = 0,  // no file, but something (the folder) at its path without the extension
    kArchiveProbeOldFormat = 9,   // "DX" with a format version other than 8
    kArchiveProbeKind10 = 10,     // generation field 0
    kArchiveProbeKind11 = 11,     // generation field 300
    kArchiveProbeKind12 = 12,     // generation field 314
    kArchiveProbeKind13 = 13,     // generation field 331: the encrypted kind
};

// Classifies the file at path (UTF-8) by its 64-byte header (see the codes).
// A file that begins with "DX" but is shorter than the header gives -3.
int ProbeArchiveVersion(std::string_view path);
