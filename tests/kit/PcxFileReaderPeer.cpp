#include "PcxFileReaderPeer.h"

#include <stdexcept>

namespace {
const PcxFileReader& moduleReader(const TarnFileReader& reader) {
    const auto* ours = dynamic_cast<const PcxFileReader*>(&reader);
    if (ours == nullptr) {
        throw std::logic_error("PcxFileReaderPeer given a reader the module did not make");
    }
    return *ours;
}
}  // namespace

PcxFileReaderPeer::PcxFileReaderPeer(const TarnFileReader& reader) : reader_(moduleReader(reader)) {}
