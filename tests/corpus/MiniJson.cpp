/*
 * Parses a JSON document by recursive descent into a tree of values that can be searched by member
 * name. One cursor moves forward through the text; the first character of a value picks the method
 * that reads it, and objects and arrays call back into the value reader one level deeper. Failure
 * travels up as false, while the reason and the cursor position stay in the parser until the entry
 * point turns them into the error text.
 */
#include "MiniJson.h"

#include <cstdlib>

namespace minijson {

// Searches in document order, so the first of several members with the same name wins. Other kinds
// of value have an empty member list after parsing and thus give null.
const Value* Value::find(const std::string& name) const {
    for (const auto& member : members) {
        if (member.first == name) {
            return &member.second;
        }
    }
    return nullptr;
}

namespace {

// Deep enough for the manifest; stops hostile nesting from exhausting the stack.
constexpr int kMaxDepth = 64;

// Methods that read a value expect the cursor on its first character and leave it just behind the
// last one. The grammar methods return false once a reason has been recorded, so callers can pass
// that straight up.
class Parser {
public:
    explicit Parser(const std::string& document) : text_(document) {}

    // Exactly one value may fill the document; after it only white space is accepted, so "{} x"
    // fails at the x.
    bool document(Value& root) {
        if (!value(root, 0)) {
            return false;
        }
        skipSpace();
        return pos_ == text_.size() || fail("trailing characters");
    }

    std::string error() const { return "offset " + std::to_string(pos_) + ": " + error_; }

private:
    // Keeps the first reason, which is the most precise one: a bad escape inside a member name is
    // not replaced by "expected a member name" as the calls unwind. Returns false so that callers
    // can fail in one statement.
    bool fail(const char* reason) {
        if (error_.empty()) {
            error_ = reason;
        }
        return false;
    }

    void skipSpace() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }

    // Skips white space even when the character is not there, and records no error, since a
    // missing comma simply ends a list.
    bool consume(char c) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool literal(const char* word) {
        const std::string w(word);
        // compare clips the range at the end of the text, so a document ending in "tru" is a
        // mismatch and nothing is read past the end.
        if (text_.compare(pos_, w.size(), w) != 0) {
            return fail("unknown literal");
        }
        pos_ += w.size();
        return true;
    }

    bool value(Value& out, int depth) {
        // The root has depth 0, so values at depths 0 to 64 are read and one at depth 65 is
        // refused before any further recursion.
        if (depth > kMaxDepth) {
            return fail("nested too deeply");
        }
        skipSpace();
        if (pos_ >= text_.size()) {
            return fail("unexpected end");
        }
        switch (text_[pos_]) {
            case '{': return object(out, depth);
            case '[': return array(out, depth);
            case '"': out.type = Value::Type::String; return string(out.text);
            case 't': out.type = Value::Type::Bool; out.boolean = true; return literal("true");
            case 'f': out.type = Value::Type::Bool; out.boolean = false; return literal("false");
            case 'n': out.type = Value::Type::Null; return literal("null");
            default: return number(out);
        }
    }

    bool object(Value& out, int depth) {
        out.type = Value::Type::Object;
        ++pos_;
        // The empty object is settled here because the loop demands a member on each pass; that is
        // also why a trailing comma, as in {"a":1,}, is an error.
        if (consume('}')) {
            return true;
        }
        do {
            std::pair<std::string, Value> member;
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '"' || !string(member.first)) {
                return fail("expected a member name");
            }
            if (!consume(':')) {
                return fail("expected ':'");
            }
            if (!value(member.second, depth + 1)) {
                return false;
            }
            out.members.push_back(std::move(member));
        } while (consume(','));
        return consume('}') || fail("expected ',' or '}'");
    }

    bool array(Value& out, int depth) {
        out.type = Value::Type::Array;
        ++pos_;
        if (consume(']')) {
            return true;
        }
        do {
            // The element is parsed in place. Nothing else is added to this list until the nested
            // call returns, so the reference to its last item stays valid.
            out.items.emplace_back();
            if (!value(out.items.back(), depth + 1)) {
                return false;
            }
        } while (consume(','));
        return consume(']') || fail("expected ',' or ']'");
    }

    // Takes whatever starts like no other value. strtod reports where it stopped; if it did not
    // move, there was no number, and the same test catches stray characters.
    bool number(Value& out) {
        const char* start = text_.c_str() + pos_;
        char* end = nullptr;
        out.type = Value::Type::Number;
        out.number = std::strtod(start, &end);
        if (end == start) {
            return fail("unexpected character");
        }
        pos_ += static_cast<std::size_t>(end - start);
        return true;
    }

    bool hex4(unsigned& code) {
        // The cursor is never past the end here, so the unsigned subtraction cannot wrap.
        if (text_.size() - pos_ < 4) {
            return fail("short \\u escape");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            // 16 is no hex digit's value and so marks a bad character. For 00e9 the code grows 0,
            // 0, 14, 233.
            const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                                   : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                   : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                          : 16u;
            if (digit == 16u) {
                return fail("bad \\u escape");
            }
            code = code * 16 + digit;
        }
        return true;
    }

    // Picks the length by the size of the code point, then puts six bits in each byte after the
    // first: 0xE9 becomes 0xC3 0xA9.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool escape(std::string& out) {
        if (pos_ >= text_.size()) {
            return fail("unterminated string");
        }
        const char c = text_[pos_++];
        switch (c) {
            case '"': case '\\': case '/': out += c; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return fail("bad escape");
        }
        unsigned code = 0;
        if (!hex4(code)) {
            return false;
        }
        // A high surrogate followed by its low half makes one code point.
        if (code >= 0xD800 && code < 0xDC00 && text_.compare(pos_, 2, "\\u") == 0) {
            pos_ += 2;
            unsigned low = 0;
            if (!hex4(low)) {
                return false;
            }
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
                // The second escape was no low half, so the first is written now and the second by
                // the shared append below.
                appendUtf8(out, code);
                code = low;
            }
        }
        appendUtf8(out, code);
        return true;
    }

    bool string(std::string& out) {
        ++pos_;  // opening quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (c == '\\') {
                if (!escape(out)) {
                    return false;
                }
            } else {
                out += c;
            }
        }
        return fail("unterminated string");
    }

    // A reference, not a copy: the document must outlive the parser.
    const std::string& text_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

bool parse(const std::string& document, Value& root, std::string& error) {
    Parser parser(document);
    // Whatever the caller's value held is dropped first, even if parsing then fails; after a
    // failure the tree may be partly filled.
    root = Value();
    if (!parser.document(root)) {
        error = parser.error();
        return false;
    }
    return true;
}

}  // namespace minijson
