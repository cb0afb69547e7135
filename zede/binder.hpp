// Our argument binder, one for all public functions.
//
// Each function has a Signature: its name, its parameters in order and their
// defaults. Positional arguments fill parameters from the left, then each
// keyword fills the parameter of its name, then defaults fill the rest.
// The error texts are fixed; callers rely on them word for word.
#pragma once

#include "zede/host.hpp"

namespace zede {

constexpr int kMaxParameters = 7;

struct Default {
    enum class Kind { Required, None, Integer, Text, WaitForAtLoad };
    Kind kind;
    long number;
    const char* text;
};

constexpr Default required() {
    return {Default::Kind::Required, 0, nullptr};
}
constexpr Default none() {
    return {Default::Kind::None, 0, nullptr};
}
constexpr Default number(long value) {
    return {Default::Kind::Integer, value, nullptr};
}
constexpr Default text_value(const char* value) {
    return {Default::Kind::Text, 0, value};
}
// The object bound to WAIT_FOR when the function is defined during loading.
constexpr Default wait_for_at_load() {
    return {Default::Kind::WaitForAtLoad, 0, nullptr};
}

struct Parameter {
    const char* name;
    Default value;
};

struct Signature {
    const char* name;
    int count;
    Parameter parameters[kMaxParameters];

    // Made when the module loads and kept for the life of the process:
    // builtin functions carry no defaults of their own, so they live here.
    PyObject* names[kMaxParameters];
    PyObject* defaults[kMaxParameters];  // nullptr for a required parameter

    // The fixed heads of the argument errors, made at load as well:
    // "<name>() takes at most 3 positional arguments (", and the two keyword
    // errors up to the quote before the keyword.
    PyObject* too_many = nullptr;
    PyObject* unexpected = nullptr;
    PyObject* multiple = nullptr;
};

// Makes the parameter names and the constant defaults; the WAIT_FOR default
// is read separately, at the moment its function is defined.
void prepare_signature(Signature& signature);
void capture_wait_for(const Module& module, Signature& signature);

// The bound arguments of one call, each a strong reference.
class Arguments {
  public:
    PyObject* operator[](int index) const { return values_[index].get(); }

  private:
    friend bool bind(const Signature&, PyObject*, PyObject*, Arguments&);
    friend bool bind_vector(const Signature&, PyObject* const*, Py_ssize_t, PyObject*, Arguments&);
    friend bool bind_keywords(const Signature&, std::initializer_list<Keyword>, Arguments&);
    Ref values_[kMaxParameters];
};

// Binds a call's tuple and keyword dict; false with TypeError set when they do not fit.
bool bind(const Signature& signature, PyObject* args, PyObject* kwargs, Arguments& out);
// Binds a vector call: `nargs` positional arguments, then the value of each
// keyword named in the tuple `kwnames` (which may be nullptr), in its order.
bool bind_vector(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames, Arguments& out);
// Binds a call made with keywords only.
bool bind_keywords(const Signature& signature, std::initializer_list<Keyword> keywords,
                   Arguments& out);

}  // namespace zede
