// The analyzer hosts ask first: whether a stream is PCX, from its first bytes
// alone, and a reader for it.
#include "PcxFileAnalyzer.h"

#include <cstring>

#include "ModuleTexts.h"
#include "PcxFileReader.h"
#include "PcxFormat.h"

int32_t PcxFileAnalyzer::identify(TarnStream* stream, const char* name) {
    // strcmp compares up to and including the terminator, case-sensitively.
    if (name != nullptr && std::strcmp(name, kFormatName) != 0) {
        return 0;
    }
    if (stream == nullptr) {
        return 0;
    }
    uint8_t head[4];
    if (stream->read(head, sizeof head) != static_cast<int32_t>(sizeof head)) {
        return 0;
    }
    if (head[2] != pcxformat::kEncodingRunLength) {
        return 0;
    }
    return (head[0] == pcxformat::kManufacturer && pcxformat::isRecognisedVersion(head[1])) ? 2 : 0;
}

TarnFileReader* PcxFileAnalyzer::newReader(TarnStream* stream) {
    if (stream == nullptr) {
        return nullptr;
    }
    return moduleNew<PcxFileReader>(stream);
}

const char* PcxFileAnalyzer::formatName() { return kFormatName; }
const char* PcxFileAnalyzer::description() { return kFormatDescription; }
const char* const* PcxFileAnalyzer::extensions() { return kFormatExtensions; }
const char* PcxFileAnalyzer::copyright() { return kCopyrightNotice; }
