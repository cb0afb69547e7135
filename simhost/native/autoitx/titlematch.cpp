// Window title and text matching for the automation library.
#include "titlematch.h"

#include <stdlib.h>

#include <vector>

#include "wtext.h"

using simdesk::fold_case;
using simdesk::from_utf8;

namespace autoitx {

namespace {

std::wstring trim(const std::wstring& s) {
    size_t b = s.find_first_not_of(L" \t");
    if (b == std::wstring::npos) return L"";
    size_t e = s.find_last_not_of(L" \t");
    return s.substr(b, e - b + 1);
}

// Split on ';', where ";;" stands for a literal ';'.
std::vector<std::wstring> split_properties(const std::wstring& body) {
    std::vector<std::wstring> parts(1);
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == L';') {
            if (i + 1 < body.size() && body[i + 1] == L';') {
                parts.back() += L';';
                ++i;
            } else {
                parts.emplace_back();
            }
        } else {
            parts.back() += body[i];
        }
    }
    return parts;
}

bool parse_number(const std::wstring& s, long* out) {
    std::wstring t = trim(s);
    if (t.empty()) return false;
    wchar_t* end = nullptr;
    long v = wcstol(t.c_str(), &end, 0);  // decimal or 0x hex
    if (*end) return false;
    *out = v;
    return true;
}

}  // namespace

WindowQuery::WindowQuery(const std::wstring& title, const std::wstring& text, int mode)
    : mode_(mode < 0 ? -mode : mode), icase_(mode < 0), text_(text), plain_(title) {
    if (mode_ < 1 || mode_ > 4) mode_ = 1;
    advanced_ = parse_properties(title);
}

bool WindowQuery::parse_properties(const std::wstring& title) {
    if (title.size() < 2 || title.front() != L'[' || title.back() != L']') return false;
    for (const std::wstring& part : split_properties(title.substr(1, title.size() - 2))) {
        size_t colon = part.find(L':');
        std::wstring name = fold_case(trim(part.substr(0, colon)));
        std::wstring value = colon == std::wstring::npos ? L"" : part.substr(colon + 1);
        if (name == L"title") {
            has_title_ = true;
            prop_title_ = value;
        } else if (name == L"regexptitle") {
            auto flags = std::regex_constants::ECMAScript;
            if (value.compare(0, 4, L"(?i)") == 0) {
                value = value.substr(4);
                flags |= std::regex_constants::icase;
            }
            try {
                regex_.reset(new std::wregex(value, flags));
            } catch (const std::regex_error&) {
                names_nothing_ = true;  // a bad pattern matches no window
            }
        } else if (name == L"active" && colon == std::wstring::npos) {
            active_ = true;
        } else if (name == L"handle") {
            if (!parse_number(value, &handle_)) return false;
        } else if (name == L"instance") {
            if (!parse_number(value, &instance_)) return false;
        } else if (name == L"x" || name == L"y" || name == L"w" || name == L"h") {
            int k = name == L"x" ? 0 : name == L"y" ? 1 : name == L"w" ? 2 : 3;
            if (!parse_number(value, &geom_[k])) return false;
            has_geom_[k] = true;
        } else if (name == L"class" || name == L"regexpclass" || name == L"last") {
            names_nothing_ = true;
        } else {
            return false;
        }
    }
    return true;
}

bool WindowQuery::title_matches(const std::wstring& have, const std::wstring& want) const {
    const std::wstring h = icase_ ? fold_case(have) : have;
    const std::wstring w = icase_ ? fold_case(want) : want;
    switch (mode_) {
        case 1: return h.compare(0, w.size(), w) == 0;
        case 2: return h.find(w) != std::wstring::npos;
        default: return h == w;
    }
}

bool WindowQuery::properties_match(const sd_window& w, const std::wstring& title, int foreground) const {
    if (names_nothing_) return false;
    if (has_title_ && !title_matches(title, prop_title_)) return false;
    if (regex_) {
        try {
            if (!std::regex_search(title, *regex_)) return false;
        } catch (const std::regex_error&) {
            return false;
        }
    }
    if (active_ && w.handle != foreground) return false;
    if (handle_ && w.handle != handle_) return false;
    const long geom[4] = {w.x, w.y, w.width, w.height};
    for (int k = 0; k < 4; ++k)
        if (has_geom_[k] && geom[k] != geom_[k]) return false;
    return true;
}

bool WindowQuery::matches(const sd_window& w, int foreground) {
    const std::wstring title = from_utf8(w.title);
    bool ok = advanced_ ? properties_match(w, title, foreground) : title_matches(title, plain_);
    if (ok && !text_.empty()) ok = from_utf8(w.text).find(text_) != std::wstring::npos;
    if (ok && instance_ > 0) ok = ++seen_ == instance_;
    return ok;
}

}  // namespace autoitx
