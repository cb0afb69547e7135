#include "zede/foreign.hpp"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zede {

namespace {

const Text kRestype{"restype"};
const Text kArgtypes{"argtypes"};
const Text kErrcheck{"errcheck"};
const Text kFlags{"_flags_"};

// One of the settings every function pointer has (`restype`, `argtypes`,
// `errcheck`), and the getter of the descriptor CFuncPtr defines for it.
struct Setting {
    const Text& name;
    getter get = nullptr;
    void* closure = nullptr;

    // The setting's value on `function` (new reference, or nullptr with an
    // error set), read as attribute access would read it from a class that
    // still has CFuncPtr's descriptor.
    PyObject* read(PyObject* function) const { return get(function, closure); }
};

// What the module looks for, captured by the first load that succeeded and
// kept for the life of the process.
PyTypeObject* function_pointer_base = nullptr;  // _ctypes.CFuncPtr
PyObject* function_pointer_metatype = nullptr;  // type(_ctypes.CFuncPtr)
PyObject* c_int_type = nullptr;                 // ctypes.c_int
Setting restype{kRestype};
Setting argtypes{kArgtypes};
Setting errcheck{kErrcheck};

// A function of ctypes' own, and the code it had when it was found: a
// function whose code is replaced is not that function any more.
struct Known {
    PyObject* function = nullptr;
    PyObject* code = nullptr;

    bool is(PyObject* candidate) const {
        return candidate != nullptr && candidate == function &&
               PyFunction_GET_CODE(candidate) == code;
    }
};
Known library_getattr;   // CDLL.__getattr__
Known library_getitem;   // CDLL.__getitem__

// The builtins those two use, as they were when the module loaded.
struct Builtin {
    Text name;
    PyObject* value = nullptr;
};
Builtin library_builtins[] = {{Text{"setattr"}}, {Text{"isinstance"}}, {Text{"int"}}};

#if ZEDE_DICT_VERSIONS
// The last function-pointer classes found plain, with the version their own
// dict had then: what the class itself defines stays as it was until that
// dict changes.
struct PlainClass {
    PyTypeObject* type = nullptr;
    PyObject* own = nullptr;
    std::uint64_t version = 0;
    bool standard_call = false;
};
RecentPair<PlainClass> plain_classes;
#endif

// ctypes' function flags: 0 is the standard-call convention, 1 cdecl. Any
// other bit (errno or last-error swapping, HRESULT results, calls that keep
// the GIL) asks for ctypes' own handling.
constexpr long kStandardCall = 0;
constexpr long kCdecl = 1;

// AU3_WinMove's six is the most any export the module calls takes.
constexpr int kMostArguments = 6;

// Every argument ctypes converts by default travels in one machine word: the
// ints that an int parameter reads from it and the pointers alike.
using Word = std::intptr_t;
using Entry = void (*)();  // an export's address, of no particular type yet

// The converted arguments of one call; owns the wide strings made for texts.
class Words {
  public:
    Words() = default;
    Words(const Words&) = delete;
    Words& operator=(const Words&) = delete;
    ~Words() {
        for (int i = 0; i < strings_; ++i) {
            PyMem_Free(owned_[i]);
        }
    }

    // One argument as ctypes' default conversion makes it; false for anything
    // that conversion does not cover here, which then goes through ctypes.
    bool add(PyObject* arg) {
        if (arg == Py_None) {
            words_[count_++] = 0;
            return true;
        }
        if (PyLong_CheckExact(arg)) {
            int overflow = 0;
            const long value = PyLong_AsLongAndOverflow(arg, &overflow);
            if (overflow != 0 || value < INT_MIN || value > INT_MAX) {
                return false;  // ctypes' own rules for wider values
            }
            words_[count_++] = static_cast<int>(value);
            return true;
        }
        if (PyUnicode_CheckExact(arg)) {
            // The conversion ctypes makes. A text with a NUL inside is left
            // to ctypes, whose treatment of it differs between versions.
            Py_ssize_t length = 0;
            wchar_t* wide = PyUnicode_AsWideCharString(arg, &length);
            if (wide == nullptr) {
                PyErr_Clear();
                return false;
            }
            if (std::wcslen(wide) != static_cast<std::size_t>(length)) {
                PyMem_Free(wide);
                return false;
            }
            owned_[strings_++] = wide;
            words_[count_++] = reinterpret_cast<Word>(wide);
            return true;
        }
        return false;
    }

    const Word* words() const { return words_; }
    int count() const { return count_; }

  private:
    Word words_[kMostArguments] = {};
    wchar_t* owned_[kMostArguments] = {};
    int count_ = 0;
    int strings_ = 0;
};

#if defined(_WIN32) && defined(_M_IX86)
#define ZEDE_STDCALL __stdcall
#define ZEDE_CDECL __cdecl
#else
// One calling convention on every other platform: ctypes uses it for both.
#define ZEDE_STDCALL
#define ZEDE_CDECL
#endif

template <typename... Args>
int invoke_with(Entry entry, bool standard_call, Args... args) {
    if (standard_call) {
        return reinterpret_cast<int(ZEDE_STDCALL*)(Args...)>(entry)(args...);
    }
    return reinterpret_cast<int(ZEDE_CDECL*)(Args...)>(entry)(args...);
}

int invoke(Entry entry, bool standard_call, const Word* w, int count) {
    switch (count) {
        case 0:
            return invoke_with(entry, standard_call);
        case 1:
            return invoke_with(entry, standard_call, w[0]);
        case 2:
            return invoke_with(entry, standard_call, w[0], w[1]);
        case 3:
            return invoke_with(entry, standard_call, w[0], w[1], w[2]);
        case 4:
            return invoke_with(entry, standard_call, w[0], w[1], w[2], w[3]);
        case 5:
            return invoke_with(entry, standard_call, w[0], w[1], w[2], w[3], w[4]);
        default:
            return invoke_with(entry, standard_call, w[0], w[1], w[2], w[3], w[4], w[5]);
    }
}

#if defined(_MSC_VER)
// ctypes turns a structured exception inside a foreign call into OSError
// instead of letting it end the process; so do we.
struct Fault {
    DWORD code = 0;
    ULONG_PTR access = 0;
    ULONG_PTR address = 0;
};

int filter(EXCEPTION_POINTERS* pointers, Fault* fault) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    fault->code = record->ExceptionCode;
    if (record->NumberParameters >= 2) {
        fault->access = record->ExceptionInformation[0];
        fault->address = record->ExceptionInformation[1];
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

int guarded_invoke(Entry entry, bool standard_call, const Word* w, int count, Fault* fault) {
    __try {
        return invoke(entry, standard_call, w, count);
    } __except (filter(GetExceptionInformation(), fault)) {
        return 0;
    }
}

void raise_fault(const Fault& fault) {
    if (fault.code == EXCEPTION_ACCESS_VIOLATION) {
        PyErr_Format(PyExc_OSError, "exception: access violation %s %p",
                     fault.access == 0 ? "reading" : "writing",
                     reinterpret_cast<void*>(fault.address));
    } else {
        PyErr_SetFromWindowsErr(static_cast<int>(fault.code));
    }
}
#endif

// Whether instances of `type` are function pointers whose settings are read
// by CFuncPtr's own descriptors, and whose flags name a calling convention
// made here (which one goes to `standard_call`). Those are the classes that
// the library loaders make, one per library: derived from CFuncPtr alone,
// with `_flags_` of their own and none of the settings.
bool is_plain_class(PyTypeObject* type, bool& standard_call) {
    if (reinterpret_cast<PyObject*>(Py_TYPE(type)) != function_pointer_metatype ||
        type->tp_getattro != PyObject_GenericGetAttr || type->tp_base != function_pointer_base ||
        PyTuple_GET_SIZE(type->tp_bases) != 1) {
        return false;
    }
    // Below the class itself, attribute lookup reaches CFuncPtr, which cannot
    // be changed; so the class's own dict settles what it defines.
    PyObject* own = type->tp_dict;
#if ZEDE_DICT_VERSIONS
    const PlainClass* known = plain_classes.find([&](const PlainClass& entry) {
        return entry.type == type && entry.own == own &&
               entry.version == compat::dict_version(own);
    });
    if (known != nullptr) {
        standard_call = known->standard_call;
        return true;
    }
#endif
    PyObject* flags = PyDict_GetItem(own, kFlags.get());
    if (flags == nullptr || !PyLong_CheckExact(flags)) {
        return false;
    }
    const long flag_bits = PyLong_AsLong(flags);
    if (flag_bits != kStandardCall && flag_bits != kCdecl) {
        return false;
    }
    for (const Setting* setting : {&restype, &argtypes, &errcheck}) {
        if (PyDict_GetItem(own, setting->name.get()) != nullptr) {
            return false;  // a setting of the class's own making
        }
    }
    standard_call = flag_bits == kStandardCall;
#if ZEDE_DICT_VERSIONS
    plain_classes.remember({type, own, compat::dict_version(own), standard_call});
#endif
    return true;
}

// Whether `setting` of `function` is `expected`. Throws PythonError when
// reading it raised.
bool setting_is(const Setting& setting, PyObject* function, PyObject* expected) {
    return checked(setting.read(function)).get() == expected;
}

// The address of `function` when it is a plain export, else nullptr. Throws
// PythonError only when reading one of its settings raised.
Entry plain_export(PyObject* function, bool& standard_call) {
    if (function_pointer_metatype == nullptr ||
        !is_plain_class(Py_TYPE(function), standard_call)) {
        return nullptr;
    }
    if (!setting_is(restype, function, c_int_type) || !setting_is(argtypes, function, Py_None) ||
        !setting_is(errcheck, function, Py_None)) {
        return nullptr;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(function, &view, PyBUF_SIMPLE) < 0) {
        PyErr_Clear();
        return nullptr;
    }
    Entry entry = nullptr;
    if (view.len == static_cast<Py_ssize_t>(sizeof entry)) {
        std::memcpy(&entry, view.buf, sizeof entry);
    }
    PyBuffer_Release(&view);
    return entry;  // nullptr for a pointer that points nowhere: ctypes decides
}

// The call through ctypes' fast lane: an empty Ref when `function` or one of
// the arguments is not plain and the call must take the ordinary way.
Ref call_plain(PyObject* function, std::initializer_list<PyObject*> args) {
    if (args.size() > static_cast<std::size_t>(kMostArguments)) {
        return Ref();
    }
    bool standard_call = false;
    const Entry entry = plain_export(function, standard_call);
    if (entry == nullptr) {
        return Ref();
    }
    Words words;
    for (PyObject* arg : args) {
        if (!words.add(arg)) {
            return Ref();
        }
    }
    int result = 0;
#if defined(_MSC_VER)
    Fault fault;
    Py_BEGIN_ALLOW_THREADS
    result = guarded_invoke(entry, standard_call, words.words(), words.count(), &fault);
    Py_END_ALLOW_THREADS
    if (fault.code != 0) {
        raise_fault(fault);
        throw PythonError{};
    }
#else
    Py_BEGIN_ALLOW_THREADS
    result = invoke(entry, standard_call, words.words(), words.count());
    Py_END_ALLOW_THREADS
#endif
    return integer(result);
}

// CDLL's own __getattr__ and __getitem__, and the builtins they use.
void capture_library_methods(PyObject* ctypes) {
    Ref library_class = Ref::steal(PyObject_GetAttrString(ctypes, "CDLL"));
    PyObject* builtins = PyEval_GetBuiltins();
    if (!library_class || !PyType_Check(library_class.get()) || builtins == nullptr) {
        PyErr_Clear();
        return;
    }
    PyObject* own = reinterpret_cast<PyTypeObject*>(library_class.get())->tp_dict;
    PyObject* getattr_function = PyDict_GetItemString(own, "__getattr__");
    PyObject* getitem_function = PyDict_GetItemString(own, "__getitem__");
    if (getattr_function == nullptr || !PyFunction_Check(getattr_function) ||
        getitem_function == nullptr || !PyFunction_Check(getitem_function)) {
        return;
    }
    for (Builtin& builtin : library_builtins) {
        builtin.value = PyDict_GetItemString(builtins, builtin.name.utf8());
        if (builtin.value == nullptr) {
            return;
        }
    }
    for (Builtin& builtin : library_builtins) {
        Py_INCREF(builtin.value);
    }
    for (PyObject* kept : {getattr_function, getitem_function}) {
        Py_INCREF(kept);
        Py_INCREF(PyFunction_GET_CODE(kept));
    }
    library_getattr = {getattr_function, PyFunction_GET_CODE(getattr_function)};
    library_getitem = {getitem_function, PyFunction_GET_CODE(getitem_function)};
}

}  // namespace

void capture_foreign_types() {
    if (function_pointer_metatype != nullptr) {
        return;
    }
    // Both modules are loaded by the time the module body has run; nothing
    // is imported here, and a process without them keeps the ordinary way.
    PyObject* modules = PyImport_GetModuleDict();
    Ref ctypes_core = Ref::borrow(PyDict_GetItemString(modules, "_ctypes"));
    Ref ctypes = Ref::borrow(PyDict_GetItemString(modules, "ctypes"));
    if (!ctypes_core || !ctypes) {
        return;
    }
    Ref function_pointer = Ref::steal(PyObject_GetAttrString(ctypes_core.get(), "CFuncPtr"));
    Ref c_int = Ref::steal(PyObject_GetAttrString(ctypes.get(), "c_int"));
    PyErr_Clear();
    if (!function_pointer || !c_int || !PyType_Check(function_pointer.get()) ||
        !PyType_Check(c_int.get())) {
        return;
    }
    auto* base = reinterpret_cast<PyTypeObject*>(function_pointer.get());
    for (Setting* setting : {&restype, &argtypes, &errcheck}) {
        PyObject* descriptor = _PyType_Lookup(base, setting->name.get());
        if (descriptor == nullptr || Py_TYPE(descriptor) != &PyGetSetDescr_Type) {
            return;
        }
        PyGetSetDef* definition = reinterpret_cast<PyGetSetDescrObject*>(descriptor)->d_getset;
        if (definition->get == nullptr) {
            return;
        }
        setting->get = definition->get;
        setting->closure = definition->closure;
    }
    capture_library_methods(ctypes.get());
    function_pointer_metatype =
        Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(base))).release();
    function_pointer_base = reinterpret_cast<PyTypeObject*>(function_pointer.release());
    c_int_type = c_int.release();
}

namespace {

const Text kGetitem{"__getitem__"};
const Text kFunctionPointer{"_FuncPtr"};
const Text kName{"__name__"};

// Whether the builtins that CDLL's two methods use still mean in ctypes'
// namespace (the globals of both) what they meant when the module loaded.
bool library_builtins_unchanged() {
    PyObject* globals = PyFunction_GET_GLOBALS(library_getattr.function);
    for (const Builtin& builtin : library_builtins) {
        PyObject* found = builtin.name.find_in(globals, PyEval_GetBuiltins());
        PyErr_Clear();
        if (found == nullptr || found != builtin.value) {
            return false;
        }
    }
    return true;
}

// A library object makes an export it does not have yet in CDLL.__getattr__:
//
//     def __getattr__(self, name):
//         if name.startswith('__') and name.endswith('__'):
//             raise AttributeError(name)
//         func = self.__getitem__(name)
//         setattr(self, name, func)
//         return func
//
//     def __getitem__(self, name_or_ordinal):
//         func = self._FuncPtr((name_or_ordinal, self))
//         if not isinstance(name_or_ordinal, int):
//             func.__name__ = name_or_ordinal
//         return func
//
// While `hook` is that function and everything it reaches is still ctypes'
// own, the same steps are taken here, in the same order; otherwise an empty
// Ref, and the function is called.
Ref made_export(PyObject* library, const Text& name, PyObject* hook) {
    if (!library_getattr.is(hook) ||
        !library_getitem.is(_PyType_Lookup(Py_TYPE(library), kGetitem.get())) ||
        !library_builtins_unchanged()) {
        return Ref();
    }
    const char* utf8 = name.utf8();
    const std::size_t length = std::strlen(utf8);
    if (length >= 2 && std::strncmp(utf8, "__", 2) == 0 &&
        std::strcmp(utf8 + length - 2, "__") == 0) {
        return Ref();  // refused there
    }
    // self.__getitem__, as it is read: the instance's own first. With the
    // class's being a plain function, reading it runs no code of anyone's.
    Ref getitem = generic_getattr_or_null(library, kGetitem);
    if (!getitem || !PyMethod_Check(getitem.get()) ||
        !library_getitem.is(PyMethod_GET_FUNCTION(getitem.get())) ||
        PyMethod_GET_SELF(getitem.get()) != library) {
        return Ref();
    }
    Ref pointer_class = getattr(library, kFunctionPointer);
    Ref name_and_library = checked(PyTuple_Pack(2, name.get(), library));
    Ref function = call(pointer_class.get(), {name_and_library.get()});
    setattr(function.get(), kName, name.get());
    setattr(library, name, function.get());
    return function;
}

}  // namespace

Ref call_export(PyObject* library, const Text& name, std::initializer_list<PyObject*> args) {
    Ref function = getattr(library, name, made_export);
    if (Ref result = call_plain(function.get(), args)) {
        return result;
    }
    return call(function.get(), args);
}

}  // namespace zede
