// The Python module `tessera`: argument binding and conversion, result conversion,
// and turning engine failures into exceptions. The only file that includes Python.h.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/pipeline.h"
#include "engine/model_check.h"
#include "lib/catalog.h"
#include "lib/model_tools.h"

namespace {

using tessera::Value;

// ---------------------------------------------------------------------------
// Module state: the Python objects the functions need, created when the module executes.
//
// They are never created lazily on a first call: creating them runs Python code (an import, a
// class body), which may hand the GIL to another thread, and a C++ lock held across that (a
// `std::call_once`, a function-local static) deadlocks against a thread that waits for the lock
// while holding the GIL.

struct ModuleState {
    // Both fields hold strong references that module_exec fills in and module_clear drops; a
    // function called with the module as its self argument may borrow them without a reference of
    // its own.
    PyObject* sequence_type;   // collections.abc.Sequence
    PyObject* internal_error;  // tessera.PanicException, derived from BaseException
};

// The module must be one created from module_def, whose size field reserves the ModuleState block;
// each module object has its own block.
ModuleState* state_of(PyObject* module) { return static_cast<ModuleState*>(PyModule_GetState(module)); }

// ---------------------------------------------------------------------------
// Argument binding.

struct Signature {
    // Printed as it stands at the start of each binding error, which is why it carries the
    // parentheses.
    const char* name;  // "compile()"
    // In positional order. The index of a name here is also the index of its value in the bound
    // vector, which the functions read by number.
    std::vector<const char*> params;
    // Counts from the front of params, so required parameters must come before the optional ones:
    // 3 for compile() covers views_yaml, query_json and dialect.
    std::size_t required;
};

// One name gives 'a', two give 'a' and 'b', three give 'a', 'b', and 'c'. An empty list gives an
// empty text.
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

// Fills `bound` (borrowed references, nullptr for unfilled); false with TypeError set on failure.
bool bind_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                    std::vector<PyObject*>& bound) {
    // A vectorcall count may carry a flag bit beside the number; the macro masks it off before the
    // value is compared or used as an index.
    const std::size_t n = static_cast<std::size_t>(PyVectorcall_NARGS(static_cast<std::size_t>(nargsf)));
    const std::size_t max = sig.params.size();
    bound.assign(max, nullptr);
    if (n > max) {
        // validate() called with three positional values gives "validate() takes from 1 to 2
        // positional arguments but 3 were given"; where all parameters are required, as in
        // saved_query(), the range becomes one number.
        const char* verb = n == 1 ? "was" : "were";
        if (sig.required == max)
            PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zu %s given", sig.name, max, n, verb);
        else
            PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zu %s given", sig.name,
                         sig.required, max, n, verb);
        return false;
    }
    // n is at most max here, so the positional values fill the front of bound. The references stay
    // owned by the caller for the length of the call.
    for (std::size_t i = 0; i < n; ++i) bound[i] = args[i];
    // The keyword names come as a tuple, or as null when the call has none.
    if (kwnames != nullptr) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            // max is no valid index and so marks a name that matches no parameter.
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
            // Covers a parameter given by position and again by name, such as validate(texts,
            // views_yaml=texts).
            if (bound[index] != nullptr) {
                PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%U'", sig.name, key);
                return false;
            }
            // Keyword values follow the positional ones in args, in the order of kwnames: with two
            // positional values, the first keyword's value is args[2].
            bound[index] = args[n + static_cast<std::size_t>(k)];
        }
    }
    // Checked after both passes, because a required parameter may arrive by either route. Optional
    // slots stay null, which the functions treat like None.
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
    // Takes the pending exception out of the interpreter, because building the note and calling
    // add_note need a clear error indicator. With nothing pending there is nothing to annotate.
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
    // Hands the exception back together with its reference, so it is not released here.
    PyErr_SetRaisedException(exc);
}

// None is named by its value and everything else by its type, so None in place of a text reads:
// 'None' is not an instance of 'str'.
void not_an_instance(PyObject* obj, const char* expected) {
    if (obj == Py_None)
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
    else
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'", Py_TYPE(obj)->tp_name, expected);
}

// The caller must have checked that obj is a str. The UTF-8 buffer belongs to the Python object,
// so the bytes are copied, and the explicit size keeps embedded null characters. A str with a lone
// surrogate has no UTF-8 form and fails with the encoding error set.
bool utf8_text(PyObject* obj, std::string& out) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) return false;
    out.assign(data, static_cast<std::size_t>(size));
    return true;
}

bool convert_text(PyObject* obj, std::string& out) {
    if (!PyUnicode_Check(obj)) {
        not_an_instance(obj, "str");
        return false;
    }
    return utf8_text(obj, out);
}

bool convert_text_list(const ModuleState& state, PyObject* obj, std::vector<std::string>& out) {
    // A str is itself a Sequence whose items are one-character strings, so without this test one
    // YAML text would be read as a list of single letters.
    if (PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError,
                     "a single '%s' cannot be taken as a list of texts: pass a list of str, one text per file",
                     Py_TYPE(obj)->tp_name);
        return false;
    }
    // An instance check on an abstract class can run Python code and fail, hence the negative
    // result beside yes and no. Sets and generators stop here; a non-empty bytes object passes as
    // a Sequence and fails below, since its items are ints.
    int is_sequence = PyObject_IsInstance(obj, state.sequence_type);
    if (is_sequence < 0) return false;
    if (is_sequence == 0) {
        not_an_instance(obj, "Sequence");
        return false;
    }
    PyObject* iterator = PyObject_GetIter(obj);
    if (iterator == nullptr) return false;
    bool ok = true;
    // PyIter_Next returns a new reference, or null both at the end and on an error; the two are
    // told apart after the loop.
    while (PyObject* item = PyIter_Next(iterator)) {
        std::string text;
        if (!PyUnicode_Check(item)) {
            not_an_instance(item, "str");
            ok = false;
        } else if (!utf8_text(item, text)) {
            ok = false;
        }
        // text already holds its own copy, so the item can be released before either exit.
        Py_DECREF(item);
        if (!ok) break;
        out.push_back(std::move(text));
    }
    Py_DECREF(iterator);
    // An iterator that raised midway leaves the output partly filled, and that must not pass as a
    // shorter list.
    return ok && !PyErr_Occurred();
}

bool convert_optional_list(const ModuleState& state, PyObject* obj, std::optional<std::vector<std::string>>& out) {
    // An argument not passed and None both leave the optional unset. An empty list still gives an
    // engaged optional with no texts, so what an empty list means is left to the called function.
    if (obj == nullptr || obj == Py_None) return true;
    out.emplace();
    return convert_text_list(state, obj, *out);
}

// ---------------------------------------------------------------------------
// Results.

PyObject* to_python(const Value& value) {
    // Each overload returns a new reference, or null with a Python exception set; the container
    // cases pass a null from a nested value up after releasing what they have built. Nesting in
    // the value becomes C++ recursion.
    struct Visitor {
        PyObject* operator()(std::monostate) const { Py_RETURN_NONE; }
        PyObject* operator()(bool b) const { return PyBool_FromLong(b ? 1 : 0); }
        PyObject* operator()(std::int64_t i) const { return PyLong_FromLongLong(i); }
        PyObject* operator()(std::uint64_t u) const {
            // Past the signed 64-bit maximum of 9223372036854775807 the number becomes a float,
            // which rounds: 18446744073709551615 arrives as 1.8446744073709552e19.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return PyFloat_FromDouble(static_cast<double>(u));
            return PyLong_FromUnsignedLongLong(u);
        }
        PyObject* operator()(double d) const { return PyFloat_FromDouble(d); }
        PyObject* operator()(const std::string& s) const {
            // Decodes as UTF-8, so bytes that are not valid UTF-8 give null and a decoding error
            // instead of a str.
            return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
        }
        PyObject* operator()(const tessera::Array& items) const {
            PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
            if (list == nullptr) return nullptr;
            for (std::size_t i = 0; i < items.size(); ++i) {
                PyObject* item = to_python(items[i]);
                if (item == nullptr) {
                    // Slots not yet filled are null, which list deallocation accepts.
                    Py_DECREF(list);
                    return nullptr;
                }
                // Steals the reference to item, so there is no release here, unlike in the dict
                // case below.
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
                // PyDict_SetItem takes its own references, so key and value are released on
                // success and failure alike. The key is null when its text could not be made into
                // a str.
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

// Returns null so that a function can raise and return in one statement. Building the str by size
// keeps the whole message; if that fails, its own error is left pending in place of the
// ValueError.
PyObject* raise_value_error(const std::string& message) {
    PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (text == nullptr) return nullptr;
    PyErr_SetObject(PyExc_ValueError, text);
    Py_DECREF(text);
    return nullptr;
}

// Raises the PanicException made in module_exec. As it derives from BaseException, an "except
// Exception" clause in the calling code does not catch it, unlike the ValueError for bad input.
PyObject* raise_internal_failure(const ModuleState& state, const char* message) {
    PyErr_SetString(state.internal_error, message);
    return nullptr;
}

// Runs engine work, turning a broken invariant into the internal-failure exception.
template <class Fn>
PyObject* guarded(const ModuleState& state, Fn fn) {
    // A C++ exception must not unwind through the interpreter's C frames, so whatever fn throws is
    // turned into a Python error here. bad_alloc derives from std::exception and has to be caught
    // first to become a MemoryError.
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

// ---------------------------------------------------------------------------
// The three functions.

const Signature kCompile{"compile()",
                         {"views_yaml", "query_json", "dialect", "topics_yaml", "motifs_yaml", "queries_yaml"},
                         3};
// topics_yaml is slot 1 here but slot 3 in kCompile; changing an order means changing the bound
// indexes in the matching function too.
const Signature kValidate{"validate()", {"views_yaml", "topics_yaml"}, 1};
const Signature kCatalogList{"catalog_list()", {"views_yaml", "topics_yaml", "motifs_yaml", "queries_yaml"}, 1};

// Binds the arguments, converts them, runs the engine and converts the result back. The texts are
// copied into C++ strings before the engine starts, so it is handed no Python objects. A refused
// request comes back as an error value and raises ValueError, whereas a thrown C++ exception goes
// through guarded.
PyObject* py_compile(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::vector<PyObject*> bound;
    if (!bind_arguments(kCompile, args, nargsf, kwnames, bound)) return nullptr;
    const ModuleState& state = *state_of(module);
    return guarded(state, [&]() -> PyObject* {
        tessera::CompileInputs inputs;
        // The comma expression adds the parameter's name to the error the converter left pending,
        // then yields the null that tells Python the call failed. Arguments are converted in
        // order, so the first bad one is reported.
        if (!convert_text_list(state, bound[0], inputs.views)) return add_note("views_yaml"), nullptr;
        if (!convert_text(bound[1], inputs.query)) return add_note("query_json"), nullptr;
        if (!convert_text(bound[2], inputs.dialect)) return add_note("dialect"), nullptr;
        if (!convert_optional_list(state, bound[3], inputs.topics)) return add_note("topics_yaml"), nullptr;
        if (!convert_optional_list(state, bound[4], inputs.motifs)) return add_note("motifs_yaml"), nullptr;
        if (!convert_optional_list(state, bound[5], inputs.queries)) return add_note("queries_yaml"), nullptr;
        auto result = tessera::compile_pipeline(inputs);
        if (!result) return raise_value_error(result.error());
        return to_python(result->to_value());
    });
}

// The result carries no data, so success is the constant True, and a failure is an exception
// rather than False.
PyObject* py_validate(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::vector<PyObject*> bound;
    if (!bind_arguments(kValidate, args, nargsf, kwnames, bound)) return nullptr;
    const ModuleState& state = *state_of(module);
    return guarded(state, [&]() -> PyObject* {
        std::vector<std::string> views;
        std::optional<std::vector<std::string>> topics;
        if (!convert_text_list(state, bound[0], views)) return add_note("views_yaml"), nullptr;
        if (!convert_optional_list(state, bound[1], topics)) return add_note("topics_yaml"), nullptr;
        auto result = tessera::validate_entry(views, topics);
        if (!result) return raise_value_error(result.error());
        Py_RETURN_TRUE;
    });
}

// Hands the optionals on as they are; catalog_list itself treats a missing list and an empty one
// alike.
PyObject* py_catalog_list(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::vector<PyObject*> bound;
    if (!bind_arguments(kCatalogList, args, nargsf, kwnames, bound)) return nullptr;
    const ModuleState& state = *state_of(module);
    return guarded(state, [&]() -> PyObject* {
        std::vector<std::string> views;
        std::optional<std::vector<std::string>> topics, motifs, queries;
        if (!convert_text_list(state, bound[0], views)) return add_note("views_yaml"), nullptr;
        if (!convert_optional_list(state, bound[1], topics)) return add_note("topics_yaml"), nullptr;
        if (!convert_optional_list(state, bound[2], motifs)) return add_note("motifs_yaml"), nullptr;
        if (!convert_optional_list(state, bound[3], queries)) return add_note("queries_yaml"), nullptr;
        auto result = tessera::catalog_list(views, topics, motifs, queries);
        if (!result) return raise_value_error(result.error());
        return to_python(*result);
    });
}

// ---------------------------------------------------------------------------
// The functions for tools built on the module. They are attributes of the module but not in
// `__all__`, which keeps the three names of the first release.

const Signature kCheckModel{"check_model()",
                            {"views_yaml", "topics_yaml", "motifs_yaml", "queries_yaml", "dialect"},
                            1};
const Signature kSavedQuery{"saved_query()", {"queries_yaml", "name"}, 2};
// With no parameters at all, binding still has work to do: dialects(1) fails with "dialects()
// takes 0 positional arguments but 1 was given".
const Signature kDialects{"dialects()", {}, 0};
const Signature kExplain{"explain()",
                         {"views_yaml", "query_json", "dialect", "topics_yaml", "motifs_yaml", "queries_yaml"},
                         3};

// Takes the arguments of compile and runs the same pipeline, with an Explanation for it to fill.
// The compiled result serves only to tell success from failure; a query that does not compile
// raises and yields no explanation.
PyObject* py_explain(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::vector<PyObject*> bound;
    if (!bind_arguments(kExplain, args, nargsf, kwnames, bound)) return nullptr;
    const ModuleState& state = *state_of(module);
    return guarded(state, [&]() -> PyObject* {
        tessera::CompileInputs inputs;
        if (!convert_text_list(state, bound[0], inputs.views)) return add_note("views_yaml"), nullptr;
        if (!convert_text(bound[1], inputs.query)) return add_note("query_json"), nullptr;
        if (!convert_text(bound[2], inputs.dialect)) return add_note("dialect"), nullptr;
        if (!convert_optional_list(state, bound[3], inputs.topics)) return add_note("topics_yaml"), nullptr;
        if (!convert_optional_list(state, bound[4], inputs.motifs)) return add_note("motifs_yaml"), nullptr;
        if (!convert_optional_list(state, bound[5], inputs.queries)) return add_note("queries_yaml"), nullptr;
        tessera::Explanation explanation;
        auto result = tessera::compile_pipeline(inputs, &explanation);
        if (!result) return raise_value_error(result.error());
        return to_python(explanation.to_value());
    });
}

// dialect comes last here and is optional, unlike in compile, so it is read from slot 4 after the
// lists.
PyObject* py_check_model(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::vector<PyObject*> bound;
    if (!bind_arguments(kCheckModel, args, nargsf, kwnames, bound)) return nullptr;
    const ModuleState& state = *state_of(module);
    return guarded(state, [&]() -> PyObject* {
        tessera::CompileInputs inputs;
        if (!convert_text_list(state, bound[0], inputs.views)) return add_note("views_yaml"), nullptr;
        if (!convert_optional_list(state, bound[1], inputs.topics)) return add_note("topics_yaml"), nullptr;
        if (!convert_optional_list(state, bound[2], inputs.motifs)) return add_note("motifs_yaml"), nullptr;
        if (!convert_optional_list(state, bound[3], inputs.queries)) return add_note("queries_yaml"), nullptr;
        // The default has to be set before the optional conversion, which overwrites it. The null
        // and None tests come before convert_text, which needs an object and would refuse None as
        // not being a str.
        inputs.dialect = "duckdb";
        if (bound[4] != nullptr && bound[4] != Py_None && !convert_text(bound[4], inputs.dialect))
            return add_note("dialect"), nullptr;
        auto result = tessera::check_model(inputs);
        if (!result) return raise_value_error(result.error());
        Py_RETURN_TRUE;
    });
}

PyObject* py_saved_query(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::vector<PyObject*> bound;
    if (!bind_arguments(kSavedQuery, args, nargsf, kwnames, bound)) return nullptr;
    const ModuleState& state = *state_of(module);
    return guarded(state, [&]() -> PyObject* {
        std::vector<std::string> queries;
        std::string name;
        if (!convert_text_list(state, bound[0], queries)) return add_note("queries_yaml"), nullptr;
        if (!convert_text(bound[1], name)) return add_note("name"), nullptr;
        auto result = tessera::saved_query_entry(queries, name);
        if (!result) return raise_value_error(result.error());
        return to_python(*result);
    });
}

PyObject* py_dialects(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::vector<PyObject*> bound;
    // Bound although nothing is read from it, so that stray arguments raise a TypeError instead of
    // being ignored.
    if (!bind_arguments(kDialects, args, nargsf, kwnames, bound)) return nullptr;
    return guarded(*state_of(module), [] { return to_python(tessera::dialect_list()); });
}

// Python splits off the text up to the "--" line and the blank line after it as the signature that
// help and inspect show. It must begin with the function's name. Its parameters repeat by hand
// those of the Signature constant, so the two have to be changed together.
PyDoc_STRVAR(check_model_doc,
             "check_model(views_yaml, topics_yaml=None, motifs_yaml=None, queries_yaml=None, dialect=None)\n"
             "--\n"
             "\n"
             "Check a model as a compile would, before any question is asked.\n"
             "\n"
             "Reads and validates every text, then compiles every dimension, measure and\n"
             "segment alone and every step of every saved query, for `dialect` (DuckDB when\n"
             "not given).\n"
             "\n"
             "Returns:\n"
             "    True when everything compiles.\n"
             "\n"
             "Raises:\n"
             "    ValueError: the first reading or validation failure, or one line per member\n"
             "    or step that does not compile, each naming its file label, view and member.");

PyDoc_STRVAR(saved_query_doc,
             "saved_query(queries_yaml, name)\n"
             "--\n"
             "\n"
             "The saved query of that name with its steps, each step's query as a dict that\n"
             "`json.dumps` turns into the query JSON `compile` reads.\n"
             "\n"
             "Raises:\n"
             "    ValueError: If a text does not read or no saved query has that name.");

PyDoc_STRVAR(explain_doc,
             "explain(views_yaml, query_json, dialect, topics_yaml=None, motifs_yaml=None, queries_yaml=None)\n"
             "--\n"
             "\n"
             "How `compile` answers the query: a dict with ``route`` (plain, pre-aggregation,\n"
             "multi-fact or shift) and ``facts``, each with its ``view``, ``measures``, the\n"
             "``joins`` of its path and the ``bridges`` that path crosses.\n"
             "\n"
             "Raises:\n"
             "    ValueError: as `compile` does.");

PyDoc_STRVAR(dialects_doc,
             "dialects()\n"
             "--\n"
             "\n"
             "The dialects `compile` accepts: a list of dicts with ``warehouse`` and\n"
             "``names`` (the dialect's own name first, then its aliases).");

// The None defaults shown in the signature match the converters: passing None for an optional list
// is the same as leaving the argument out.
PyDoc_STRVAR(compile_doc,
             "compile(views_yaml, query_json, dialect, topics_yaml=None, motifs_yaml=None, queries_yaml=None)\n"
             "--\n"
             "\n"
             "Compile a semantic query to SQL.\n"
             "\n"
             "Args:\n"
             "    views_yaml: List of .view.yml file contents (YAML strings).\n"
             "    query_json: Query as JSON string (same format as ``tessera query -q``).\n"
             "    dialect: SQL dialect string (e.g., \"postgres\", \"bigquery\", \"duckdb\").\n"
             "    topics_yaml: Optional list of .topic.yml file contents.\n"
             "    motifs_yaml: Optional list of .motif.yml file contents.\n"
             "    queries_yaml: Optional list of .query.yml file contents (saved queries).\n"
             "\n"
             "Returns:\n"
             "    dict with ``sql``, ``params``, ``columns``, and ``default_limit_applied`` keys.\n"
             "\n"
             "Raises:\n"
             "    ValueError: If inputs are invalid or compilation fails.");

PyDoc_STRVAR(validate_doc,
             "validate(views_yaml, topics_yaml=None)\n"
             "--\n"
             "\n"
             "Validate view YAML without compiling a query.\n"
             "\n"
             "Args:\n"
             "    views_yaml: List of .view.yml file contents (YAML strings).\n"
             "    topics_yaml: Optional list of .topic.yml file contents.\n"
             "\n"
             "Returns:\n"
             "    True if all views parse and validate successfully.\n"
             "\n"
             "Raises:\n"
             "    ValueError: If validation fails.");

PyDoc_STRVAR(catalog_list_doc,
             "catalog_list(views_yaml, topics_yaml=None, motifs_yaml=None, queries_yaml=None)\n"
             "--\n"
             "\n"
             "List all semantic objects (views, dimensions, measures, motifs, etc.).\n"
             "\n"
             "Args:\n"
             "    views_yaml: List of .view.yml file contents (YAML strings).\n"
             "    topics_yaml: Optional list of .topic.yml file contents.\n"
             "    motifs_yaml: Optional list of .motif.yml file contents.\n"
             "    queries_yaml: Optional list of .query.yml file contents (saved queries).\n"
             "\n"
             "Returns:\n"
             "    list of dicts, each with ``kind``, ``name``, ``description``, ``view``,\n"
             "    ``member_type``, and ``meta`` keys.\n"
             "\n"
             "Raises:\n"
             "    ValueError: If inputs are invalid.");

// Not METH_STATIC: the functions receive their module, whose state they read.
constexpr int kFlags = METH_FASTCALL | METH_KEYWORDS;

// The function takes more arguments than PyCFunction declares. The step through void (*)() keeps
// compilers from warning about the cast, and kFlags makes Python call it with its real parameters.
// The definition has static storage because a function object keeps a pointer to its PyMethodDef.
PyMethodDef compile_def{"compile", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_compile)), kFlags,
                        compile_doc};
PyMethodDef validate_def{"validate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_validate)), kFlags,
                         validate_doc};
PyMethodDef catalog_list_def{"catalog_list",
                             reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_catalog_list)), kFlags,
                             catalog_list_doc};

PyMethodDef check_model_def{"check_model",
                            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_check_model)), kFlags,
                            check_model_doc};
PyMethodDef saved_query_def{"saved_query",
                            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_saved_query)), kFlags,
                            saved_query_doc};
PyMethodDef explain_def{"explain", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_explain)), kFlags,
                        explain_doc};
PyMethodDef dialects_def{"dialects", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_dialects)), kFlags,
                         dialects_doc};

// Adds the function as a module attribute, and appends its name to `__all__` when `listed`.
int add_function(PyObject* module, PyMethodDef* def, bool listed = true) {
    PyObject* module_name = PyModule_GetNameObject(module);
    if (module_name == nullptr) return -1;
    // The module is passed as self, which is how the functions reach their state; module_name
    // becomes the function's __module__.
    PyObject* function = PyCFunction_NewEx(def, module, module_name);
    Py_DECREF(module_name);
    if (function == nullptr) return -1;
    if (!listed) {
        // PyModule_AddObjectRef does not take over the caller's reference, so the function is
        // released whatever the result.
        int rc = PyModule_AddObjectRef(module, def->ml_name, function);
        Py_DECREF(function);
        return rc;
    }
    // The first listed function finds no __all__ and creates it; later ones append to the same
    // list.
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (all == nullptr) {
        // Only a missing attribute is expected here; another error is passed on instead of being
        // cleared.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            Py_DECREF(function);
            return -1;
        }
        PyErr_Clear();
        all = PyList_New(0);
        // The module gets a reference of its own, so the list stays usable below and the local
        // reference still has to be released.
        if (all == nullptr || PyModule_AddObjectRef(module, "__all__", all) < 0) {
            Py_XDECREF(all);
            Py_DECREF(function);
            return -1;
        }
    }
    PyObject* name = PyUnicode_FromString(def->ml_name);
    int rc = name == nullptr ? -1 : PyList_Append(all, name);
    Py_XDECREF(name);
    Py_DECREF(all);
    // The attribute is added only once the name is in __all__. A failure at either step returns a
    // negative value, which makes the import fail.
    if (rc == 0) rc = PyModule_AddObjectRef(module, def->ml_name, function);
    Py_DECREF(function);
    return rc;
}

// Fills the state before adding the functions, since they read it. A return of -1 leaves an
// exception set and aborts the import; references stored by then stay in the state for
// module_clear to drop.
int module_exec(PyObject* module) {
    // PyModule_GetState needs a real module, and an exec slot can be handed another kind of
    // object.
    if (!PyModule_Check(module)) {
        PyErr_SetString(PyExc_TypeError, "tessera: the exec slot expects a module object");
        return -1;
    }
    ModuleState* state = state_of(module);
    PyObject* abc = PyImport_ImportModule("collections.abc");
    if (abc == nullptr) return -1;
    // The abstract class lets convert_text_list accept tuples and registered sequence types as
    // well as lists.
    state->sequence_type = PyObject_GetAttrString(abc, "Sequence");
    Py_DECREF(abc);
    if (state->sequence_type == nullptr) return -1;
    // A new class is made for each module object, so an exception raised by one is not an instance
    // of another's PanicException.
    state->internal_error = PyErr_NewExceptionWithDoc(
        "tessera.PanicException", "An internal invariant of the tessera engine was broken.", PyExc_BaseException,
        nullptr);
    if (state->internal_error == nullptr) return -1;
    // The order of these first three calls is the order of the names in __all__.
    if (add_function(module, &compile_def) < 0) return -1;
    if (add_function(module, &validate_def) < 0) return -1;
    if (add_function(module, &catalog_list_def) < 0) return -1;
    // Unlisted, so "from tessera import *" leaves these out, while tessera.check_model and the
    // others work as attributes.
    if (add_function(module, &check_model_def, false) < 0) return -1;
    if (add_function(module, &saved_query_def, false) < 0) return -1;
    if (add_function(module, &dialects_def, false) < 0) return -1;
    if (add_function(module, &explain_def, false) < 0) return -1;
    return 0;
}

// Py_MOD_GIL_NOT_USED tells a free-threaded interpreter that it need not turn the GIL on for this
// module, so the functions can run in several threads at once. The state they share is written in
// module_exec and reset in module_clear, not by the functions. The zero entry ends the list.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

// Reports the objects the state owns to the cyclic garbage collector. A new object field in
// ModuleState needs a line here and one in module_clear. Fields still null after a failed
// module_exec are skipped by the macros.
int module_traverse(PyObject* module, visitproc visit, void* arg) {
    ModuleState* state = state_of(module);
    Py_VISIT(state->sequence_type);
    Py_VISIT(state->internal_error);
    return 0;
}

// Py_CLEAR sets the field to null before it drops the reference, so running this twice, from the
// collector and then from module_free, releases each object once.
int module_clear(PyObject* module) {
    ModuleState* state = state_of(module);
    Py_CLEAR(state->sequence_type);
    Py_CLEAR(state->internal_error);
    return 0;
}

void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

// The size field makes Python allocate one ModuleState per module object, so interpreters in one
// process do not share these Python objects. The null before the slots is the method table, left
// out because module_exec adds the functions itself.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tessera", "The tessera Python module.", sizeof(ModuleState), nullptr, module_slots,
    module_traverse,       module_clear, module_free,
};

}  // namespace

// Returns the definition instead of a finished module: Python creates the module from it and then
// runs the exec slot. The import system finds this function by its name, PyInit_ followed by the
// module's name.
PyMODINIT_FUNC PyInit_tessera(void) { return PyModuleDef_Init(&module_def); }
