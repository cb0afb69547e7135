// The titles of all visible windows, read from the console output of a small
// AutoIt script that the host package writes, runs and removes.
#include "zede/functions.hpp"

namespace zede::inventory {

namespace {

// Lists every top-level window that has a title and is visible, as ",title"
// for each, in WinList order.
const Text kWindowListScript{
    "#include <MsgBoxConstants.au3>\n"
    "Local $str = ''\n"
    "Local $aList = WinList()\n"
    "For $i = 1 To $aList[0][0]\n"
    "  If $aList[$i][0] <> '' And BitAND(WinGetState($aList[$i][1]), 2) Then\n"
    "      $str = $str &','& $aList[$i][0]\n"
    "  EndIf\n"
    "Next\n"
    "ConsoleWrite($str)"};

const Text kWinTitleList{"win_title_list"};
const Text kPackAu3Data{"pack_au3_data"};
const Text kGetWinListString{"get_win_list_string"};
const Text kNit{"nit"};
const Text kGenAu3File{"gen_au3_file"};
const Text kRunAutoit{"run_autoit"};
const Text kCleanup{"cleanup"};
const Text kSplitlines{"splitlines"};
const Text kJoin{"join"};
const Text kBlank{" "};

// A line boundary to str.splitlines(): the ASCII ones are known here.
inline bool is_line_break(Py_UCS4 c) {
    if (c < 128) {
        return (c >= 0x0a && c <= 0x0d) || (c >= 0x1c && c <= 0x1e);
    }
    return Py_UNICODE_ISLINEBREAK(c);
}

// The boundary at `i` of the characters [i, end): its length, or 0 for none.
template <typename Char>
Py_ssize_t line_break_at(const Char* chars, Py_ssize_t i, Py_ssize_t end) {
    if (!is_line_break(chars[i])) {
        return 0;
    }
    return chars[i] == '\r' && i + 1 < end && chars[i + 1] == '\n' ? 2 : 1;
}

// " ".join(text.splitlines()).strip() for a plain text whose characters are
// of type Char, in one pass. Every line boundary ("\r\n" being one) becomes
// one blank; a boundary at the very end, which splitlines drops, is white
// space that the strip removes anyway. Since every boundary character is
// white space to strip(), the result spans from the first to the last
// character of the text that is not.
template <typename Char>
Ref joined_lines(PyObject* text, const Char* chars) {
    Py_ssize_t start = 0;
    Py_ssize_t end = PyUnicode_GET_LENGTH(text);
    while (start < end && Py_UNICODE_ISSPACE(chars[start])) {
        ++start;
    }
    while (end > start && Py_UNICODE_ISSPACE(chars[end - 1])) {
        --end;
    }
    // What the result holds: its length and its widest character.
    Py_ssize_t length = 0;
    Py_UCS4 widest = 0;
    bool boundaries = false;
    for (Py_ssize_t i = start; i < end; ++length) {
        const Py_ssize_t boundary = line_break_at(chars, i, end);
        const Py_UCS4 c = boundary != 0 ? ' ' : chars[i];
        boundaries = boundaries || boundary != 0;
        widest = c > widest ? c : widest;
        i += boundary != 0 ? boundary : 1;
    }
    if (!boundaries) {
        return checked(PyUnicode_Substring(text, start, end));
    }
    Ref joined = checked(PyUnicode_New(length, widest));
    const int kind = PyUnicode_KIND(joined.get());
    void* data = PyUnicode_DATA(joined.get());
    Py_ssize_t at = 0;
    for (Py_ssize_t i = start; i < end;) {
        const Py_ssize_t boundary = line_break_at(chars, i, end);
        PyUnicode_WRITE(kind, data, at++, boundary != 0 ? ' ' : chars[i]);
        i += boundary != 0 ? boundary : 1;
    }
    return joined;
}

Ref joined_lines(PyObject* text) {
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND:
            return joined_lines(text, PyUnicode_1BYTE_DATA(text));
        case PyUnicode_2BYTE_KIND:
            return joined_lines(text, PyUnicode_2BYTE_DATA(text));
        default:
            return joined_lines(text, PyUnicode_4BYTE_DATA(text));
    }
}

}  // namespace

Ref pack_au3_data(const Module&, const Arguments&) {
    return Ref::borrow(kWindowListScript.get());
}

Ref get_win_list_string(const Module&, const Arguments& args) {
    Ref decoded = decode_utf8(args[0]);
    if (PyUnicode_CheckExact(decoded.get()) && PyUnicode_READY(decoded.get()) == 0) {
        return joined_lines(decoded.get());
    }
    if (PyErr_Occurred()) {
        throw PythonError{};
    }
    // Something other than bytes decoded to something other than str: ask it.
    Ref lines = call_method(decoded.get(), kSplitlines);
    Ref joined = call_method(kBlank.get(), kJoin, {lines.get()});
    return strip(joined.get());
}

Ref do_win_list(const Module& module, const Arguments&) {
    module.debug(kWinTitleList);
    Ref msg = call_function(module.global(kPackAu3Data).get());
    Ref script_path = call_method(module.global(kNit).get(), kGenAu3File, {msg.get()});
    Ref run = call_method(module.global(kNit).get(), kRunAutoit, {script_path.get()});
    Ref outcome[3];  // status, error text, standard output
    unpack(run.get(), outcome, 3);
    call_method(module.global(kNit).get(), kCleanup, {script_path.get()});
    Ref titles = call_function(module.global(kGetWinListString).get(), {outcome[2].get()});
    return str(titles.get());
}

}  // namespace zede::inventory
