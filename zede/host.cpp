#include "zede/host.hpp"

namespace zede {

namespace {
const Text kLogger{"__logger"};
const Text kDebug{"debug"};
const Text kEchoMsg{"echo_msg"};
const Text kWinNotFoundError{"WinNotFoundError"};
}  // namespace

PyObject* Text::get() const {
    if (obj_ == nullptr) {
        obj_ = PyUnicode_InternFromString(utf8_);
        if (obj_ == nullptr) {
            throw PythonError{};
        }
    }
    return obj_;
}

Ref Module::global(const Text& name) const {
    PyObject* key = name.get();
    // Both lookups return borrowed references; take them before anything else runs.
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module_), key);
    if (found == nullptr && !PyErr_Occurred()) {
        found = PyDict_GetItemWithError(PyEval_GetBuiltins(), key);
    }
    if (found != nullptr) {
        return Ref::borrow(found);
    }
    if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
    }
    throw PythonError{};
}

void Module::set(const Text& name, PyObject* value) const {
    checked_status(PyObject_SetAttr(module_, name.get(), value));
}

bool Module::has(const Text& name) const {
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module_), name.get());
    if (found == nullptr && PyErr_Occurred()) {
        throw PythonError{};
    }
    return found != nullptr;
}

void Module::debug(PyObject* line) const {
    Ref logger = global(kLogger);
    call_method(logger.get(), kDebug, {line});
}

void Module::echo_msg(PyObject* line) const {
    Ref logger = global(kLogger);
    call_method(logger.get(), kEchoMsg, {line});
}

void Module::raise_not_found(PyObject* message) const {
    Ref error_class = global(kWinNotFoundError);
    Ref error = call(error_class.get(), {message});
    raise_object(error.get());
}

Ref getattr(PyObject* obj, const Text& name) {
    return checked(PyObject_GetAttr(obj, name.get()));
}

Ref call(PyObject* callable, std::initializer_list<PyObject*> args) {
    return checked(compat::call_vector(callable, args.begin(), static_cast<Py_ssize_t>(args.size())));
}

Ref call_method(PyObject* obj, const Text& name, std::initializer_list<PyObject*> args) {
    Ref method = getattr(obj, name);
    return call(method.get(), args);
}

Ref integer(long value) {
    return checked(PyLong_FromLong(value));
}

Ref text(const char* utf8) {
    return checked(PyUnicode_FromString(utf8));
}

Ref add(PyObject* a, PyObject* b) {
    return checked(PyNumber_Add(a, b));
}

Ref subtract(PyObject* a, PyObject* b) {
    return checked(PyNumber_Subtract(a, b));
}

Ref concat(const Text& prefix, PyObject* value, const Text& suffix) {
    Ref head = add(prefix.get(), value);
    return add(head.get(), suffix.get());
}

bool truthy(PyObject* obj) {
    return checked_status(PyObject_IsTrue(obj)) != 0;
}

static bool compare(PyObject* a, PyObject* b, int op) {
    Ref outcome = checked(PyObject_RichCompare(a, b, op));
    return truthy(outcome.get());
}

bool equal(PyObject* a, PyObject* b) {
    return compare(a, b, Py_EQ);
}

bool greater_or_equal(PyObject* a, PyObject* b) {
    return compare(a, b, Py_GE);
}

void raise_object(PyObject* value) {
    if (PyExceptionClass_Check(value)) {
        Ref instance = call(value);
        raise_object(instance.get());
    }
    if (PyExceptionInstance_Check(value)) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(value)), value);
    } else {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
    }
    throw PythonError{};
}

}  // namespace zede
