#ifndef TARNPCX_TESTS_CORPUS_MINI_JSON_H
#define TARNPCX_TESTS_CORPUS_MINI_JSON_H

#include <string>
#include <utility>
#include <vector>

// Just enough JSON to read the corpus manifest: a whole document into a
// tree of values, or an error saying where it went wrong.
namespace minijson {

struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // The member of that name, or null when absent or not an object.
    const Value* find(const std::string& name) const;
    bool isString() const { return type == Type::String; }
};

// False with `error` set (byte offset and reason) on malformed input.
bool parse(const std::string& document, Value& root, std::string& error);

}  // namespace minijson

#endif
