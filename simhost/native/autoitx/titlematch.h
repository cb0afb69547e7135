// Which windows a title/text pair names, as the automation library's
// WinTitleMatchMode defines it:
//   1 title starts with the text (default), 2 any substring, 3 exact,
//   4 exact (the "advanced" mode), negative: the same without regard to case.
// In every mode a title of the form "[PROP:value; ...]" uses properties:
// TITLE (compared by the mode), REGEXPTITLE (ECMAScript; a leading "(?i)"
// ignores case), ACTIVE, HANDLE, INSTANCE (1-based, in Z order), X, Y, W, H.
// CLASS, REGEXPCLASS and LAST name no window here: windows have no class.
// A bracketed title that does not parse as properties is plain text.
// A non-empty window text must occur in the window's text (case matters).
#pragma once

#include <memory>
#include <regex>
#include <string>

#include "simdesk.h"

namespace autoitx {

class WindowQuery {
public:
    WindowQuery(const std::wstring& title, const std::wstring& text, int mode);
    // Called for each window in Z order; INSTANCE counts the calls that match.
    bool matches(const sd_window& w, int foreground);

private:
    bool parse_properties(const std::wstring& title);
    bool title_matches(const std::wstring& have, const std::wstring& want) const;
    bool properties_match(const sd_window& w, const std::wstring& title, int foreground) const;

    int mode_;
    bool icase_;
    std::wstring text_;
    std::wstring plain_;
    bool advanced_ = false;
    bool names_nothing_ = false;
    bool has_title_ = false;
    std::wstring prop_title_;
    std::unique_ptr<std::wregex> regex_;
    bool active_ = false;
    long handle_ = 0;
    long instance_ = 0;
    long seen_ = 0;
    bool has_geom_[4] = {false, false, false, false};
    long geom_[4] = {0, 0, 0, 0};
};

}  // namespace autoitx
