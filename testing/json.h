// A JSON reader for tests: parses a command's whole output into values a test can walk, so
// assertions name fields instead of searching the text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace handset::testing {

// Turns JSON text into a tree of values and lets a test look into it without checking each step.
// Parse runs a recursive descent Reader over the text: Value picks a method by the first
// character, and Array and Object call Value again for what they hold. The Reader methods share
// one position and one error, and a false return passes straight up to Parse. Lookups that find
// nothing return a shared null value, so chains such as json["a"]["b"] need no checks between.
// ParseJson wraps Parse for use in a test, and LocalPart reshapes a moment taken from the result.
class Json {
  public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    // The whole text must be one value (white space around it allowed).
    static bool Parse(std::string_view text, Json* value, std::string* error) {
        Reader reader{text};
        reader.SkipSpace();
        if (!reader.Value(value, 0)) {
            *error = reader.error + " at offset " + std::to_string(reader.at);
            return false;
        }
        reader.SkipSpace();
        // Value stops at the end of the first value, so text such as "1 2" is caught only here, at
        // offset 2.
        if (reader.at != text.size()) {
            *error = "text after the value at offset " + std::to_string(reader.at);
            return false;
        }
        return true;
    }

    Type type() const { return type_; }
    bool IsNull() const { return type_ == Type::Null; }
    bool IsBool() const { return type_ == Type::Bool; }
    bool IsNumber() const { return type_ == Type::Number; }
    bool IsString() const { return type_ == Type::String; }
    bool IsArray() const { return type_ == Type::Array; }
    bool IsObject() const { return type_ == Type::Object; }
    // A number without fraction or exponent.
    bool IsInteger() const { return IsNumber() && text_.find_first_of(".eE") == std::string::npos; }

    bool boolean() const { return boolean_; }
    // The number's text as written, or the string's value.
    const std::string& text() const { return text_; }
    // Reads only the leading whole digits: "12.5" gives 12 and "1e3" gives 1, so ask IsInteger
    // first where that matters. A value with no text, such as null or true, gives 0.
    int64_t integer() const { return std::strtoll(text_.c_str(), nullptr, 10); }
    const std::vector<Json>& items() const { return items_; }
    const std::vector<std::pair<std::string, Json>>& members() const { return members_; }
    // Counts members or items; a string or a number has size 0, whatever its length.
    size_t size() const { return IsObject() ? members_.size() : items_.size(); }

    // Tells an absent member from one whose value is null, which operator[] cannot.
    bool Has(std::string_view key) const { return Find(key) != nullptr; }
    // A member, or null when the object has none of that name (or this is no object).
    const Json& operator[](std::string_view key) const {
        const Json* found = Find(key);
        return found ? *found : Missing();
    }
    // Indexes arrays only: an object keeps its values in members_, so an index into it gives null,
    // as does one past the end.
    const Json& operator[](size_t index) const {
        return index < items_.size() ? items_[index] : Missing();
    }

  private:
    const Json* Find(std::string_view key) const {
        for (const auto& [name, value] : members_) {
            if (name == key) return &value;
        }
        return nullptr;
    }
    static const Json& Missing() {
        // Static, so the reference handed out stays valid after the call.
        static const Json none;
        return none;
    }

    // Works on a view of the caller's text; what the values keep is copied out of it. Each method
    // starts at the position the one before it left.
    struct Reader {
        std::string_view text;
        size_t at = 0;
        std::string error;

        bool Fail(const std::string& why) {
            error = why;
            return false;
        }
        void SkipSpace() {
            while (at < text.size() &&
                   (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
                ++at;
        }
        bool Literal(std::string_view word) {
            // substr shortens at the end of the text, so a cut-off "tru" simply compares unequal.
            if (text.substr(at, word.size()) != word) return Fail("bad literal");
            at += word.size();
            return true;
        }
        bool Value(Json* value, int depth) {
            // The outermost value has depth 0, so 65 arrays may stand inside each other; a value
            // inside the 65th fails. The limit bounds the recursion.
            if (depth > 64) return Fail("nested too deep");
            if (at >= text.size()) return Fail("value expected");
            const char c = text[at];
            if (c == '{') return Object(value, depth);
            if (c == '[') return Array(value, depth);
            if (c == '"') {
                value->type_ = Type::String;
                return String(&value->text_);
            }
            if (c == 't' || c == 'f') {
                value->type_ = Type::Bool;
                value->boolean_ = c == 't';
                return Literal(c == 't' ? "true" : "false");
            }
            // No type is set, because a new Json is already Null.
            if (c == 'n') return Literal("null");
            return Number(value);
        }
        bool Number(Json* value) {
            const size_t start = at;
            // Takes a run of digits and tells whether there was at least one.
            auto digits = [&] {
                const size_t from = at;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
                return at > from;
            };
            if (at < text.size() && text[at] == '-') ++at;
            // A leading zero stands alone: "07" is read as 0, and the 7 left over makes the caller
            // fail.
            if (at < text.size() && text[at] == '0') {
                ++at;
            } else if (!digits()) {
                return Fail("number expected");
            }
            if (at < text.size() && text[at] == '.') {
                ++at;
                if (!digits()) return Fail("digits expected after '.'");
            }
            if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
                ++at;
                if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
                if (!digits()) return Fail("digits expected in the exponent");
            }
            value->type_ = Type::Number;
            // The text is kept as written, so "1.50" stays "1.50" and no precision is lost.
            value->text_ = std::string(text.substr(start, at - start));
            return true;
        }
        bool Hex4(uint32_t* code) {
            if (at + 4 > text.size()) return Fail("short \\u escape");
            *code = 0;
            for (int i = 0; i < 4; ++i) {
                const char h = text[at++];
                const int digit = h >= '0' && h <= '9'   ? h - '0'
                                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                         : -1;
                if (digit < 0) return Fail("bad \\u escape");
                *code = *code * 16 + uint32_t(digit);
            }
            return true;
        }
        // Packs the code point into one to four bytes, six bits in each byte after the first:
        // 0x20AC becomes E2 82 AC.
        static void Utf8(uint32_t code, std::string* out) {
            if (code < 0x80) {
                *out += char(code);
            } else if (code < 0x800) {
                *out += char(0xC0 | (code >> 6));
                *out += char(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                *out += char(0xE0 | (code >> 12));
                *out += char(0x80 | ((code >> 6) & 0x3F));
                *out += char(0x80 | (code & 0x3F));
            } else {
                *out += char(0xF0 | (code >> 18));
                *out += char(0x80 | ((code >> 12) & 0x3F));
                *out += char(0x80 | ((code >> 6) & 0x3F));
                *out += char(0x80 | (code & 0x3F));
            }
        }
        // Expects the position on the opening quote and appends to *out, which must start empty.
        // Bytes outside escapes are copied as they are.
        bool String(std::string* out) {
            ++at;  // the opening quote
            while (at < text.size() && text[at] != '"') {
                const char c = text[at++];
                // Where char is signed, the bytes of UTF-8 text are negative and would count as
                // control characters without the cast.
                if (static_cast<unsigned char>(c) < 0x20)
                    return Fail("control character in a string");
                if (c != '\\') {
                    *out += c;
                    continue;
                }
                if (at >= text.size()) return Fail("escape at the end");
                const char e = text[at++];
                switch (e) {
                    case '"':
                    case '\\':
                    case '/':
                        *out += e;
                        break;
                    case 'b':
                        *out += '\b';
                        break;
                    case 'f':
                        *out += '\f';
                        break;
                    case 'n':
                        *out += '\n';
                        break;
                    case 'r':
                        *out += '\r';
                        break;
                    case 't':
                        *out += '\t';
                        break;
                    case 'u': {
                        uint32_t code;
                        if (!Hex4(&code)) return false;
                        // Code points above 0xFFFF come as two escapes, high half first: D83D DE00
                        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                        if (code >= 0xD800 && code <= 0xDBFF) {
                            uint32_t low;
                            if (text.substr(at, 2) != "\\u") return Fail("lone surrogate");
                            at += 2;
                            if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF)
                                return Fail("bad surrogate pair");
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        } else if (code >= 0xDC00 && code <= 0xDFFF) {
                            return Fail("lone surrogate");
                        }
                        Utf8(code, out);
                        break;
                    }
                    default:
                        return Fail("bad escape");
                }
            }
            if (at >= text.size()) return Fail("unterminated string");
            ++at;
            return true;
        }
        bool Array(Json* value, int depth) {
            value->type_ = Type::Array;
            ++at;
            SkipSpace();
            // The empty array is settled before the loop, so a "]" after a comma is refused: in
            // "[1,]" Value finds no number there.
            if (at < text.size() && text[at] == ']') return ++at, true;
            for (;;) {
                // A new item each time round, since the Reader methods add to what a value already
                // holds.
                Json item;
                SkipSpace();
                if (!Value(&item, depth + 1)) return false;
                value->items_.push_back(std::move(item));
                SkipSpace();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == ']') return ++at, true;
                return Fail("',' or ']' expected");
            }
        }
        bool Object(Json* value, int depth) {
            value->type_ = Type::Object;
            ++at;
            SkipSpace();
            if (at < text.size() && text[at] == '}') return ++at, true;
            for (;;) {
                SkipSpace();
                if (at >= text.size() || text[at] != '"') return Fail("key expected");
                std::string key;
                if (!String(&key)) return false;
                if (value->Find(key) != nullptr) return Fail("key '" + key + "' twice");
                SkipSpace();
                if (at >= text.size() || text[at] != ':') return Fail("':' expected");
                ++at;
                SkipSpace();
                Json member;
                if (!Value(&member, depth + 1)) return false;
                value->members_.emplace_back(std::move(key), std::move(member));
                SkipSpace();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == '}') return ++at, true;
                return Fail("',' or '}' expected");
            }
        }
    };

    Type type_ = Type::Null;
    bool boolean_ = false;
    std::string text_;
    std::vector<Json> items_;
    // A vector rather than a map, so members stay in the order of the text; Find searches it from
    // the front.
    std::vector<std::pair<std::string, Json>> members_;
};

// The output parsed; a failure of the test (and null) when it is no JSON.
inline Json ParseJson(const std::string& text) {
    Json value;
    std::string error;
    if (!Json::Parse(text, &value, &error)) {
        // ADD_FAILURE does not end the test, so the caller goes on with the value returned below.
        ADD_FAILURE() << "not JSON (" << error << "):\n" << text;
        // A new Json, because value may be half filled: "[1," leaves an array with one item.
        return Json();
    }
    return value;
}

// The local wall time of an ISO 8601 moment, "2026-12-18T09:00:00.000+01:00" →
// "2026-12-18 09:00:00.000", the form the handset's text output and moment parser use; empty
// for anything else.
inline std::string LocalPart(const std::string& moment) {
    // 29 is 10 for the date, 1 for the T, 12 for the time with milliseconds and 6 for the offset;
    // a moment ending in "Z" is shorter and gives the empty string.
    if (moment.size() != 29 || moment[10] != 'T') return std::string();
    return moment.substr(0, 10) + " " + moment.substr(11, 12);
}
// Takes a looked-up member directly; an absent one arrives as null and gives the empty string.
inline std::string LocalPart(const Json& moment) {
    return moment.IsString() ? LocalPart(moment.text()) : std::string();
}

}  // namespace handset::testing
