#ifndef TARNPCX_TESTS_CORPUS_REFERENCE_EVIDENCE_H
#define TARNPCX_TESTS_CORPUS_REFERENCE_EVIDENCE_H

#include <filesystem>
#include <string>

#include "ModuleDecode.h"

// For a file no reference can serve: how far each reference in `refDir`
// agrees from the top, which hold the same pixels under another palette,
// and how Pillow's raw index plane compares. Only for the report: several
// of those decoders are known to misread such files.
std::string describeReferenceEvidence(const std::filesystem::path& refDir, const std::string& name,
                                      const ModuleDecoding& decoded);

#endif
