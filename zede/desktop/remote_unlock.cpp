// Unlocking the screen from outside: the robot's main server is asked over
// HTTP to open a remote-desktop connection to this machine with the current
// user's credentials, and the lock state is watched until the screen is
// unlocked or the deadline passes.
//
// The request must carry the clear-text password, so it never appears in
// anything we raise: an error of the HTTP client (whose texts quote the URL)
// reaches the caller as a fresh exception of the same class with the
// password taken out of its text, and with no cause or context behind it.
#include <string>

#include "zede/desktop/plugins.hpp"
#include "zede/functions.hpp"

namespace zede::desktop {

namespace {

const Text kGetCurrentUsername{"GetCurrentUsername"};
const Text kGetCurrentDomain{"GetCurrentDomain"};
const Text kFreePointer{"FreePointer"};
const Text kRestype{"restype"};
const Text kArgtypes{"argtypes"};
const Text kCVoidP{"c_void_p"};
const Text kStringAt{"string_at"};
const Text kRpaServer{"RpaServer"};
const Text kAgentUuid{"AgentUUID"};
const Text kMainServer{"MainServer"};
const Text kServicePort{"ServicePort"};
const Text kIsScreenLocked{"is_screen_locked"};
const Text kEncrypt{"encrypt"};
const Text kDecrypt{"decrypt"};
const Text kRequests{"requests"};
const Text kGet{"get"};
const Text kTimeout{"timeout"};
const Text kText{"text"};
const Text kJson{"json"};
const Text kLoads{"loads"};
const Text kStatus{"status"};
const Text kAccepted{"0"};
const Text kUnlocked{"The screen is now unlocked"};
const Text kSent{"Has sent a screen request"};
const Text kOperationTimeout{"Operation timeout"};

const Text kMsgType{"msg_type"};
const Text kRpa{"rpa"};
const Text kAction{"a"};
const Text kConnDesk{"conn_desk"};
const Text kAgentNo{"agent_no"};
const Text kUserName{"user_name"};
const Text kUserPass{"user_pass"};
const Text kAddr{"addr"};
const Text kPort{"port"};
const Text kScale{"scale"};
const Text kHundred{"100"};
const Text kResolution{"resolution"};
const Text kWidthXHeight{"widthXheight"};
const Text kSixty{"60"};
const Text kUserDomain{"user_domain"};

// One text that the plugin hands out: the string at the returned address,
// decoded, and the address handed back. The full pointer is kept: the
// default integer result would cut it to 32 bits on a 64-bit interpreter.
Ref plugin_text(const Module& module, PyObject* screen_dll, const Text& export_name) {
    Ref c_void_p = module.global(kCVoidP);
    Ref getter = getattr(screen_dll, export_name);
    setattr(getter.get(), kRestype, c_void_p.get());
    Ref address = call(getter.get());
    if (!truthy(address.get())) {
        // Reading a NULL address would bring the interpreter down.
        PyErr_Format(PyExc_ValueError, "%s returned a NULL pointer", export_name.utf8());
        throw PythonError{};
    }
    Ref minus_one = integer(-1);
    Ref raw = call(module.global(kStringAt).get(), {address.get(), minus_one.get()});
    Ref value = decode_utf8(raw.get());
    Ref free_pointer = getattr(screen_dll, kFreePointer);
    Ref pointer_only = checked(PyTuple_Pack(1, c_void_p.get()));
    setattr(free_pointer.get(), kArgtypes, pointer_only.get());
    call(free_pointer.get(), {address.get()});
    return value;
}

// Percent-encodes every byte of the UTF-8 form outside the unreserved set.
Ref percent_encoded(PyObject* value) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
    if (utf8 == nullptr) {
        // The encoder's error would quote the whole text, password and all.
        if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
            PyErr_Clear();
            PyErr_SetString(PyExc_ValueError,
                            "the unlock request holds text that UTF-8 cannot encode");
        }
        throw PythonError{};
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(static_cast<std::size_t>(size) * 3);
    for (Py_ssize_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return checked(PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
}

struct Session {
    Ref user_name;
    Ref domain;
    Ref agent_uuid;
    Ref main_server;
    Ref service_port;
};

struct Request {
    Ref url;
    Ref secrets[2];  // the clear password and its encoded form, to keep out of error texts
};

Ref unlock_request_data(const Session& session, PyObject* password, PyObject* addr,
                        PyObject* port) {
    Ref data = checked(PyDict_New());
    Ref port_text = str(port);
    const std::pair<const Text*, PyObject*> entries[] = {
        {&kMsgType, kRpa.get()},
        {&kAction, kConnDesk.get()},
        {&kAgentNo, session.agent_uuid.get()},
        {&kUserName, session.user_name.get()},
        {&kUserPass, password},
        {&kAddr, addr},
        {&kPort, port_text.get()},
        {&kScale, kHundred.get()},
        {&kResolution, kWidthXHeight.get()},
        {&kTimeout, kSixty.get()},
        {&kUserDomain, session.domain.get()},
    };
    for (const auto& entry : entries) {
        checked_status(PyDict_SetItem(data.get(), entry.first->get(), entry.second));
    }
    return data;
}

Request unlock_request(const Module& module, const Session& session, PyObject* upass,
                       PyObject* addr, PyObject* port) {
    Request request;
    request.secrets[0] = call_method(module.global(kEncrypt).get(), kDecrypt, {upass});
    Ref data = unlock_request_data(session, request.secrets[0].get(), addr, port);
    Ref query = percent_encoded(str(data.get()).get());
    request.secrets[1] = percent_encoded(str(request.secrets[0].get()).get());

    Ref server = str(session.main_server.get());
    Ref port_text = str(session.service_port.get());
    Ref url = checked(PyUnicode_FromFormat("http://%U:%U/wservice.action?jsonStr=%U", server.get(),
                                           port_text.get(), query.get()));
    request.url = std::move(url);
    return request;
}

// The same class of exception, with a text from which every secret is taken out.
[[noreturn]] void raise_without_secrets(const Request& request) {
    Ref error = take_error();  // dropped below, with the traceback whose frames hold the URL
    Ref error_type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(error.get())));

    Ref message = str(error.get());
    Ref mask = text("******");
    for (const Ref& secret : request.secrets) {
        if (PyUnicode_Check(secret.get()) && PyUnicode_GET_LENGTH(secret.get()) > 0) {
            message = checked(PyUnicode_Replace(message.get(), secret.get(), mask.get(), -1));
        }
    }
    error = Ref();  // nothing of the original survives

    PyTypeObject* error_class = reinterpret_cast<PyTypeObject*>(error_type.get());
    PyObject* fresh = PyObject_CallFunctionObjArgs(error_type.get(), message.get(), nullptr);
    if (fresh == nullptr || !PyExceptionInstance_Check(fresh)) {
        // A class that will not take a message: make the instance without its __init__.
        Py_XDECREF(fresh);
        PyErr_Clear();
        fresh = error_class->tp_new(error_class, checked(PyTuple_Pack(1, message.get())).get(),
                                    nullptr);
        if (fresh == nullptr) {
            throw PythonError{};
        }
    }
    Ref replacement = Ref::steal(fresh);
    PyException_SetCause(replacement.get(), nullptr);
    PyException_SetContext(replacement.get(), nullptr);
    PyErr_SetObject(error_type.get(), replacement.get());
    throw PythonError{};
}

// requests.get(url, timeout=max(waitfor, 1)): a silent server cannot hold the robot forever.
Ref send(const Module& module, const Request& request, PyObject* waitfor) {
    Ref one = integer(1);
    PyObject* limit = greater_or_equal(waitfor, one.get()) ? waitfor : one.get();
    try {
        Ref get = getattr(module.global(kRequests).get(), kGet);
        return call_with_keywords(get.get(), {request.url.get()}, {{kTimeout, limit}});
    } catch (const PythonError&) {
        if (!pending_is_exception()) {
            throw;
        }
        raise_without_secrets(request);
    }
}

bool accepted(const Module& module, PyObject* response) {
    Ref body = str(getattr(response, kText).get());
    Ref answer = call_method(module.global(kJson).get(), kLoads, {body.get()});
    Ref status = checked(PyObject_GetItem(answer.get(), kStatus.get()));
    return equal(status.get(), kAccepted.get());
}

bool past_deadline(const Module& module, PyObject* starttime, PyObject* waitfor) {
    Ref runtime = subtract(now(module).get(), starttime);
    return greater_or_equal(runtime.get(), waitfor);
}

[[noreturn]] void time_out(const Module& module) {
    module.debug(kOperationTimeout);
    PyErr_SetObject(PyExc_Exception, checked(PyTuple_New(0)).get());
    throw PythonError{};
}

}  // namespace

Ref unlock_screen_remote(const Module& module, const Arguments& args) {
    PyObject* upass = args[2];
    PyObject* addr = args[3];
    PyObject* port = args[4];
    PyObject* try_interval = args[5];
    PyObject* waitfor = args[6];

    Session session;
    {
        Ref screen_dll = load_plugin(module, kScreenLockProbe);
        session.user_name = plugin_text(module, screen_dll.get(), kGetCurrentUsername);
        session.domain = plugin_text(module, screen_dll.get(), kGetCurrentDomain);
    }
    Ref rpasever = call(module.global(kRpaServer).get());
    session.agent_uuid = getattr(rpasever.get(), kAgentUuid);
    session.main_server = getattr(rpasever.get(), kMainServer);
    session.service_port = getattr(rpasever.get(), kServicePort);

    Ref starttime = now(module);
    bool has_send_http_flag = false;
    Ref unlocked = integer(0);
    for (;;) {
        Ref screen_status = call_function(module.global(kIsScreenLocked).get());
        if (equal(screen_status.get(), unlocked.get())) {
            module.debug(kUnlocked);
            return Ref::borrow(Py_True);
        }
        if (!has_send_http_flag) {
            Request request = unlock_request(module, session, upass, addr, port);
            Ref response = send(module, request, waitfor);
            if (accepted(module, response.get())) {
                has_send_http_flag = true;
                module.debug(kSent);
            } else if (past_deadline(module, starttime.get(), waitfor)) {
                time_out(module);  // the server kept refusing
            }
        } else if (past_deadline(module, starttime.get(), waitfor)) {
            time_out(module);
        }
        sleep_for(module, try_interval);
    }
}

}  // namespace zede::desktop
