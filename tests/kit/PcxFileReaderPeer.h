#ifndef TARNPCX_TESTS_PCX_FILE_READER_PEER_H
#define TARNPCX_TESTS_PCX_FILE_READER_PEER_H

#include <cstdint>

#include "TarnFileReader.h"
#include "PcxPackbitsCodec.h"
#include "PcxFileReader.h"

// The one way tests look inside the module's reader: what open worked out,
// and the decoder's state between rows. Everything else a test asks of a
// reader goes through TarnFileReader, as a host's calls do.
class PcxFileReaderPeer {
public:
    // `reader` must be one the module's analyzer made; any other throws
    // std::logic_error.
    explicit PcxFileReaderPeer(const TarnFileReader& reader);

    PcxFileReader::Geometry geometry() const noexcept { return reader_.geometry(); }
    // A copy, since the codec's available() is not const.
    PcxPackbitsCodec rowDecoder() const noexcept { return reader_.rowDecoder(); }
    int32_t bufferedInput() const noexcept { return reader_.bufferedInput(); }

private:
    const PcxFileReader& reader_;
};

#endif
