/* pywin32 stand-in in C, as the real win32gui and win32process are: the
   window functions the module calls, over a desktop table that the benchmark
   hands over once. Arguments are parsed with PyArg_ParseTuple, as the real
   ones parse theirs. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

typedef struct {
    long style;
    long ex_style;
    int is_window;
    int enabled;
    int visible;
    PyObject* title;
    long pid;
} Window;

static Window* windows = NULL;
static Py_ssize_t window_count = 0;
static long first_handle = 0;
static long handle_step = 1;
static long foreground = 0;

static void clear_desktop(void) {
    for (Py_ssize_t i = 0; i < window_count; ++i) {
        Py_XDECREF(windows[i].title);
    }
    PyMem_Free(windows);
    windows = NULL;
    window_count = 0;
}

/* The window of a handle, or NULL (no error set) when there is none. */
static Window* window_of(long hwnd) {
    const long offset = hwnd - first_handle;
    if (offset < 0 || offset % handle_step != 0 || offset / handle_step >= window_count) {
        return NULL;
    }
    return &windows[offset / handle_step];
}

static Window* existing_window(PyObject* args) {
    long hwnd = 0;
    if (!PyArg_ParseTuple(args, "l", &hwnd)) {
        return NULL;
    }
    Window* window = window_of(hwnd);
    if (window == NULL) {
        PyErr_Format(PyExc_OSError, "invalid window handle %ld", hwnd);
    }
    return window;
}

/* set_desktop(first, step, foreground, [(style, ex_style, is_window, enabled, visible, title, pid), ...]) */
static PyObject* set_desktop(PyObject* self, PyObject* args) {
    (void)self;
    long first = 0, step = 1, front = 0;
    PyObject* rows = NULL;
    if (!PyArg_ParseTuple(args, "lllO!", &first, &step, &front, &PyList_Type, &rows)) {
        return NULL;
    }
    const Py_ssize_t count = PyList_GET_SIZE(rows);
    Window* table = PyMem_Calloc(count > 0 ? (size_t)count : 1, sizeof(Window));
    if (table == NULL) {
        return PyErr_NoMemory();
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        Window* window = &table[i];
        if (!PyArg_ParseTuple(PyList_GET_ITEM(rows, i), "llpppUl", &window->style, &window->ex_style,
                              &window->is_window, &window->enabled, &window->visible, &window->title,
                              &window->pid)) {
            for (Py_ssize_t j = 0; j < i; ++j) {
                Py_DECREF(table[j].title);
            }
            PyMem_Free(table);
            return NULL;
        }
        Py_INCREF(window->title);
    }
    clear_desktop();
    windows = table;
    window_count = count;
    first_handle = first;
    handle_step = step > 0 ? step : 1;
    foreground = front;
    Py_RETURN_NONE;
}

static PyObject* GetWindowLong(PyObject* self, PyObject* args) {
    (void)self;
    long hwnd = 0;
    int index = 0;
    if (!PyArg_ParseTuple(args, "li", &hwnd, &index)) {
        return NULL;
    }
    Window* window = window_of(hwnd);
    if (window == NULL) {
        return PyErr_Format(PyExc_OSError, "invalid window handle %ld", hwnd);
    }
    if (index == GWL_STYLE) {
        return PyLong_FromLong(window->style);
    }
    if (index == GWL_EXSTYLE) {
        return PyLong_FromLong(window->ex_style);
    }
    return PyErr_Format(PyExc_ValueError, "GetWindowLong index %d", index);
}

static PyObject* IsWindow(PyObject* self, PyObject* args) {
    (void)self;
    long hwnd = 0;
    if (!PyArg_ParseTuple(args, "l", &hwnd)) {
        return NULL;
    }
    Window* window = window_of(hwnd);
    return PyLong_FromLong(window != NULL && window->is_window);
}

static PyObject* IsWindowEnabled(PyObject* self, PyObject* args) {
    (void)self;
    Window* window = existing_window(args);
    return window == NULL ? NULL : PyLong_FromLong(window->enabled);
}

static PyObject* IsWindowVisible(PyObject* self, PyObject* args) {
    (void)self;
    Window* window = existing_window(args);
    return window == NULL ? NULL : PyLong_FromLong(window->visible);
}

static PyObject* GetWindowText(PyObject* self, PyObject* args) {
    (void)self;
    Window* window = existing_window(args);
    if (window == NULL) {
        return NULL;
    }
    Py_INCREF(window->title);
    return window->title;
}

static PyObject* GetForegroundWindow(PyObject* self, PyObject* unused) {
    (void)self;
    (void)unused;
    return PyLong_FromLong(foreground);
}

static PyObject* EnumWindows(PyObject* self, PyObject* args) {
    (void)self;
    PyObject* callback = NULL;
    PyObject* extra = NULL;
    if (!PyArg_ParseTuple(args, "OO", &callback, &extra)) {
        return NULL;
    }
    for (Py_ssize_t i = 0; i < window_count; ++i) {
        PyObject* hwnd = PyLong_FromLong(first_handle + (long)i * handle_step);
        if (hwnd == NULL) {
            return NULL;
        }
        PyObject* result = PyObject_CallFunctionObjArgs(callback, hwnd, extra, NULL);
        Py_DECREF(hwnd);
        if (result == NULL) {
            return NULL;
        }
        const int stop = result != Py_None;
        Py_DECREF(result);
        if (stop) {
            break;
        }
    }
    Py_RETURN_NONE;
}

static PyObject* GetWindowThreadProcessId(PyObject* self, PyObject* args) {
    (void)self;
    long hwnd = 0;
    if (!PyArg_ParseTuple(args, "l", &hwnd)) {
        return NULL;
    }
    Window* window = window_of(hwnd);
    if (window == NULL) {
        return PyErr_Format(PyExc_OSError, "invalid window handle %ld", hwnd);
    }
    return Py_BuildValue("(ll)", hwnd + 1, window->pid);
}

static PyMethodDef methods[] = {
    {"set_desktop", set_desktop, METH_VARARGS, NULL},
    {"GetWindowLong", GetWindowLong, METH_VARARGS, NULL},
    {"IsWindow", IsWindow, METH_VARARGS, NULL},
    {"IsWindowEnabled", IsWindowEnabled, METH_VARARGS, NULL},
    {"IsWindowVisible", IsWindowVisible, METH_VARARGS, NULL},
    {"GetWindowText", GetWindowText, METH_VARARGS, NULL},
    {"GetForegroundWindow", GetForegroundWindow, METH_NOARGS, NULL},
    {"EnumWindows", EnumWindows, METH_VARARGS, NULL},
    {"GetWindowThreadProcessId", GetWindowThreadProcessId, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "benchwin32", NULL, -1, methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit_benchwin32(void) { return PyModule_Create(&definition); }
