// The small layer every public function stands on: interned texts, the
// lookup of module-level names at the moment of use, calls, comparisons with
// the interpreter's own semantics, logging and the host package's error class.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "zede/error.hpp"

namespace zede {

// The two most recent of something remembered; remembering a third replaces
// the older one.
template <typename Entry>
class RecentPair {
  public:
    template <typename Matches>
    const Entry* find(Matches matches) const {
        for (const Entry& entry : entries_) {
            if (matches(entry)) {
                return &entry;
            }
        }
        return nullptr;
    }
    void remember(const Entry& entry) {
        entries_[oldest_] = entry;
        oldest_ ^= 1;
    }

  private:
    Entry entries_[2] = {};
    unsigned char oldest_ = 0;
};

// A constant text, interned on first use and then kept for the life of the
// process. Filled under the GIL, which no step of the filling releases.
class Text {
  public:
    explicit constexpr Text(const char* utf8) : utf8_(utf8) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // Borrowed; throws PythonError if the text could not be made.
    PyObject* get() const;
    const char* utf8() const { return utf8_; }

    // The value this name has in the namespace `space`, or when it has none
    // there, in `fallback` (if given): borrowed, or nullptr when neither has
    // it (an error set if a lookup failed). The same lookup the interpreter
    // makes, every time; while neither dict has changed since this name's last
    // lookup in them, its answer is taken from that lookup.
    PyObject* find_in(PyObject* space, PyObject* fallback = nullptr) const;

    // obj.<name> when the class of obj has nothing of that name, so that
    // attribute access reads it from the instance's dict and nothing else
    // runs: a new reference, or an empty Ref when that is not the case.
    Ref find_instance_attribute(PyObject* obj) const;

    // The Python function that obj.<name>(...) calls with obj first: the
    // class defines it, attribute access is the generic one and the instance
    // has nothing of that name. An empty Ref when that is not the case.
    Ref find_method(PyObject* obj) const;

  private:
    const char* utf8_;
    mutable PyObject* obj_ = nullptr;

#if ZEDE_DICT_VERSIONS
    // What this name was found to be on a recent lookup, and the versions that
    // the dicts and the class it came from had then. A class keeps its version
    // until it or one of its bases changes; a dict until it changes, and no
    // other dict ever has it. Two findings, since one name can stand for both
    // a global and an attribute.
    enum class Kind : unsigned char { Namespace, Attribute, Method };
    struct Finding {
        Kind kind = Kind::Namespace;
        PyTypeObject* type = nullptr;  // the instance's class: attributes and methods
        unsigned int type_version = 0;
        PyObject* space = nullptr;  // the namespace, or the instance's dict (if any)
        std::uint64_t space_version = 0;
        PyObject* fallback = nullptr;  // the namespace's fallback, when the name was there
        std::uint64_t fallback_version = 0;
        PyObject* value = nullptr;  // held by the dict or the class it came from
    };
    const Finding* recall(Kind kind, PyTypeObject* type, PyObject* space,
                          PyObject* fallback) const;
    void remember(Kind kind, PyTypeObject* type, PyObject* space, PyObject* fallback,
                  PyObject* value) const;
    mutable RecentPair<Finding> found_;
#endif
};

// Wraps the module object a public function was called on.
class Module {
  public:
    explicit Module(PyObject* module) : module_(module), namespace_(PyModule_GetDict(module)) {}
    PyObject* object() const { return module_; }

    // The value bound to `name` now: the module namespace, then the builtins,
    // else the interpreter's NameError.
    Ref global(const Text& name) const;
    void set(const Text& name, PyObject* value) const;
    bool has(const Text& name) const;

    // `__logger.debug(line)` and `__logger.echo_msg(line)`; results ignored.
    void debug(PyObject* line) const;
    void echo_msg(PyObject* line) const;
    void debug(const Text& line) const { debug(line.get()); }
    void echo_msg(const Text& line) const { echo_msg(line.get()); }

    // raise WinNotFoundError(message), as a result: the error is set and the
    // empty Ref goes back to the entry point, which returns NULL with it. A
    // timeout is an everyday outcome; unwinding the C++ stack for it would
    // cost several times the rest of the call.
    Ref not_found(PyObject* message) const;

  private:
    PyObject* builtins() const;

    PyObject* module_;
    PyObject* namespace_;  // the module's dict, which it keeps for life
    mutable PyObject* builtins_ = nullptr;  // the builtins of the call, once asked for
};

// Records, once the module has loaded, how classes that define __getattr__
// in Python look up their attributes.
void capture_attribute_slots();

// obj.<name>. Where only the Python __getattr__ of its class can answer,
// `missing`, if given, is asked first, with that function: it answers with
// the attribute the function would give, or with an empty Ref when it does
// not know the function, which is then called.
using MissingAttribute = Ref (*)(PyObject* obj, const Text& name, PyObject* hook);
Ref getattr(PyObject* obj, const Text& name, MissingAttribute missing = nullptr);
// What object.__getattribute__(obj, name) gives, or an empty Ref where it
// would raise AttributeError.
Ref generic_getattr_or_null(PyObject* obj, const Text& name);
void setattr(PyObject* obj, const Text& name, PyObject* value);
Ref call(PyObject* callable, std::initializer_list<PyObject*> args = {});
Ref call_method(PyObject* obj, const Text& name, std::initializer_list<PyObject*> args = {});

struct Keyword {
    const Text& name;
    PyObject* value;
};
// callable(*args, name=value, ...)
Ref call_with_keywords(PyObject* callable, std::initializer_list<PyObject*> args,
                       std::initializer_list<Keyword> keywords);

// `a, b, ... = value` for `count` targets, with the interpreter's unpacking errors.
void unpack(PyObject* value, Ref* targets, int count);
// value[index]
Ref item(PyObject* value, long index);
// str(value)
Ref str(PyObject* value);
// value.strip() and value.decode("utf-8"); plain texts and bytes directly,
// since their methods cannot be replaced.
Ref strip(PyObject* value);
Ref decode_utf8(PyObject* value);
Ref integer(long value);
Ref text(const char* utf8);

// time.time() and time.sleep(seconds), with `time` looked up now.
Ref now(const Module& module);
void sleep_for(const Module& module, PyObject* seconds);

// <loader>.LoadLibrary(path), with the loader (`windll`, `cdll`) looked up now.
Ref load_library(const Module& module, const Text& loader, PyObject* path);

// Python's `a + b` and `a - b`.
Ref add(PyObject* a, PyObject* b);
Ref subtract(PyObject* a, PyObject* b);
// prefix + value + suffix, as plain concatenation: a value that is not a text
// fails with the interpreter's own TypeError.
Ref concat(const Text& prefix, PyObject* value, const Text& suffix);
// head + value + tail, with texts for head and tail.
Ref concat(PyObject* head, PyObject* value, PyObject* tail);

// Python's `bool(x)`, `a == b`, `a != b` and `a >= b` in a condition.
bool truthy(PyObject* obj);
bool equal(PyObject* a, PyObject* b);
bool not_equal(PyObject* a, PyObject* b);
bool contains(PyObject* container, PyObject* value);  // `value in container`
bool greater_or_equal(PyObject* a, PyObject* b);

// Holds the pending exception while cleanup runs, then puts it back.
// If the cleanup raises instead, its exception wins and carries the held one
// as its __context__, as an exception raised in a `finally` block would.
class PendingError {
  public:
    PendingError() { PyErr_Fetch(&type_, &value_, &traceback_); }
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;
    ~PendingError();
    void restore();

  private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// body() followed by closing() on every path, like try/finally.
template <typename Body, typename Closing>
Ref with_closing(Body body, Closing closing) {
    Ref result;
    try {
        result = body();
    } catch (const PythonError&) {
        PendingError pending;
        closing();
        pending.restore();
        throw;
    }
    closing();
    return result;
}

// True when the pending exception derives from Exception (what `except Exception` catches).
bool pending_is_exception();

// The pending exception, normalised and carrying its traceback; the error
// indicator is cleared.
Ref take_error();

// Raises an exception object again, unchanged, with the traceback it carries.
[[noreturn]] void reraise(PyObject* exception);

// Python's `raise value`: an exception instance or class is raised, anything
// else becomes the interpreter's TypeError.
[[noreturn]] void raise_object(PyObject* value);

}  // namespace zede
