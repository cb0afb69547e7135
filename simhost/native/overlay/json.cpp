// Recursive-descent JSON reader.
#include "json.h"

#include <math.h>

#include <charconv>

#include "wtext.h"

namespace overlay {

namespace {

constexpr int kMaxDepth = 64;

class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}

    bool document(Json* out) {
        space();
        if (!value(out, 0)) return false;
        space();
        return pos_ == s_.size();
    }

private:
    bool value(Json* out, int depth) {
        if (depth > kMaxDepth || pos_ >= s_.size()) return false;
        switch (s_[pos_]) {
            case '{': return object(out, depth);
            case '[': return array(out, depth);
            case '"': out->kind = Json::String; return string(&out->text);
            case 't': out->kind = Json::Bool; out->boolean = true; return word("true");
            case 'f': out->kind = Json::Bool; out->boolean = false; return word("false");
            case 'n': out->kind = Json::Null; return word("null");
            default: out->kind = Json::Number; return number(&out->number);
        }
    }

    bool object(Json* out, int depth) {
        out->kind = Json::Object;
        ++pos_;
        space();
        if (peek('}')) return ++pos_, true;
        for (;;) {
            std::string key;
            space();
            if (!peek('"') || !string(&key)) return false;
            space();
            if (!peek(':')) return false;
            ++pos_;
            space();
            Json v;
            if (!value(&v, depth + 1)) return false;
            out->keys.push_back(key);
            out->items.push_back(std::move(v));
            space();
            if (peek(',')) { ++pos_; continue; }
            if (peek('}')) return ++pos_, true;
            return false;
        }
    }

    bool array(Json* out, int depth) {
        out->kind = Json::Array;
        ++pos_;
        space();
        if (peek(']')) return ++pos_, true;
        for (;;) {
            space();
            Json v;
            if (!value(&v, depth + 1)) return false;
            out->items.push_back(std::move(v));
            space();
            if (peek(',')) { ++pos_; continue; }
            if (peek(']')) return ++pos_, true;
            return false;
        }
    }

    bool hex4(unsigned* out) {
        if (pos_ + 4 > s_.size()) return false;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else return false;
        }
        *out = v;
        return true;
    }

    bool string(std::string* out) {
        ++pos_;  // opening quote
        while (pos_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[pos_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;  // control characters must be escaped
            if (c != '\\') { *out += static_cast<char>(c); continue; }
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
                case '"': *out += '"'; break;
                case '\\': *out += '\\'; break;
                case '/': *out += '/'; break;
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'u': {
                    unsigned u;
                    if (!hex4(&u)) return false;
                    char32_t cp = u;
                    // A high surrogate joins the low one that follows it.
                    if (u >= 0xD800 && u <= 0xDBFF && s_.compare(pos_, 2, "\\u") == 0) {
                        size_t save = pos_;
                        pos_ += 2;
                        unsigned lo;
                        if (!hex4(&lo)) return false;
                        if (lo >= 0xDC00 && lo <= 0xDFFF)
                            cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                        else
                            pos_ = save;
                    }
                    simdesk::append_utf8(*out, cp);  // a lone surrogate becomes U+FFFD
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    bool number(double* out) {
        size_t start = pos_;
        if (peek('-')) ++pos_;
        if (peek('0')) {
            ++pos_;
        } else if (digit()) {
            while (digit()) ++pos_;
        } else {
            return false;
        }
        if (peek('.')) {
            ++pos_;
            if (!digit()) return false;
            while (digit()) ++pos_;
        }
        if (peek('e') || peek('E')) {
            ++pos_;
            if (peek('+') || peek('-')) ++pos_;
            if (!digit()) return false;
            while (digit()) ++pos_;
        }
        auto r = std::from_chars(s_.data() + start, s_.data() + pos_, *out);
        if (r.ec == std::errc::result_out_of_range) {
            // Valid JSON beyond double range: overflow to infinity, underflow to 0.
            std::string token = s_.substr(start, pos_ - start);
            size_t e = token.find_first_of("eE");
            bool tiny = e != std::string::npos && token[e + 1] == '-';
            *out = tiny ? 0.0 : (token[0] == '-' ? -HUGE_VAL : HUGE_VAL);
            return true;
        }
        return r.ec == std::errc();
    }

    bool word(const char* w) {
        size_t n = std::char_traits<char>::length(w);
        if (s_.compare(pos_, n, w) != 0) return false;
        pos_ += n;
        return true;
    }

    bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    bool digit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }

    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    const std::string& s_;
    size_t pos_ = 0;
};

}  // namespace

const Json* Json::member(const std::string& key) const {
    for (size_t i = keys.size(); i-- > 0;)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

bool parse_json(const std::string& input, Json* out) {
    *out = Json();
    return Parser(input).document(out);
}

}  // namespace overlay
