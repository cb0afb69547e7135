// Calls of the exports of loaded libraries.
//
// The libraries are ctypes objects and their exports ctypes function
// pointers. Nearly every call the module makes is a plain one: an export
// with the default result type (c_int), no argument types, no error check,
// and arguments that are texts, integers of the C int range or None. For
// those we do exactly what ctypes does with its default conversions, without
// its generic machinery: each text becomes a NUL-terminated wide string, each
// integer an int, None a null pointer; the GIL is released around the call;
// the int result becomes a Python int. Any other callable or argument goes
// through the ordinary call, so ctypes keeps the last word on everything else.
#pragma once

#include <initializer_list>

#include "zede/host.hpp"

namespace zede {

// Records what a plain export looks like in this process: the type of ctypes'
// function-pointer classes and its c_int. Called once, by the first load that
// succeeds; without ctypes every call simply takes the ordinary way.
void capture_foreign_types();

// library.<name>(*args), with the export looked up now.
Ref call_export(PyObject* library, const Text& name, std::initializer_list<PyObject*> args = {});

}  // namespace zede
