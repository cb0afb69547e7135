#include "zede/binder.hpp"

#include <cstdio>

namespace zede {

namespace {

const Text kWaitFor{"WAIT_FOR"};

int required_count(const Signature& signature) {
    int count = 0;
    for (int i = 0; i < signature.count; ++i) {
        if (signature.parameters[i].value.kind == Default::Kind::Required) {
            ++count;
        }
    }
    return count;
}

const char* count_word(const Signature& signature, Py_ssize_t given) {
    if (required_count(signature) == signature.count) {
        return "exactly";
    }
    return given < required_count(signature) ? "at least" : "at most";
}

const Text kGiven{" given)"};
const Text kQuote{"'"};

// TypeError(head + middle + tail); false, as every binding error gives.
bool type_error(PyObject* head, PyObject* middle, const Text& tail) {
    try {
        Ref message = concat(head, middle, tail.get());
        PyErr_SetObject(PyExc_TypeError, message.get());
    } catch (const PythonError&) {
    }
    return false;
}

bool positional_count_error(const Signature& signature, Py_ssize_t given) {
    if (given > signature.count && signature.too_many != nullptr) {
        // The common case, from the head made at load.
        char digits[32];
        std::snprintf(digits, sizeof digits, "%zd", given);
        Ref number = Ref::steal(PyUnicode_FromString(digits));
        return number && type_error(signature.too_many, number.get(), kGiven);
    }
    const Py_ssize_t expected =
        (given < required_count(signature)) ? required_count(signature) : signature.count;
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 signature.name, count_word(signature, given), expected, expected == 1 ? "" : "s",
                 given);
    return false;
}

// head + key + "'": the keyword errors, from their heads made at load. A key
// that is not an exact text could answer the addition itself, so it is
// formatted as the interpreter formats it, with `format`.
bool keyword_error(const Signature& signature, PyObject* head, const char* format, PyObject* key) {
    if (!PyUnicode_CheckExact(key)) {
        PyErr_Format(PyExc_TypeError, format, signature.name, key);
        return false;
    }
    return type_error(head, key, kQuote);
}

int parameter_index(const Signature& signature, PyObject* key) {
    for (int i = 0; i < signature.count; ++i) {
        if (signature.names[i] == key) {
            return i;
        }
    }
    // The names are interned: an interned key that is none of them equals none of them.
    if (PyUnicode_CheckExact(key) && PyUnicode_CHECK_INTERNED(key)) {
        return -1;
    }
    for (int i = 0; i < signature.count; ++i) {
        if (PyUnicode_Compare(signature.names[i], key) == 0) {
            return i;
        }
    }
    return -1;
}

}  // namespace

void prepare_signature(Signature& signature) {
    for (int i = 0; i < signature.count; ++i) {
        const Parameter& parameter = signature.parameters[i];
        if (signature.names[i] == nullptr) {
            signature.names[i] = checked(PyUnicode_InternFromString(parameter.name)).release();
        }
        PyObject* value = nullptr;
        switch (parameter.value.kind) {
            case Default::Kind::Required:
            case Default::Kind::WaitForAtLoad:
                break;
            case Default::Kind::None:
                value = Ref::borrow(Py_None).release();
                break;
            case Default::Kind::Integer:
                value = integer(parameter.value.number).release();
                break;
            case Default::Kind::Text:
                value = text(parameter.value.text).release();
                break;
        }
        // A retried load replaces what a failed one left.
        Py_XSETREF(signature.defaults[i], value);
    }
    const Py_ssize_t count = signature.count;
    Py_XSETREF(signature.too_many,
               checked(PyUnicode_FromFormat("%.200s() takes %.8s %zd positional argument%.1s (",
                                            signature.name, count_word(signature, count + 1),
                                            count, count == 1 ? "" : "s"))
                   .release());
    Py_XSETREF(signature.unexpected,
               checked(PyUnicode_FromFormat("%s() got an unexpected keyword argument '",
                                            signature.name))
                   .release());
    Py_XSETREF(signature.multiple,
               checked(PyUnicode_FromFormat("%s() got multiple values for keyword argument '",
                                            signature.name))
                   .release());
}

void capture_wait_for(const Module& module, Signature& signature) {
    for (int i = 0; i < signature.count; ++i) {
        if (signature.parameters[i].value.kind == Default::Kind::WaitForAtLoad) {
            Py_XSETREF(signature.defaults[i], module.global(kWaitFor).release());
        }
    }
}

namespace {

bool bind_keyword(const Signature& signature, PyObject* key, PyObject* value, Ref* values) {
    if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", signature.name);
        return false;
    }
    const int index = parameter_index(signature, key);
    if (index < 0) {
        return keyword_error(signature, signature.unexpected,
                             "%s() got an unexpected keyword argument '%U'", key);
    }
    if (values[index]) {
        return keyword_error(signature, signature.multiple,
                             "%s() got multiple values for keyword argument '%U'", key);
    }
    values[index] = Ref::borrow(value);
    return true;
}

bool bind_positional(const Signature& signature, PyObject* const* args, Py_ssize_t given,
                     Ref* values) {
    if (given > signature.count) {
        return positional_count_error(signature, given);
    }
    for (Py_ssize_t i = 0; i < given; ++i) {
        values[i] = Ref::borrow(args[i]);
    }
    return true;
}

bool fill_defaults(const Signature& signature, Py_ssize_t given, Ref* values) {
    for (int i = 0; i < signature.count; ++i) {
        if (values[i]) {
            continue;
        }
        if (signature.defaults[i] == nullptr) {
            return positional_count_error(signature, given);
        }
        values[i] = Ref::borrow(signature.defaults[i]);
    }
    return true;
}

}  // namespace

bool bind(const Signature& signature, PyObject* args, PyObject* kwargs, Arguments& out) {
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (!bind_positional(signature, PySequence_Fast_ITEMS(args), given, out.values_)) {
        return false;
    }
    if (kwargs != nullptr) {
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        // Nothing in this loop runs Python code, so the borrowed key and value stay valid.
        while (PyDict_Next(kwargs, &position, &key, &value)) {
            if (!bind_keyword(signature, key, value, out.values_)) {
                return false;
            }
        }
    }
    return fill_defaults(signature, given, out.values_);
}

bool bind_vector(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames, Arguments& out) {
    if (!bind_positional(signature, args, nargs, out.values_)) {
        return false;
    }
    const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t i = 0; i < keywords; ++i) {
        if (!bind_keyword(signature, PyTuple_GET_ITEM(kwnames, i), args[nargs + i], out.values_)) {
            return false;
        }
    }
    return fill_defaults(signature, nargs, out.values_);
}

bool bind_keywords(const Signature& signature, std::initializer_list<Keyword> keywords,
                   Arguments& out) {
    for (const Keyword& keyword : keywords) {
        PyObject* name = nullptr;
        try {
            name = keyword.name.get();
        } catch (const PythonError&) {
            return false;
        }
        if (!bind_keyword(signature, name, keyword.value, out.values_)) {
            return false;
        }
    }
    return fill_defaults(signature, 0, out.values_);
}

}  // namespace zede
