/*
 * Casts a TarnFileReader down to the module's PcxFileReader, throwing when it is something else,
 * so tests can read its state or switch its kernel set.
 */
#include "PcxFileReaderPeer.h"

#include <stdexcept>
#include <type_traits>

namespace {
template <typename Reader>
auto& moduleReader(Reader& reader) {
    using Ours = std::conditional_t<std::is_const_v<Reader>, const PcxFileReader, PcxFileReader>;
    auto* ours = dynamic_cast<Ours*>(&reader);
    if (ours == nullptr) {
        throw std::logic_error("PcxFileReaderPeer given a reader the module did not make");
    }
    return *ours;
}
}  // namespace

// reader_ is a reference, so the peer must not outlive the reader.
PcxFileReaderPeer::PcxFileReaderPeer(const TarnFileReader& reader) : reader_(moduleReader(reader)) {}

bool PcxFileReaderPeer::forceKernels(TarnFileReader& reader, const KernelSet& set) {
    if (!processorRuns(set)) {
        return false;
    }
    moduleReader(reader).useKernels(set);
    return true;
}
