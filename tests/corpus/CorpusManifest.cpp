#include "CorpusManifest.h"

#include "FileBytes.h"
#include "MiniJson.h"

namespace {

bool readExpectation(const minijson::Value& file, CorpusExpectation& out, std::string& error) {
    const minijson::Value* kind = file.find("kind");
    const minijson::Value* expected = file.find("expected");
    const minijson::Value* opens = expected != nullptr ? expected->find("opens") : nullptr;
    const minijson::Value* matches = expected != nullptr ? expected->find("matches") : nullptr;
    if (kind == nullptr || !kind->isString() || opens == nullptr || opens->type != minijson::Value::Type::Bool ||
        matches == nullptr || matches->type != minijson::Value::Type::Array) {
        error = "needs kind, expected.opens and expected.matches";
        return false;
    }
    out.kind = kind->text;
    out.opens = opens->boolean;
    for (const minijson::Value& decoder : matches->items) {
        if (!decoder.isString()) {
            error = "expected.matches holds a non-text entry";
            return false;
        }
        out.matches.push_back(decoder.text);
    }
    const minijson::Value* note = expected->find("note");
    if (note != nullptr && note->isString()) {
        out.note = note->text;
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
    minijson::Value root;
    if (!minijson::parse(text, root, error)) {
        error = path + ": " + error;
        return false;
    }
    const minijson::Value* files = root.find("files");
    if (files == nullptr || files->type != minijson::Value::Type::Array) {
        error = path + ": no files array";
        return false;
    }
    entries.clear();
    for (const minijson::Value& file : files->items) {
        const minijson::Value* name = file.find("file");
        if (name == nullptr || !name->isString()) {
            error = path + ": an entry has no file name";
            return false;
        }
        CorpusExpectation expectation;
        if (!readExpectation(file, expectation, error)) {
            error = path + ": " + name->text + ": " + error;
            return false;
        }
        entries[name->text] = std::move(expectation);
    }
    return true;
}
