// All top-level windows that are visible, have a title, and are minimised,
// maximised or have a sizing border, each with its owning process.
//
// Two passes: the enumeration calls a visitor that collects handle and title
// of each window with a qualifying style; then the collected windows with a
// title are looked up for their processes.
#include <new>

#include "zede/functions.hpp"
#include "zede/inventory/window_calls.hpp"

namespace zede::inventory {

namespace {

const Text kReady{"ready to execute[get_all_window]"};
const Text kEnd{"end execute[get_all_window]"};
const Text kWin32gui{"win32gui"};
const Text kEnumWindows{"EnumWindows"};
const Text kGetWindowLong{"GetWindowLong"};
const Text kGetWindowText{"GetWindowText"};
const Text kGwlStyle{"GWL_STYLE"};
const Text kWsVisible{"WS_VISIBLE"};
const Text kWsMinimize{"WS_MINIMIZE"};
const Text kWsMaximize{"WS_MAXIMIZE"};
const Text kWsThickframe{"WS_THICKFRAME"};

// What one call's visitor shares with it: [module, hwnd_title, the first error raised inside].
enum VisitorSlot : Py_ssize_t { kModuleSlot, kTitlesSlot, kErrorSlot, kSlotCount };

bool qualifies(const Module& module, PyObject* style) {
    return has_bit(module, style, kWsVisible) &&
           (has_bit(module, style, kWsMinimize) || has_bit(module, style, kWsMaximize) ||
            has_bit(module, style, kWsThickframe));
}

void visit(PyObject* state, PyObject* hwnd) {
    const Module module(PyList_GET_ITEM(state, kModuleSlot));
    Ref hwnd_title = Ref::borrow(PyList_GET_ITEM(state, kTitlesSlot));
    Ref style =
        win32gui_call(module, kGetWindowLong, {hwnd, windows_constant(module, kGwlStyle).get()});
    if (qualifies(module, style.get())) {
        Ref title = win32gui_call(module, kGetWindowText, {hwnd});
        checked_status(PyDict_SetItem(hwnd_title.get(), hwnd, title.get()));
    }
}

// hwnd from a call that is not the usual one, bound as (hwnd, mouse) are.
bool bind_visitor_arguments(compat::ArgumentVector args, Py_ssize_t nargs, PyObject* kwnames,
                            PyObject** hwnd) {
    static const char* keywords[] = {"hwnd", "mouse", nullptr};
    PyObject* mouse = nullptr;
    Ref positional = Ref::steal(PyTuple_New(nargs));
    Ref named = Ref::steal(kwnames != nullptr ? PyDict_New() : nullptr);
    if (!positional || (kwnames != nullptr && !named)) {
        return false;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        PyTuple_SET_ITEM(positional.get(), i, Ref::borrow(args[i]).release());
    }
    for (Py_ssize_t i = 0; named && i < PyTuple_GET_SIZE(kwnames); ++i) {
        if (PyDict_SetItem(named.get(), PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0) {
            return false;
        }
    }
    // What the parser binds is one of the caller's arguments, alive for the call.
    return PyArg_ParseTupleAndKeywords(positional.get(), named.get(), "OO:__get_all_hwnd",
                                       const_cast<char**>(keywords), hwnd, &mouse) != 0;
}

// __get_all_hwnd(hwnd, mouse): returns None, which lets the enumeration go on.
// An error is kept in the state as well as raised, so that it reaches our
// caller even through an enumeration that would swallow it.
PyObject* get_all_hwnd(PyObject* state, compat::ArgumentVector args, Py_ssize_t nargs,
                       PyObject* kwnames) {
    PyObject* hwnd = nullptr;
    if (kwnames == nullptr && nargs == 2) {
        hwnd = args[0];  // the enumeration's usual call
    } else if (!bind_visitor_arguments(args, nargs, kwnames, &hwnd)) {
        return nullptr;
    }
    if (PyList_GET_ITEM(state, kErrorSlot) != Py_None) {
        Py_RETURN_FALSE;  // an earlier window failed: end the enumeration
    }
    try {
        visit(state, hwnd);
    } catch (const PythonError&) {
        Ref error = take_error();
        PyList_SetItem(state, kErrorSlot, Ref::borrow(error.get()).release());  // steals
        try {
            reraise(error.get());
        } catch (const PythonError&) {
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    Py_RETURN_NONE;
}

PyMethodDef visitor_def = {
    "__get_all_hwnd", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(get_all_hwnd)),
    compat::kVectorConvention, nullptr};

Ref collect_windows(const Module& module) {
    Ref hwnd_title = checked(PyDict_New());
    Ref outcome_list = checked(PyList_New(0));
    Ref state = checked(PyList_New(kSlotCount));
    PyList_SET_ITEM(state.get(), kModuleSlot, Ref::borrow(module.object()).release());
    PyList_SET_ITEM(state.get(), kTitlesSlot, Ref::borrow(hwnd_title.get()).release());
    PyList_SET_ITEM(state.get(), kErrorSlot, Ref::borrow(Py_None).release());
    Ref visitor = checked(PyCFunction_NewEx(&visitor_def, state.get(), nullptr));

    Ref zero = integer(0);
    Ref enum_windows = getattr(module.global(kWin32gui).get(), kEnumWindows);
    PyObject* const stack[] = {visitor.get(), zero.get()};
    PyObject* enumerated = compat::call_vector(enum_windows.get(), stack, 2);
    Py_XDECREF(enumerated);
    PyObject* visitor_error = PyList_GET_ITEM(state.get(), kErrorSlot);
    if (visitor_error != Py_None) {
        // The visitor's own exception, whatever the enumeration made of it.
        PyErr_Clear();
        reraise(visitor_error);
    }
    if (enumerated == nullptr) {
        throw PythonError{};
    }

    // A snapshot of the entries: the lookups below run Python code.
    Ref entries = checked(PyDict_Items(hwnd_title.get()));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(entries.get()); ++i) {
        Ref entry = Ref::borrow(PyList_GET_ITEM(entries.get(), i));
        PyObject* hwnd = PyTuple_GET_ITEM(entry.get(), 0);
        PyObject* title = PyTuple_GET_ITEM(entry.get(), 1);
        if (!truthy(title)) {
            continue;
        }
        Ref process_id = owning_process_id(module, hwnd);
        Ref proc_name = process_name(module, process_id.get());
        Ref report = window_report(title, proc_name.get(), process_id.get());
        checked_status(PyList_Append(outcome_list.get(), report.get()));
    }
    return outcome_list;
}

}  // namespace

Ref get_all_window(const Module& module, const Arguments&) {
    module.debug(kReady);
    return with_closing([&] { return collect_windows(module); }, [&] { module.echo_msg(kEnd); });
}

}  // namespace zede::inventory
