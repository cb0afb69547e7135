// The function table: the 22 public functions in the order the module
// defines them, with their parameters, defaults and documentation strings.
#include "zede/functions.hpp"

#include <array>
#include <new>
#include <string>
#include <utility>

namespace zede {

namespace {

const char kProcessCloseDoc[] =
    "\n"
    "    关闭进程\n"
    "    ";

const char kIsScreenLockedDoc[] =
    "\n"
    "    调用dll 判断是否为锁屏状态\n"
    "    :return:   0  (int) 未锁屏状态\n"
    "               1  (int) 锁屏状态\n"
    "    ";

const char kOperLockDoc[] =
    "\n"
    "    鼠标键盘操作锁定\n"
    "      NONE                     tip_show=0\n"
    "      LEFT_TOP                 tip_show=1\n"
    "      RIGHT_TOP                tip_show=2\n"
    "      LEFT_BOTTOM              tip_show=3\n"
    "      RIGHT_BOTTOM             tip_show=4\n"
    "\n"
    "    ";

const char kSubtitleDoc[] =
    "\n"
    "        发送字幕\n"
    "    :param text: 字幕的文本\n"
    "    :param clear: (str) 是否清屏 默认为'0'：不清屏；   '1'：清屏\n"
    "    :param font : (str) 字体类型\n"
    "    :param fontsize : (int) 字体大小\n"
    "    :param fontcolor : (str) 字体颜色\n"
    "    :param position : (int) 弹幕位置 下 = 0； 左 = 1； 上 = 2；右 = 3；中 = 4\n"
    "    :param rpa_type: (int)  弹幕类型   0： 正常      1： 标题型\n"
    "    ";

const char kWinTitleDocSpaced[] = " :param win_title: 窗口标题 ";
const char kWinTitleDoc[] = ":param win_title: 窗口标题 ";

struct Function {
    Signature signature;
    Implementation implementation;
    const char* doc;  // nullptr: the function has none
};

// The seven wait-and-retry commands share this parameter list but not their win_text default.
constexpr Parameter kTitle{"win_title", text_value("")};
constexpr Parameter kEmptyText{"win_text", text_value("")};
constexpr Parameter kNoText{"win_text", none()};
constexpr Parameter kWaitFor{"waitfor", wait_for_at_load()};

Function functions[] = {
    // In the order the module defines them.
    {{"do_win_activate", 3, {kTitle, kEmptyText, kWaitFor}, {}, {}},
     window::do_win_activate,
     nullptr},
    {{"do_win_is_active", 3, {kTitle, kEmptyText, kWaitFor}, {}, {}},
     window::do_win_is_active,
     nullptr},
    {{"do_win_maximize", 3, {kTitle, kNoText, kWaitFor}, {}, {}}, window::do_win_maximize, nullptr},
    {{"do_win_minimize", 3, {kTitle, kNoText, kWaitFor}, {}, {}}, window::do_win_minimize, nullptr},
    {{"do_win_close", 3, {kTitle, kNoText, kWaitFor}, {}, {}}, window::do_win_close, nullptr},
    {{"do_win_kill", 3, {kTitle, kNoText, kWaitFor}, {}, {}}, window::do_win_kill, nullptr},
    {{"pack_au3_data", 0, {}, {}, {}}, inventory::pack_au3_data, nullptr},
    {{"do_win_list", 0, {}, {}, {}}, inventory::do_win_list, nullptr},
    {{"get_win_list_string", 1, {{"msg_string", required()}}, {}, {}},
     inventory::get_win_list_string,
     nullptr},
    {{"do_process_close", 1, {{"pcocess", none()}}, {}, {}},
     inventory::do_process_close,
     kProcessCloseDoc},
    {{"lock_screen", 0, {}, {}, {}}, desktop::lock_screen, nullptr},
    {{"get_reg_dpi", 0, {}, {}, {}}, window::get_reg_dpi, nullptr},
    {{"unlock_screen",
      5,
      {{"uname", text_value("")},
       {"upass", text_value("")},
       {"try_times", number(3)},
       {"esc_wait_time", number(2000)},
       {"next_wait_time", number(2000)}},
      {},
      {}},
     desktop::unlock_screen,
     nullptr},
    {{"unlock_screen_remote",
      7,
      {{"uname", text_value("")},
       {"domain", text_value("")},
       {"upass", text_value("")},
       {"addr", text_value("")},
       {"port", number(3389)},
       {"try_interval", number(2)},
       {"waitfor", number(60)}},
      {},
      {}},
     desktop::unlock_screen_remote,
     nullptr},
    {{"is_screen_locked", 0, {}, {}, {}}, desktop::is_screen_locked, kIsScreenLockedDoc},
    {{"oper_lock", 2, {{"tip_show", number(1)}, {"timeout", number(0)}}, {}, {}},
     desktop::oper_lock,
     kOperLockDoc},
    {{"send_subtitle_json",
      7,
      {{"text", none()},
       {"clear", text_value("0")},
       {"font", text_value("宋体")},
       {"fontsize", number(30)},
       {"fontcolor", text_value("000000")},
       {"position", number(0)},
       {"rpa_type", number(0)}},
      {},
      {}},
     desktop::send_subtitle_json,
     kSubtitleDoc},
    {{"do_win_show", 3, {kTitle, kNoText, kWaitFor}, {}, {}},
     window::do_win_show,
     kWinTitleDocSpaced},
    {{"do_win_istop", 2, {kTitle, kNoText}, {}, {}}, window::do_win_istop, kWinTitleDoc},
    {{"do_win_move",
      5,
      {kTitle, kNoText, {"pos_x", none()}, {"pos_y", none()}, {"waitfor", number(5)}},
      {},
      {}},
     window::do_win_move,
     kWinTitleDocSpaced},
    {{"get_fore_window", 0, {}, {}, {}}, inventory::get_fore_window, nullptr},
    {{"get_all_window", 0, {}, {}, {}}, inventory::get_all_window, nullptr},
};

constexpr std::size_t kFunctionCount = sizeof(functions) / sizeof(functions[0]);
static_assert(kFunctionCount == 22, "the module offers 22 public functions");

PyObject* run(Function& function, PyObject* module, const Arguments& bound) {
    try {
        return function.implementation(Module(module), bound).release();
    } catch (const PythonError&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

// One C entry point per function: the call itself says nothing else about
// which function it is (self is the module).
//
// Before 3.9 the functions take the vector convention, which spares the
// interpreter an argument tuple and a keyword dict; it hands the keywords over
// as they are, so a keyword that is not a text still meets the binder's own
// text. From 3.9 the interpreter would refuse such a keyword itself under that
// convention, with a text of its own, so the tuple-and-dict one is kept there.
#if PY_VERSION_HEX < 0x03090000
using EntryPoint = PyObject* (*)(PyObject*, compat::ArgumentVector, Py_ssize_t, PyObject*);
constexpr int kEntryFlags = compat::kVectorConvention;

template <std::size_t Index>
PyObject* entry(PyObject* module, compat::ArgumentVector args, Py_ssize_t nargs,
                PyObject* kwnames) {
    Arguments bound;
    if (!bind_vector(functions[Index].signature, args, nargs, kwnames, bound)) {
        return nullptr;
    }
    return run(functions[Index], module, bound);
}
#else
using EntryPoint = PyCFunctionWithKeywords;
constexpr int kEntryFlags = METH_VARARGS | METH_KEYWORDS;

template <std::size_t Index>
PyObject* entry(PyObject* module, PyObject* args, PyObject* kwargs) {
    Arguments bound;
    if (!bind(functions[Index].signature, args, kwargs, bound)) {
        return nullptr;
    }
    return run(functions[Index], module, bound);
}
#endif

template <std::size_t... Index>
constexpr std::array<EntryPoint, sizeof...(Index)> make_entries(std::index_sequence<Index...>) {
    return {{&entry<Index>...}};
}

constexpr auto entries = make_entries(std::make_index_sequence<kFunctionCount>());

// The method definitions must outlive the function objects: they live here,
// with the texts that tell introspection each function's signature.
PyMethodDef method_defs[kFunctionCount];
std::string method_docs[kFunctionCount];

// The function objects defined by the last load, kept for the life of the process.
PyObject* function_objects[kFunctionCount];

// The table entry of `callable` when it is one of the module's own functions.
Function* own_function(PyObject* callable) {
    if (!PyCFunction_Check(callable)) {
        return nullptr;
    }
    for (std::size_t i = 0; i < kFunctionCount; ++i) {
        if (function_objects[i] == callable) {
            return &functions[i];
        }
    }
    return nullptr;
}

Ref run_directly(const Function& function, PyObject* callable, const Arguments& bound) {
    Ref result = function.implementation(Module(PyCFunction_GET_SELF(callable)), bound);
    if (!result) {
        throw PythonError{};
    }
    return result;
}

// Renders a default for the signature line; false when it has no literal form.
bool append_default(std::string& out, PyObject* value) {
    if (!(PyLong_CheckExact(value) || PyFloat_CheckExact(value) || PyUnicode_CheckExact(value) ||
          value == Py_None)) {
        return false;
    }
    Ref repr = checked(PyObject_ASCII(value));  // introspection parses ASCII only
    const char* utf8 = PyUnicode_AsUTF8(repr.get());
    if (utf8 == nullptr) {
        throw PythonError{};
    }
    if (PyFloat_CheckExact(value) && !Py_IS_FINITE(PyFloat_AS_DOUBLE(value))) {
        return false;
    }
    out += utf8;
    return true;
}

// "name(a='', b=3)\n--\n\n" followed by the documentation string, the form
// from which the interpreter derives both __text_signature__ and __doc__.
std::string describe(const Function& function) {
    const Signature& signature = function.signature;
    std::string out = signature.name;
    out += "(";
    for (int i = 0; i < signature.count; ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += signature.parameters[i].name;
        if (signature.defaults[i] != nullptr) {
            out += "=";
            if (!append_default(out, signature.defaults[i])) {
                return function.doc != nullptr ? function.doc : "";
            }
        }
    }
    out += ")\n--\n\n";
    if (function.doc != nullptr) {
        out += function.doc;
    }
    return out;
}

}  // namespace

void define_functions(const Module& module) {
    Ref module_name = checked(PyModule_GetNameObject(module.object()));
    for (std::size_t i = 0; i < kFunctionCount; ++i) {
        Function& function = functions[i];
        prepare_signature(function.signature);
        PyMethodDef& def = method_defs[i];
        def.ml_name = function.signature.name;
        def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(entries[i]));
        def.ml_flags = kEntryFlags;
        def.ml_doc = function.doc;
        Ref object = checked(PyCFunction_NewEx(&def, module.object(), module_name.get()));
        Py_XSETREF(function_objects[i], Ref::borrow(object.get()).release());
        capture_wait_for(module, function.signature);
        method_docs[i] = describe(function);
        def.ml_doc = method_docs[i].empty() ? nullptr : method_docs[i].c_str();
        checked_status(
            PyObject_SetAttrString(module.object(), function.signature.name, object.get()));
    }
}

Ref call_function(PyObject* callable, std::initializer_list<PyObject*> args) {
    if (const Function* function = own_function(callable)) {
        Arguments bound;
        if (!bind_vector(function->signature, args.begin(), static_cast<Py_ssize_t>(args.size()),
                         nullptr, bound)) {
            throw PythonError{};
        }
        return run_directly(*function, callable, bound);
    }
    return call(callable, args);
}

Ref call_function_with_keywords(PyObject* callable, std::initializer_list<Keyword> keywords) {
    if (const Function* function = own_function(callable)) {
        Arguments bound;
        if (!bind_keywords(function->signature, keywords, bound)) {
            throw PythonError{};
        }
        return run_directly(*function, callable, bound);
    }
    return call_with_keywords(callable, {}, keywords);
}

}  // namespace zede
