/*
 * Declares the analyzer a host talks to first: identify judges a stream by its first bytes,
 * newReader makes a reader for that stream, and the text methods hand out the module's constant
 * strings. The reserved operations only answer zero or null.
 */
#ifndef TARNPCX_PCX_FILE_ANALYZER_H
#define TARNPCX_PCX_FILE_ANALYZER_H

#include "TarnFileAnalyzer.h"
#include "ModuleAllocator.h"

// Recognises PCX data, describes the format and makes readers. Stateless, so
// one analyzer may serve several threads at once.
class PcxFileAnalyzer final : public TarnFileAnalyzer {
public:
    TARNPCX_MODULE_ALLOCATED

    PcxFileAnalyzer() noexcept = default;
    ~PcxFileAnalyzer() = default;
    TARN_DELETING_SLOT(PcxFileAnalyzer)

    int32_t identify(TarnStream* stream, const char* formatName) override;
    TarnFileReader* newReader(TarnStream* stream) override;
    // The reserved overrides must stay, because hosts reach each operation by its position in the
    // interface.
    void* reserved4(int32_t) override { return nullptr; }
    const char* formatName() override;
    int32_t reserved6() override { return 0; }
    const char* description() override;
    const char* const* extensions() override;
    const char* copyright() override;
    int32_t reserved10(int32_t, int32_t) override { return 0; }
    int32_t reserved11(int32_t, int32_t) override { return 0; }
    int32_t reserved12(int32_t, int32_t) override { return 0; }
    int32_t reserved13(int32_t) override { return 0; }
    int32_t reserved14(int32_t) override { return 0; }
};

#endif
