#include "zede/host.hpp"

#include <algorithm>
#include <cstring>

namespace zede {

namespace {
const Text kLogger{"__logger"};
const Text kDebug{"debug"};
const Text kEchoMsg{"echo_msg"};
const Text kWinNotFoundError{"WinNotFoundError"};
const Text kTime{"time"};
const Text kSleep{"sleep"};
const Text kLoadLibrary{"LoadLibrary"};
const Text kStrip{"strip"};
const Text kDecode{"decode"};
const Text kUtf8{"utf-8"};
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

#if ZEDE_DICT_VERSIONS
const Text::Finding* Text::recall(Kind kind, PyTypeObject* type, PyObject* space,
                                  PyObject* fallback) const {
    return found_.find([&](const Finding& finding) {
        if (finding.kind != kind || finding.space != space || finding.type != type) {
            return false;
        }
        if (space != nullptr && finding.space_version != compat::dict_version(space)) {
            return false;
        }
        if (type != nullptr && (!PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) ||
                                finding.type_version != type->tp_version_tag)) {
            return false;
        }
        // A name found in `space` itself depends on that dict alone.
        return finding.fallback == nullptr ||
               (finding.fallback == fallback &&
                finding.fallback_version == compat::dict_version(fallback));
    });
}

// Read after the lookups, which may have run a key's __eq__: what they found
// is what the dicts and the class hold at the versions they have now.
void Text::remember(Kind kind, PyTypeObject* type, PyObject* space, PyObject* fallback,
                    PyObject* value) const {
    if (type != nullptr && !PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG)) {
        return;  // a class without a version cannot be recognised later
    }
    found_.remember({kind, type, type != nullptr ? type->tp_version_tag : 0, space,
                     space != nullptr ? compat::dict_version(space) : 0, fallback,
                     fallback != nullptr ? compat::dict_version(fallback) : 0, value});
}
#endif

PyObject* Text::find_in(PyObject* space, PyObject* fallback) const {
#if ZEDE_DICT_VERSIONS
    if (const Finding* finding = recall(Kind::Namespace, nullptr, space, fallback)) {
        return finding->value;
    }
#endif
    PyObject* key = get();
    PyObject* found = PyDict_GetItemWithError(space, key);
    [[maybe_unused]] PyObject* found_in_fallback = nullptr;
    if (found == nullptr && fallback != nullptr && !PyErr_Occurred()) {
        found = PyDict_GetItemWithError(fallback, key);
        found_in_fallback = fallback;
    }
#if ZEDE_DICT_VERSIONS
    if (found != nullptr) {
        remember(Kind::Namespace, nullptr, space, found_in_fallback, found);
    }
#endif
    return found;
}

namespace {

// The getattr slot of classes that define __getattr__ in Python.
getattrofunc python_getattr_hook = nullptr;

// Whether attribute access on instances of `type` is the generic one, so
// that a name the class lacks is read from the instance's dict: the generic
// slot itself, or the hook of a class that defines __getattr__ (which runs
// only when that read finds nothing) and keeps object.__getattribute__.
bool generic_attribute_access(PyTypeObject* type) {
    if (type->tp_getattro == PyObject_GenericGetAttr) {
        return true;
    }
    if (python_getattr_hook == nullptr || type->tp_getattro != python_getattr_hook) {
        return false;
    }
    static const Text kGetattribute{"__getattribute__"};
    PyObject* getattribute = _PyType_Lookup(type, kGetattribute.get());
    return getattribute == nullptr ||
           (Py_TYPE(getattribute) == &PyWrapperDescr_Type &&
            reinterpret_cast<PyWrapperDescrObject*>(getattribute)->d_wrapped ==
                reinterpret_cast<void*>(PyObject_GenericGetAttr));
}

#if ZEDE_DICT_VERSIONS
// The instance's dict, when it has a real one: borrowed, or nullptr.
PyObject* instance_dict(PyObject* obj) {
#ifdef Py_TPFLAGS_MANAGED_DICT
    if (PyType_HasFeature(Py_TYPE(obj), Py_TPFLAGS_MANAGED_DICT)) {
        return nullptr;  // asking for it would make one
    }
#endif
    PyObject** slot = _PyObject_GetDictPtr(obj);
    return slot != nullptr ? *slot : nullptr;
}
#endif

}  // namespace

void capture_attribute_slots() {
    if (python_getattr_hook != nullptr) {
        return;
    }
    // A class that defines __getattr__ gets the hook, whatever it is bound to.
    Ref names = Ref::steal(Py_BuildValue("{s:O}", "__getattr__", Py_None));
    Ref probe = names ? Ref::steal(PyObject_CallFunction(
                            reinterpret_cast<PyObject*>(&PyType_Type), "s(O)O",
                            "attribute_probe", reinterpret_cast<PyObject*>(&PyBaseObject_Type),
                            names.get()))
                      : Ref();
    if (probe && PyType_Check(probe.get())) {
        python_getattr_hook = reinterpret_cast<PyTypeObject*>(probe.get())->tp_getattro;
    }
    PyErr_Clear();  // without it, attributes are simply looked up the ordinary way
}

Ref Text::find_instance_attribute(PyObject* obj) const {
#if ZEDE_DICT_VERSIONS
    PyTypeObject* type = Py_TYPE(obj);
    PyObject* dict = instance_dict(obj);
    if (dict == nullptr) {
        return Ref();
    }
    if (const Finding* finding = recall(Kind::Attribute, type, dict, nullptr)) {
        return Ref::borrow(finding->value);
    }
    if (!generic_attribute_access(type)) {
        return Ref();
    }
    PyObject* key = get();
    Ref held = Ref::borrow(dict);  // a key's __eq__ may replace the instance's dict
    Ref value = Ref::borrow(PyDict_GetItemWithError(dict, key));
    // Looking in the class runs no Python code; a class that has the name has a say.
    if (!value || instance_dict(obj) != dict || _PyType_Lookup(type, key) != nullptr) {
        PyErr_Clear();  // the ordinary way looks again, and reports what it finds
        return Ref();
    }
    remember(Kind::Attribute, type, dict, nullptr, value.get());
    return value;
#else
    (void)obj;
    return Ref();
#endif
}

Ref Text::find_method(PyObject* obj) const {
#if ZEDE_DICT_VERSIONS
    PyTypeObject* type = Py_TYPE(obj);
    if (type->tp_getattro != PyObject_GenericGetAttr) {
        return Ref();
    }
#ifdef Py_TPFLAGS_MANAGED_DICT
    if (PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT)) {
        return Ref();
    }
#endif
    PyObject* dict = instance_dict(obj);
    if (const Finding* finding = recall(Kind::Method, type, dict, nullptr)) {
        return Ref::borrow(finding->value);
    }
    PyObject* key = get();
    Ref function = Ref::borrow(_PyType_Lookup(type, key));
    if (!function || !PyFunction_Check(function.get())) {
        return Ref();
    }
    if (dict != nullptr) {
        Ref held = Ref::borrow(dict);
        PyObject* shadow = PyDict_GetItemWithError(dict, key);
        if (shadow != nullptr || PyErr_Occurred()) {
            PyErr_Clear();  // the ordinary way looks again, and reports what it finds
            return Ref();
        }
        if (instance_dict(obj) != dict) {
            return Ref();  // replaced meanwhile
        }
    }
    remember(Kind::Method, type, dict, nullptr, function.get());
    return function;
#else
    (void)obj;
    return Ref();
#endif
}

Ref Module::global(const Text& name) const {
    PyObject* found = name.find_in(namespace_, builtins());
    if (found != nullptr) {
        return Ref::borrow(found);
    }
    if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.get());
    }
    throw PythonError{};
}

PyObject* Module::builtins() const {
    if (builtins_ == nullptr) {
        builtins_ = PyEval_GetBuiltins();
    }
    return builtins_;
}

void Module::set(const Text& name, PyObject* value) const {
    checked_status(PyObject_SetAttr(module_, name.get(), value));
}

bool Module::has(const Text& name) const {
    PyObject* found = name.find_in(namespace_);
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

Ref Module::not_found(PyObject* message) const {
    Ref error_class = global(kWinNotFoundError);
    Ref error = call(error_class.get(), {message});
    if (!PyExceptionInstance_Check(error.get())) {
        raise_object(error.get());  // what `raise` makes of anything else
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
    return Ref();
}

// A module's own attributes live in its namespace, where the generic lookup
// would find them too after asking the module type; go there first.
static PyObject* module_attribute(PyObject* obj, const Text& name) {
    if (!PyModule_CheckExact(obj)) {
        return nullptr;
    }
    PyObject* found = name.find_in(PyModule_GetDict(obj));
    if (found == nullptr && PyErr_Occurred()) {
        throw PythonError{};
    }
    return found;
}

// The Python function that the class of obj defines as __getattr__, when
// attribute access on obj is the generic lookup followed by that function
// for whatever the lookup does not find. Borrowed from the class, or nullptr.
static PyObject* getattr_hook(PyObject* obj) {
    static const Text kGetattr{"__getattr__"};
    PyTypeObject* type = Py_TYPE(obj);
    if (python_getattr_hook == nullptr || type->tp_getattro != python_getattr_hook ||
        !generic_attribute_access(type)) {
        return nullptr;
    }
    PyObject* hook = _PyType_Lookup(type, kGetattr.get());
    return hook != nullptr && PyFunction_Check(hook) ? hook : nullptr;
}

Ref getattr(PyObject* obj, const Text& name, MissingAttribute missing) {
    if (PyObject* found = module_attribute(obj, name)) {
        return Ref::borrow(found);
    }
    if (Ref found = name.find_instance_attribute(obj)) {
        return found;
    }
    // The class's __getattr__ answers for what the generic lookup does not
    // find; that lookup then needs no error made only to be dropped.
    if (PyObject* found_hook = getattr_hook(obj)) {
        Ref hook = Ref::borrow(found_hook);
        if (PyObject* found = compat::generic_getattr_or_null(obj, name.get())) {
            return Ref::steal(found);
        }
        if (PyErr_Occurred()) {
            throw PythonError{};
        }
        if (missing != nullptr) {
            if (Ref made = missing(obj, name, hook.get())) {
                return made;
            }
        }
        PyObject* args[] = {obj, name.get()};
        return checked(compat::call_vector(hook.get(), args, 2));
    }
    return checked(PyObject_GetAttr(obj, name.get()));
}

Ref generic_getattr_or_null(PyObject* obj, const Text& name) {
    PyObject* found = compat::generic_getattr_or_null(obj, name.get());
    if (found == nullptr && PyErr_Occurred()) {
        throw PythonError{};
    }
    return Ref::steal(found);
}

void setattr(PyObject* obj, const Text& name, PyObject* value) {
    checked_status(PyObject_SetAttr(obj, name.get(), value));
}

Ref call_with_keywords(PyObject* callable, std::initializer_list<PyObject*> args,
                       std::initializer_list<Keyword> keywords) {
    constexpr std::size_t kMost = 8;
    if (args.size() + keywords.size() > kMost) {
        PyErr_SetString(PyExc_SystemError, "zede: too many arguments for one call");
        throw PythonError{};
    }
    PyObject* stack[kMost];
    std::size_t n = 0;
    for (PyObject* arg : args) {
        stack[n++] = arg;
    }
    Ref names = checked(PyTuple_New(static_cast<Py_ssize_t>(keywords.size())));
    Py_ssize_t i = 0;
    for (const Keyword& keyword : keywords) {
        PyObject* name = keyword.name.get();
        Py_INCREF(name);
        PyTuple_SET_ITEM(names.get(), i++, name);
        stack[n++] = keyword.value;
    }
    return checked(compat::call_with_names(callable, stack, static_cast<Py_ssize_t>(args.size()),
                                           names.get()));
}

void unpack(PyObject* value, Ref* targets, int count) {
    // An exact tuple or list of the right size is read directly, as the
    // interpreter's own unpacking does; anything else is iterated.
    if ((PyTuple_CheckExact(value) || PyList_CheckExact(value)) &&
        PySequence_Fast_GET_SIZE(value) == count) {
        PyObject** items = PySequence_Fast_ITEMS(value);
        for (int i = 0; i < count; ++i) {
            targets[i] = Ref::borrow(items[i]);
        }
        return;
    }
    Ref iterator = checked(PyObject_GetIter(value));
    for (int i = 0; i < count; ++i) {
        PyObject* next = PyIter_Next(iterator.get());
        if (next == nullptr) {
            if (!PyErr_Occurred()) {
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %d, got %d)",
                             count, i);
            }
            throw PythonError{};
        }
        targets[i] = Ref::steal(next);
    }
    PyObject* extra = PyIter_Next(iterator.get());
    if (extra != nullptr) {
        Py_DECREF(extra);
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %d)", count);
        throw PythonError{};
    }
    if (PyErr_Occurred()) {
        throw PythonError{};
    }
}

Ref item(PyObject* value, long index) {
    Ref key = integer(index);
    return checked(PyObject_GetItem(value, key.get()));
}

Ref str(PyObject* value) {
    return checked(PyObject_Str(value));
}

Ref call(PyObject* callable, std::initializer_list<PyObject*> args) {
    return checked(
        compat::call_vector(callable, args.begin(), static_cast<Py_ssize_t>(args.size())));
}

Ref call_method(PyObject* obj, const Text& name, std::initializer_list<PyObject*> args) {
    if (PyObject* function = module_attribute(obj, name)) {
        Ref callable = Ref::borrow(function);
        return call(callable.get(), args);
    }
    constexpr std::size_t kMost = 8;
    if (args.size() + 1 > kMost) {
        PyErr_SetString(PyExc_SystemError, "zede: too many arguments for one call");
        throw PythonError{};
    }
    PyObject* stack[kMost] = {obj};
    std::size_t n = 1;
    for (PyObject* arg : args) {
        stack[n++] = arg;
    }
    // As the interpreter calls a method: without making a bound method first.
    if (Ref function = name.find_method(obj)) {
        return checked(compat::call_vector(function.get(), stack, static_cast<Py_ssize_t>(n)));
    }
    return checked(compat::call_method_vector(name.get(), stack, static_cast<Py_ssize_t>(n)));
}

Ref strip(PyObject* value) {
    if (!PyUnicode_CheckExact(value) || PyUnicode_READY(value) < 0) {
        if (PyErr_Occurred()) {
            throw PythonError{};
        }
        return call_method(value, kStrip);
    }
    // What str.strip() without arguments removes: white space at either end.
    const int kind = PyUnicode_KIND(value);
    const void* data = PyUnicode_DATA(value);
    Py_ssize_t start = 0;
    Py_ssize_t end = PyUnicode_GET_LENGTH(value);
    while (start < end && Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, start))) {
        ++start;
    }
    while (end > start && Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, end - 1))) {
        --end;
    }
    return checked(PyUnicode_Substring(value, start, end));
}

Ref decode_utf8(PyObject* value) {
    if (PyBytes_CheckExact(value)) {
        return checked(
            PyUnicode_DecodeUTF8(PyBytes_AS_STRING(value), PyBytes_GET_SIZE(value), "strict"));
    }
    return call_method(value, kDecode, {kUtf8.get()});
}

Ref integer(long value) {
    return checked(PyLong_FromLong(value));
}

Ref text(const char* utf8) {
    return checked(PyUnicode_FromString(utf8));
}

Ref now(const Module& module) {
    return call_method(module.global(kTime).get(), kTime);
}

void sleep_for(const Module& module, PyObject* seconds) {
    call_method(module.global(kTime).get(), kSleep, {seconds});
}

Ref load_library(const Module& module, const Text& loader, PyObject* path) {
    return call_method(module.global(loader).get(), kLoadLibrary, {path});
}

Ref add(PyObject* a, PyObject* b) {
    return checked(PyNumber_Add(a, b));
}

Ref subtract(PyObject* a, PyObject* b) {
    return checked(PyNumber_Subtract(a, b));
}

Ref concat(const Text& prefix, PyObject* value, const Text& suffix) {
    return concat(prefix.get(), value, suffix.get());
}

// Writes the ready text `part` into the new text `into` from index `at`.
static void copy_text(PyObject* into, Py_ssize_t at, PyObject* part) {
    const int kind = PyUnicode_KIND(part);
    if (kind == PyUnicode_KIND(into)) {
        std::memcpy(static_cast<char*>(PyUnicode_DATA(into)) + at * kind, PyUnicode_DATA(part),
                    static_cast<std::size_t>(PyUnicode_GET_LENGTH(part)) * kind);
        return;
    }
    if (PyUnicode_CopyCharacters(into, at, part, 0, PyUnicode_GET_LENGTH(part)) < 0) {
        throw PythonError{};
    }
}

Ref concat(PyObject* head, PyObject* value, PyObject* tail) {
    if (PyUnicode_CheckExact(value) && PyUnicode_READY(value) == 0 &&
        PyUnicode_GET_LENGTH(value) <=
            PY_SSIZE_T_MAX - PyUnicode_GET_LENGTH(head) - PyUnicode_GET_LENGTH(tail)) {
        // A plain text: the same result as two additions, made in one allocation.
        const Py_ssize_t head_length = PyUnicode_GET_LENGTH(head);
        const Py_ssize_t value_length = PyUnicode_GET_LENGTH(value);
        Py_UCS4 widest = PyUnicode_MAX_CHAR_VALUE(head);
        widest = std::max(widest, PyUnicode_MAX_CHAR_VALUE(value));
        widest = std::max(widest, PyUnicode_MAX_CHAR_VALUE(tail));
        Ref joined = checked(
            PyUnicode_New(head_length + value_length + PyUnicode_GET_LENGTH(tail), widest));
        copy_text(joined.get(), 0, head);
        copy_text(joined.get(), head_length, value);
        copy_text(joined.get(), head_length + value_length, tail);
        return joined;
    }
    if (PyErr_Occurred()) {
        throw PythonError{};  // a text that could not be made ready
    }
    Ref joined = add(head, value);
    return add(joined.get(), tail);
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

bool not_equal(PyObject* a, PyObject* b) {
    return compare(a, b, Py_NE);
}

bool contains(PyObject* container, PyObject* value) {
    return checked_status(PySequence_Contains(container, value)) != 0;
}

bool greater_or_equal(PyObject* a, PyObject* b) {
    return compare(a, b, Py_GE);
}

PendingError::~PendingError() {
    if (type_ == nullptr) {
        return;
    }
    if (!PyErr_Occurred()) {
        PyErr_Restore(type_, value_, traceback_);
        return;
    }
    // The cleanup raised: chain the held exception beneath the new one.
    PyObject* new_type = nullptr;
    PyObject* new_value = nullptr;
    PyObject* new_traceback = nullptr;
    PyErr_Fetch(&new_type, &new_value, &new_traceback);
    PyErr_NormalizeException(&new_type, &new_value, &new_traceback);
    PyErr_NormalizeException(&type_, &value_, &traceback_);
    if (traceback_ != nullptr) {
        PyException_SetTraceback(value_, traceback_);
    }
    if (new_value != nullptr && value_ != nullptr && new_value != value_) {
        PyException_SetContext(new_value, value_);  // steals value_
        value_ = nullptr;
    }
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
    PyErr_Restore(new_type, new_value, new_traceback);
}

void PendingError::restore() {
    PyErr_Restore(type_, value_, traceback_);
    type_ = value_ = traceback_ = nullptr;
}

bool pending_is_exception() {
    return PyErr_ExceptionMatches(PyExc_Exception) != 0;
}

Ref take_error() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr && value != nullptr) {
        PyException_SetTraceback(value, traceback);
    }
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return Ref::steal(value);
}

void reraise(PyObject* exception) {
    Py_INCREF(Py_TYPE(exception));
    Py_INCREF(exception);
    PyErr_Restore(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception,
                  PyException_GetTraceback(exception));
    throw PythonError{};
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
