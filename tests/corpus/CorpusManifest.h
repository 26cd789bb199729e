#ifndef TARNPCX_TESTS_CORPUS_CORPUS_MANIFEST_H
#define TARNPCX_TESTS_CORPUS_CORPUS_MANIFEST_H

#include <map>
#include <string>
#include <vector>

// What the corpus manifest says this reader must do with each file.
struct CorpusExpectation {
    std::string kind;                  // mono, planar4, indexed8, rgb24, invalid, ...
    bool opens = false;
    std::vector<std::string> matches;  // reference decoders equal to our picture
    std::string note;                  // why no reference serves, when none does
};

// Keyed by file name. False with `error` set when the manifest is unreadable
// or an entry lacks a field the test relies on.
bool loadCorpusManifest(const std::string& path, std::map<std::string, CorpusExpectation>& entries,
                        std::string& error);

#endif
