/*
 * Turns the JSON corpus manifest into a map from file name to what the test expects of that file.
 * The loader reads the whole file, parses it and passes each element of the files array through a
 * field check before storing it. Lookups share one helper that yields null both for a missing name
 * and for a value that is not an object, so a misshapen entry ends in an error text. The field
 * check gives the bare reason; the loader puts the path and file name in front.
 */
#include "CorpusManifest.h"

#include <nlohmann/json.hpp>

#include "FileBytes.h"

namespace {

using nlohmann::json;

// The member of that name when `value` is an object holding one, else null.
const json* member(const json& value, const char* name) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(name);
    return found != value.end() ? &*found : nullptr;
}

bool readExpectation(const json& file, CorpusExpectation& out, std::string& error) {
    const json* kind = member(file, "kind");
    const json* expected = member(file, "expected");
    const json* opens = expected != nullptr ? member(*expected, "opens") : nullptr;
    const json* matches = expected != nullptr ? member(*expected, "matches") : nullptr;
    // A missing expected object leaves opens and matches null as well, so past this check expected
    // is non-null for the note lookup.
    if (kind == nullptr || !kind->is_string() || opens == nullptr || !opens->is_boolean() || matches == nullptr ||
        !matches->is_array()) {
        error = "needs kind, expected.opens and expected.matches";
        return false;
    }
    out.kind = kind->get<std::string>();
    out.opens = opens->get<bool>();
    for (const json& decoder : *matches) {
        if (!decoder.is_string()) {
            error = "expected.matches holds a non-text entry";
            return false;
        }
        out.matches.push_back(decoder.get<std::string>());
    }
    const json* note = member(*expected, "note");
    if (note != nullptr && note->is_string()) {
        out.note = note->get<std::string>();
    }
    return true;
}

}  // namespace

bool loadCorpusManifest(const std::string& path, std::map<std::string, CorpusExpectation>& entries,
                        std::string& error) {
    std::string text;
    if (!readFileBytes(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& failure) {
        error = path + ": " + failure.what();
        return false;
    }
    const json* files = member(root, "files");
    if (files == nullptr || !files->is_array()) {
        error = path + ": no files array";
        return false;
    }
    // Cleared only once the files array is found: an earlier failure leaves the caller's map as it
    // was, a later one leaves the entries stored before the bad one.
    entries.clear();
    for (const json& file : *files) {
        const json* name = member(file, "file");
        if (name == nullptr || !name->is_string()) {
            error = path + ": an entry has no file name";
            return false;
        }
        CorpusExpectation expectation;
        if (!readExpectation(file, expectation, error)) {
            error = path + ": " + name->get<std::string>() + ": " + error;
            return false;
        }
        // A file name listed twice keeps its later entry.
        entries[name->get<std::string>()] = std::move(expectation);
    }
    return true;
}
