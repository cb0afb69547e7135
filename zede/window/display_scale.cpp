// The display scale factor: the desktop's effective DPI over 96, from the
// current user's registry, or 1 on Windows 7 and whenever it cannot be read.
#include <cmath>

#include "zede/functions.hpp"

namespace zede::window {

namespace {

const Text kPlatform{"platform"};
const Text kPlatformPrefix{"platform:"};
const Text kWindows7{"Windows-7"};
const Text kWinreg{"winreg"};
const Text kOpenKey{"OpenKey"};
const Text kEnumValue{"EnumValue"};
const Text kCurrentUser{"HKEY_CURRENT_USER"};
const Text kWindowMetrics{"Control Panel\\Desktop\\WindowMetrics"};
const Text kAppliedDpi{"AppliedDPI"};
const Text kPrint{"print"};

// A DPI we can divide by: a finite number above zero. Anything else (0, a
// negative number, text) would only turn every later move into a failure.
bool usable_dpi(PyObject* value) {
    if (PyBool_Check(value) || !(PyLong_Check(value) || PyFloat_Check(value))) {
        return false;
    }
    const double dpi = PyFloat_Check(value) ? PyFloat_AsDouble(value) : PyLong_AsDouble(value);
    if (dpi == -1.0 && PyErr_Occurred()) {
        throw PythonError{};
    }
    return std::isfinite(dpi) && dpi > 0.0;
}

// `"AppliedDPI" in repr(name)`. For a plain text, repr only adds quotes and
// escapes; its letters are never escaped. A match starts with "A", which no
// quote or escape holds (their hex digits are lower case), and holds no
// backslash, so it cannot reach into an escape either: the text has the
// match exactly when its repr does, and is searched as it is.
bool names_applied_dpi(PyObject* name) {
    if (PyUnicode_CheckExact(name)) {
        return contains(name, kAppliedDpi.get());
    }
    Ref quoted_name = checked(PyObject_Repr(name));
    return contains(quoted_name.get(), kAppliedDpi.get());
}

// The first value of the key whose name holds "AppliedDPI", divided by 96; 1 otherwise.
// EnumValue ends the walk by raising its end-of-data error: on a desktop
// without the value that is every call's ending, so it comes back as an empty
// Ref with the error set rather than as an unwound C++ exception.
Ref read_scale(const Module& module) {
    Ref platform_name = call_method(module.global(kPlatform).get(), kPlatform);
    Ref platform_text = str(platform_name.get());
    module.debug(add(kPlatformPrefix.get(), platform_text.get()).get());
    if (contains(platform_name.get(), kWindows7.get())) {
        return integer(1);
    }

    Ref winreg = module.global(kWinreg);
    Ref hive = getattr(winreg.get(), kCurrentUser);
    Ref key = call_method(winreg.get(), kOpenKey, {hive.get(), kWindowMetrics.get()});
    for (long i = 0;; ++i) {
        Ref index = integer(i);
        Ref enum_value = getattr(module.global(kWinreg).get(), kEnumValue);
        PyObject* const stack[] = {key.get(), index.get()};
        PyObject* enumerated = compat::call_vector(enum_value.get(), stack, 2);
        if (enumerated == nullptr) {
            return Ref();
        }
        Ref entry = Ref::steal(enumerated);
        Ref fields[3];  // name, value, type
        unpack(entry.get(), fields, 3);
        if (names_applied_dpi(fields[0].get())) {
            if (!usable_dpi(fields[1].get())) {
                return integer(1);
            }
            Ref ninety_six = integer(96);
            return checked(PyNumber_TrueDivide(fields[1].get(), ninety_six.get()));
        }
    }
}

}  // namespace

Ref get_reg_dpi(const Module& module, const zede::Arguments&) {
    try {
        Ref scale = read_scale(module);
        if (scale) {
            return scale;
        }
    } catch (const PythonError&) {
    }
    if (!pending_is_exception()) {
        throw PythonError{};
    }
    // Swallowed: the error's text goes to standard output and the factor is 1.
    Ref error = take_error();
    Ref print = module.global(kPrint);
    call(print.get(), {error.get()});
    return integer(1);
}

}  // namespace zede::window
