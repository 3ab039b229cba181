// What every function and type of the Python module shares: the module state, argument binding
// and conversion, result conversion, and engine failures turned into exceptions. Only the files
// of this folder include Python.h.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"

namespace tessera::py {

// ---------------------------------------------------------------------------
// Module state: the Python objects the functions need, created when the module executes.
//
// They are never created lazily on a first call: creating them runs Python code (an import, a
// class body), which may hand the GIL to another thread, and a C++ lock held across that (a
// `std::call_once`, a function-local static) deadlocks against a thread that waits for the lock
// while holding the GIL.

struct ModuleState {
    PyObject* sequence_type;   // collections.abc.Sequence
    PyObject* internal_error;  // tessera.PanicException, derived from BaseException
    PyObject* model_type;      // tessera.Model
};

inline ModuleState* state_of(PyObject* module) { return static_cast<ModuleState*>(PyModule_GetState(module)); }

// ---------------------------------------------------------------------------
// Arguments.

struct Signature {
    const char* name;  // "compile()"
    std::vector<const char*> params;
    std::size_t required;
};

// Fills `bound` (borrowed references, nullptr for unfilled); false with TypeError set on failure.
bool bind_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                    std::vector<PyObject*>& bound);

// Adds the note "while processing '{parameter}'" to the raised exception.
void add_note(const char* parameter);

bool convert_text(PyObject* obj, std::string& out);
// A sequence of str (a single str is refused: it is one text, not a list of texts).
bool convert_text_list(const ModuleState& state, PyObject* obj, std::vector<std::string>& out);
// Absent or None leaves `out` empty.
bool convert_optional_list(const ModuleState& state, PyObject* obj, std::optional<std::vector<std::string>>& out);

// ---------------------------------------------------------------------------
// Results and failures.

PyObject* to_python(const Value& value);
PyObject* raise_value_error(const std::string& message);
PyObject* raise_internal_failure(const ModuleState& state, const char* message);

// Runs engine work, turning a broken invariant into the internal-failure exception.
template <class Fn>
PyObject* guarded(const ModuleState& state, Fn fn) {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        return raise_internal_failure(state, e.what());
    } catch (...) {
        return raise_internal_failure(state, "unknown internal failure");
    }
}

}  // namespace tessera::py
