// An audio compression manager of our own: a table of eight calls shaped
// like the platform's (format suggestion, stream open and close, metrics,
// header prepare, convert, unprepare and size) over the codecs this system
// decodes to 16-bit or integer PCM: MPEG Layer 3 (through libmpg123's feed
// decoder), IMA and Microsoft ADPCM, A-law, mu-law, and extensible PCM.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct AcmWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)

// One conversion's header: the caller's source and destination spans and
// the used counts the convert call writes back.
struct AcmStreamHeader {
    uint32_t cbStruct; // sizeof(AcmStreamHeader)
    uint32_t fdwStatus;
    uintptr_t dwUser;
    uint8_t *pbSrc;
    uint32_t cbSrcLength;
    uint32_t cbSrcLengthUsed;
    uintptr_t dwSrcUser;
    uint8_t *pbDst;
    uint32_t cbDstLength;
    uint32_t cbDstLengthUsed;
    uintptr_t dwDstUser;
    uint32_t dwReservedDriver[10];
};

struct AcmStream;

constexpr uint32_t kAcmFormatSuggestTag = 0x10000;
constexpr uint32_t kAcmStreamOpenNonRealtime = 0x4;
constexpr uint32_t kAcmConvertBlockAlign = 0x4;
constexpr uint32_t kAcmConvertEnd = 0x20;
constexpr uint32_t kAcmSizeSource = 0;
constexpr uint32_t kAcmSizeDestination = 1;
constexpr uint32_t kAcmHeaderPrepared = 0x20000;
constexpr uint32_t kAcmMetricCountCodecs = 3;
constexpr uint32_t kAcmMetricMaxSizeFormat = 50;
// Answers: 0, or one of these.
constexpr uint32_t kMmError = 1;
constexpr uint32_t kMmNotSupported = 8;
constexpr uint32_t kMmInvalidParam = 11;
constexpr uint32_t kAcmNotPossible = 512;
constexpr uint32_t kAcmUnprepared = 514;

using AcmFormatSuggestCall = uint32_t (*)(void *driver, const AcmWaveFormat *source, AcmWaveFormat *destination,
                                          uint32_t destinationSize, uint32_t flags);
using AcmStreamOpenCall = uint32_t (*)(AcmStream **stream, void *driver, const AcmWaveFormat *source,
                                       const AcmWaveFormat *destination, void *filter, uintptr_t callback,
                                       uintptr_t instance, uint32_t flags);
using AcmStreamCloseCall = uint32_t (*)(AcmStream *stream, uint32_t flags);
using AcmMetricsCall = uint32_t (*)(void *object, uint32_t metric, void *value);
using AcmStreamHeaderCall = uint32_t (*)(AcmStream *stream, AcmStreamHeader *header, uint32_t flags);
using AcmStreamSizeCall = uint32_t (*)(AcmStream *stream, uint32_t input, uint32_t *output, uint32_t flags);

// The library's handle (never null) and its calls by name; null when the
// name is unknown.
void *OpenAcmLibrary(const char *name);
void *FindAcmCall(void *library, const char *name);
void CloseAcmLibrary(void *library);
