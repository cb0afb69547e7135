// The owning reference.
//
// Rules of use:
//  - A Ref owns exactly one strong reference, or nothing.
//  - Ref::steal takes over a new reference (what most C API calls return);
//    Ref::borrow takes a borrowed one and increments it. Say which at every call site.
//  - Copying is forbidden; moving empties the source.
//  - release() hands the reference back to C (a function result).
//  - Never keep a borrowed PyObject* across a call that can run Python code:
//    borrow it into a Ref first.
#pragma once

#include "zede/compat.hpp"

namespace zede {

class Ref {
  public:
    Ref() noexcept = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            PyObject* old = obj_;
            obj_ = other.obj_;
            other.obj_ = nullptr;
            Py_XDECREF(old);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(obj_); }

    static Ref steal(PyObject* obj) noexcept { return Ref(obj); }
    static Ref borrow(PyObject* obj) noexcept {
        Py_XINCREF(obj);
        return Ref(obj);
    }

    PyObject* get() const noexcept { return obj_; }
    PyObject* release() noexcept {
        PyObject* obj = obj_;
        obj_ = nullptr;
        return obj;
    }
    explicit operator bool() const noexcept { return obj_ != nullptr; }

  private:
    explicit Ref(PyObject* obj) noexcept : obj_(obj) {}
    PyObject* obj_ = nullptr;
};

}  // namespace zede
