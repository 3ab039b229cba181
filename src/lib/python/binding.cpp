#include "lib/python/binding.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tessera::py {


// ---------------------------------------------------------------------------
// Argument binding.

namespace {

std::string quoted_names(const std::vector<const char*>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += '\'';
        out += names[i];
        out += '\'';
    }
    return out;
}

}  // namespace

// Fills `bound` (borrowed references, nullptr for unfilled); false with TypeError set on failure.
bool bind_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                    std::vector<PyObject*>& bound) {
    const std::size_t n = static_cast<std::size_t>(PyVectorcall_NARGS(static_cast<std::size_t>(nargsf)));
    const std::size_t max = sig.params.size();
    bound.assign(max, nullptr);
    if (n > max) {
        const char* verb = n == 1 ? "was" : "were";
        if (sig.required == max)
            PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zu %s given", sig.name, max, n, verb);
        else
            PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zu %s given", sig.name,
                         sig.required, max, n, verb);
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) bound[i] = args[i];
    if (kwnames != nullptr) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            std::size_t index = max;
            for (std::size_t i = 0; i < max; ++i) {
                if (PyUnicode_CompareWithASCIIString(key, sig.params[i]) == 0) {
                    index = i;
                    break;
                }
            }
            if (index == max) {
                PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", sig.name, key);
                return false;
            }
            if (bound[index] != nullptr) {
                PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%U'", sig.name, key);
                return false;
            }
            bound[index] = args[n + static_cast<std::size_t>(k)];
        }
    }
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < sig.required; ++i)
        if (bound[i] == nullptr) missing.push_back(sig.params[i]);
    if (!missing.empty()) {
        PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", sig.name, missing.size(),
                     missing.size() == 1 ? "argument" : "arguments", quoted_names(missing).c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Argument conversion.

void add_note(const char* parameter) {
    PyObject* exc = PyErr_GetRaisedException();
    if (exc == nullptr) return;
    PyObject* note = PyUnicode_FromFormat("while processing '%s'", parameter);
    if (note != nullptr) {
        PyObject* result = PyObject_CallMethod(exc, "add_note", "O", note);
        Py_DECREF(note);
        if (result == nullptr)
            PyErr_Clear();  // the exception is raised without its note
        else
            Py_DECREF(result);
    } else {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(exc);
}

namespace {

void not_an_instance(PyObject* obj, const char* expected) {
    if (obj == Py_None)
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
    else
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'", Py_TYPE(obj)->tp_name, expected);
}

bool utf8_text(PyObject* obj, std::string& out) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) return false;
    out.assign(data, static_cast<std::size_t>(size));
    return true;
}

}  // namespace

bool convert_text(PyObject* obj, std::string& out) {
    if (!PyUnicode_Check(obj)) {
        not_an_instance(obj, "str");
        return false;
    }
    return utf8_text(obj, out);
}

bool convert_text_list(const ModuleState& state, PyObject* obj, std::vector<std::string>& out) {
    if (PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError,
                     "a single '%s' cannot be taken as a list of texts: pass a list of str, one text per file",
                     Py_TYPE(obj)->tp_name);
        return false;
    }
    int is_sequence = PyObject_IsInstance(obj, state.sequence_type);
    if (is_sequence < 0) return false;
    if (is_sequence == 0) {
        not_an_instance(obj, "Sequence");
        return false;
    }
    PyObject* iterator = PyObject_GetIter(obj);
    if (iterator == nullptr) return false;
    bool ok = true;
    while (PyObject* item = PyIter_Next(iterator)) {
        std::string text;
        if (!PyUnicode_Check(item)) {
            not_an_instance(item, "str");
            ok = false;
        } else if (!utf8_text(item, text)) {
            ok = false;
        }
        Py_DECREF(item);
        if (!ok) break;
        out.push_back(std::move(text));
    }
    Py_DECREF(iterator);
    return ok && !PyErr_Occurred();
}

bool convert_optional_list(const ModuleState& state, PyObject* obj, std::optional<std::vector<std::string>>& out) {
    if (obj == nullptr || obj == Py_None) return true;
    out.emplace();
    return convert_text_list(state, obj, *out);
}

// ---------------------------------------------------------------------------
// Results.

PyObject* to_python(const Value& value) {
    struct Visitor {
        PyObject* operator()(std::monostate) const { Py_RETURN_NONE; }
        PyObject* operator()(bool b) const { return PyBool_FromLong(b ? 1 : 0); }
        PyObject* operator()(std::int64_t i) const { return PyLong_FromLongLong(i); }
        PyObject* operator()(std::uint64_t u) const {
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return PyFloat_FromDouble(static_cast<double>(u));
            return PyLong_FromUnsignedLongLong(u);
        }
        PyObject* operator()(double d) const { return PyFloat_FromDouble(d); }
        PyObject* operator()(const std::string& s) const {
            return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
        }
        PyObject* operator()(const tessera::Array& items) const {
            PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
            if (list == nullptr) return nullptr;
            for (std::size_t i = 0; i < items.size(); ++i) {
                PyObject* item = to_python(items[i]);
                if (item == nullptr) {
                    Py_DECREF(list);
                    return nullptr;
                }
                PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
            }
            return list;
        }
        PyObject* operator()(const tessera::Object& entries) const {
            PyObject* dict = PyDict_New();
            if (dict == nullptr) return nullptr;
            for (const auto& [key, item] : entries) {
                PyObject* py_item = to_python(item);
                if (py_item == nullptr) {
                    Py_DECREF(dict);
                    return nullptr;
                }
                PyObject* py_key = PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size()));
                int rc = py_key == nullptr ? -1 : PyDict_SetItem(dict, py_key, py_item);
                Py_XDECREF(py_key);
                Py_DECREF(py_item);
                if (rc < 0) {
                    Py_DECREF(dict);
                    return nullptr;
                }
            }
            return dict;
        }
    };
    return std::visit(Visitor{}, value.data);
}

PyObject* raise_value_error(const std::string& message) {
    PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (text == nullptr) return nullptr;
    PyErr_SetObject(PyExc_ValueError, text);
    Py_DECREF(text);
    return nullptr;
}

PyObject* raise_internal_failure(const ModuleState& state, const char* message) {
    PyErr_SetString(state.internal_error, message);
    return nullptr;
}

}  // namespace tessera::py
