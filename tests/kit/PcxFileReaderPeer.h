#ifndef TARNPCX_TESTS_PCX_FILE_READER_PEER_H
#define TARNPCX_TESTS_PCX_FILE_READER_PEER_H

#include <cstdint>

#include "TarnFileReader.h"
#include "PcxPackbitsCodec.h"
#include "KernelSets.h"
#include "PcxFileReader.h"

// The one way tests look inside the module's reader: what open worked out,
// the decoder's state between rows, and which kernel set runs. Everything
// else a test asks of a reader goes through TarnFileReader, as a host's
// calls do.
class PcxFileReaderPeer {
public:
    // `reader` must be one the module's analyzer made; any other throws
    // std::logic_error.
    explicit PcxFileReaderPeer(const TarnFileReader& reader);

    PcxFileReader::Geometry geometry() const noexcept { return reader_.geometry(); }
    // A copy, since the codec's available() is not const.
    PcxPackbitsCodec rowDecoder() const noexcept { return reader_.rowDecoder(); }
    int32_t bufferedInput() const noexcept { return reader_.bufferedInput(); }
    // The set open picked, or the one forced on it since.
    const KernelSet* kernelSet() const noexcept { return reader_.kernelSet(); }

    // Makes an open reader decode and convert with `set` from the next row
    // on, as if open had picked it. False, and nothing changed, where the
    // processor cannot run the set.
    static bool forceKernels(TarnFileReader& reader, const KernelSet& set);

private:
    const PcxFileReader& reader_;
};

#endif
