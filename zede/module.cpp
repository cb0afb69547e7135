// Loading the module: the load steps in their order, and its lifecycle.
//
// The body runs once per process. A later request to create the module again
// gets the same object back, and its body does not run again. A failed load
// leaves nothing behind, so the next import runs every step from the start.
#include <initializer_list>
#include <new>
#include <utility>

#include "zede/functions.hpp"

namespace zede {

namespace {

const char kModuleDoc[] =
    "Created on 2018。3.29\n"
    "主要用于win窗口的操作";

const Text kAll{"__all__"};
const Text kFile{"__file__"};
const Text kWindll{"windll"};
const Text kCdll{"cdll"};
const Text kILog{"ILog"};
const Text kLogger{"__logger"};
const Text kDll{"dll"};
const Text kPanelDll{"panel_dll"};
const Text kWinDll{"win_dll"};
const Text kPath{"path"};
const Text kUser32Dll{"user32_dll"};

// The one module object of this process and the interpreter it belongs to,
// both recorded by the first load that succeeded.
PyObject* loaded_module = nullptr;
PyInterpreterState* owner = nullptr;

Ref import_module(const char* name) {
    return checked(PyImport_ImportModule(name));
}

void bind(const Module& module, const char* name, PyObject* value) {
    checked_status(PyObject_SetAttrString(module.object(), name, value));
}

// `import name as alias`
void import_as(const Module& module, const char* name, const char* alias) {
    Ref imported = import_module(name);
    bind(module, alias, imported.get());
}

// `from package import a, b`: a name the package lacks is imported as its submodule.
void import_from(const Module& module, const char* package,
                 std::initializer_list<const char*> names) {
    Ref fromlist = checked(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
    Py_ssize_t i = 0;
    for (const char* name : names) {
        PyTuple_SET_ITEM(fromlist.get(), i++, text(name).release());
    }
    Ref source = checked(PyImport_ImportModuleLevel(package, PyModule_GetDict(module.object()),
                                                    nullptr, fromlist.get(), 0));
    for (const char* name : names) {
        PyObject* value = PyObject_GetAttrString(source.get(), name);
        if (value == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
                throw PythonError{};
            }
            PyErr_Clear();
            PyErr_Format(PyExc_ImportError, "cannot import name '%s'", name);
            throw PythonError{};
        }
        Ref owned = Ref::steal(value);
        bind(module, name, owned.get());
    }
}

// `from name import *`: the names of __all__ where the source has one, else
// every name of its namespace without a leading underscore.
void star_import(const Module& module, const char* name) {
    Ref star = text("*");
    Ref fromlist = checked(PyTuple_Pack(1, star.get()));
    Ref source = checked(PyImport_ImportModuleLevel(name, PyModule_GetDict(module.object()),
                                                    nullptr, fromlist.get(), 0));
    Ref names;
    PyObject* all = PyObject_GetAttr(source.get(), kAll.get());
    if (all != nullptr) {
        names = Ref::steal(all);
    } else {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            throw PythonError{};
        }
        PyErr_Clear();
        Ref namespace_dict = checked(PyObject_GetAttrString(source.get(), "__dict__"));
        names = checked(PyDict_Keys(namespace_dict.get()));
        // Keep the public ones only.
        Ref public_names = checked(PyList_New(0));
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names.get()); ++i) {
            PyObject* key = PyList_GET_ITEM(names.get(), i);
            if (PyUnicode_Check(key) && PyUnicode_GET_LENGTH(key) > 0 &&
                PyUnicode_READ_CHAR(key, 0) == '_') {
                continue;
            }
            checked_status(PyList_Append(public_names.get(), key));
        }
        names = std::move(public_names);
    }
    Ref iterator = checked(PyObject_GetIter(names.get()));
    while (PyObject* item = PyIter_Next(iterator.get())) {
        Ref key = Ref::steal(item);
        Ref value = checked(PyObject_GetAttr(source.get(), key.get()));
        checked_status(PyObject_SetAttr(module.object(), key.get(), value.get()));
    }
    if (PyErr_Occurred()) {
        throw PythonError{};
    }
}

// `alias = <loader>.LoadLibrary(path)`
void load_into(const Module& module, const Text& alias, const Text& loader, PyObject* path) {
    module.set(alias, load_library(module, loader, path).get());
}

void run_load_steps(const Module& module) {
    star_import(module, "ctypes");
    // Off Windows ctypes has no windll; the cdecl loader stands in so every step runs the same.
    if (!module.has(kWindll)) {
        module.set(kWindll, module.global(kCdll).get());
    }
    import_as(module, "datetime", "datetime");
    import_as(module, "tempfile", "tempfile");
    import_as(module, "time", "time");
    import_from(module, "vulo", {"encrypt"});
    star_import(module, "vulo.iconstant");
    star_import(module, "vulo.ierror");
    import_from(module, "vulo.ilog", {"ILog", "RpaServer"});
    star_import(module, "vulo.itools.http_sender");
    import_as(module, "vulo.base_native_ait", "nit");
    import_as(module, "getpass", "getpass");
    import_as(module, "json", "json");
    import_from(module, "urllib", {"request"});
    import_as(module, "configparser", "configparser");
    import_as(module, "chardet", "chardet");
    import_as(module, "requests", "requests");
    import_as(module, "win32gui", "win32gui");
    import_as(module, "platform", "platform");
    import_as(module, "winreg", "winreg");
    import_as(module, "psutil", "psutil");
    import_as(module, "win32process", "win32process");
    import_as(module, "win32con", "win32con");

    Ref logger_class = module.global(kILog);
    Ref logger = call(logger_class.get(), {module.global(kFile).get()});
    module.set(kLogger, logger.get());

    load_into(module, kDll, kWindll, text("../Plugin/Com.Vantoro.Func.AutoIt/AutoItX3.dll").get());
    load_into(module, kPanelDll, kWindll,
              text("../Plugin/Com.Vantoro.Func.OverlayBoard/OverlayPost.dll").get());
    load_into(module, kWinDll, kCdll,
              text("../Plugin/Com.Vantoro.Func.IE/BrowserSentry.dll").get());
    module.set(kPath, text("C:\\Windows\\System32\\user32.dll").get());
    load_into(module, kUser32Dll, kWindll, module.global(kPath).get());

    define_functions(module);
}

PyObject* create(PyObject* module_spec, PyModuleDef*) {
    if (owner != nullptr && owner != compat::current_interpreter()) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    if (loaded_module != nullptr) {
        Py_INCREF(loaded_module);
        return loaded_module;
    }
    PyObject* name = PyObject_GetAttrString(module_spec, "name");
    if (name == nullptr) {
        return nullptr;
    }
    PyObject* module = PyModule_NewObject(name);
    Py_DECREF(name);
    return module;
}

int exec(PyObject* module) {
    if (module == loaded_module) {
        return 0;
    }
    if (loaded_module != nullptr) {
        PyErr_SetString(
            PyExc_RuntimeError,
            "Module 'zede' has already been imported. Re-initialisation is not supported.");
        return -1;
    }
    try {
        run_load_steps(Module(module));
    } catch (const PythonError&) {
        return -1;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return -1;
    }
    capture_foreign_types();
    capture_attribute_slots();
    Py_INCREF(module);  // kept for the life of the process
    loaded_module = module;
    owner = compat::current_interpreter();
    return 0;
}

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create)},
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "zede",
    kModuleDoc,
    0,  // no per-module state: what a call needs is looked up in the namespace
    nullptr,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace zede

// Everything else is hidden; before 3.9 PyMODINIT_FUNC does not export by itself.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif
PyMODINIT_FUNC PyInit_zede(void) {
    return PyModuleDef_Init(&zede::definition);
}
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif
