// The Python module `tessera`: its functions, its `Model` type and its state.
#include <string>
#include <vector>

#include "compile/model_check.h"
#include "compile/pipeline.h"
#include "lib/catalog.h"
#include "lib/model_tools.h"
#include "lib/python/binding.h"
#include "lib/python/model_object.h"

namespace {

using namespace tessera::py;

// ---------------------------------------------------------------------------
// The three functions.

const Signature kCompile{"compile()",
                         {"views_yaml", "query_json", "dialect", "topics_yaml", "motifs_yaml", "queries_yaml"},
                         3};
const Signature kValidate{"validate()", {"views_yaml", "topics_yaml"}, 1};
const Signature kCatalogList{"catalog_list()", {"views_yaml", "topics_yaml", "motifs_yaml", "queries_yaml"}, 1};

// The arguments of `compile` (and of `explain`, which takes the same), in their order.
bool convert_compile_inputs(const ModuleState& state, const std::vector<PyObject*>& bound,
                            tessera::CompileInputs& inputs) {
    if (!convert_text_list(state, bound[0], inputs.views)) return add_note("views_yaml"), false;
    if (!convert_text(bound[1], inputs.query)) return add_note("query_json"), false;
    if (!convert_text(bound[2], inputs.dialect)) return add_note("dialect"), false;
    if (!convert_optional_list(state, bound[3], inputs.topics)) return add_note("topics_yaml"), false;
    if (!convert_optional_list(state, bound[4], inputs.motifs)) return add_note("motifs_yaml"), false;
    if (!convert_optional_list(state, bound[5], inputs.queries)) return add_note("queries_yaml"), false;
    return true;
}

PyObject* py_compile(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::vector<PyObject*> bound;
    if (!bind_arguments(kCompile, args, nargsf, kwnames, bound)) return nullptr;
    const ModuleState& state = *state_of(module);
    return guarded(state, [&]() -> PyObject* {
        tessera::CompileInputs inputs;
        if (!convert_compile_inputs(state, bound, inputs)) return nullptr;
        auto result = tessera::compile_pipeline(inputs);
        if (!result) return raise_value_error(result.error());
        return to_python(result->to_value());
    });
}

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
const Signature kDialects{"dialects()", {}, 0};
const Signature kExplain{"explain()",
                         {"views_yaml", "query_json", "dialect", "topics_yaml", "motifs_yaml", "queries_yaml"},
                         3};

PyObject* py_explain(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::vector<PyObject*> bound;
    if (!bind_arguments(kExplain, args, nargsf, kwnames, bound)) return nullptr;
    const ModuleState& state = *state_of(module);
    return guarded(state, [&]() -> PyObject* {
        tessera::CompileInputs inputs;
        if (!convert_compile_inputs(state, bound, inputs)) return nullptr;
        tessera::Explanation explanation;
        auto result = tessera::compile_pipeline(inputs, &explanation);
        if (!result) return raise_value_error(result.error());
        return to_python(explanation.to_value());
    });
}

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
        auto result = tessera::saved_query_steps(queries, name);
        if (!result) return raise_value_error(result.error());
        return to_python(*result);
    });
}

PyObject* py_dialects(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::vector<PyObject*> bound;
    if (!bind_arguments(kDialects, args, nargsf, kwnames, bound)) return nullptr;
    return guarded(*state_of(module), [] { return to_python(tessera::dialect_list()); });
}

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
    PyObject* function = PyCFunction_NewEx(def, module, module_name);
    Py_DECREF(module_name);
    if (function == nullptr) return -1;
    if (!listed) {
        int rc = PyModule_AddObjectRef(module, def->ml_name, function);
        Py_DECREF(function);
        return rc;
    }
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (all == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            Py_DECREF(function);
            return -1;
        }
        PyErr_Clear();
        all = PyList_New(0);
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
    if (rc == 0) rc = PyModule_AddObjectRef(module, def->ml_name, function);
    Py_DECREF(function);
    return rc;
}

int module_exec(PyObject* module) {
    if (!PyModule_Check(module)) {
        PyErr_SetString(PyExc_TypeError, "tessera: the exec slot expects a module object");
        return -1;
    }
    ModuleState* state = state_of(module);
    PyObject* abc = PyImport_ImportModule("collections.abc");
    if (abc == nullptr) return -1;
    state->sequence_type = PyObject_GetAttrString(abc, "Sequence");
    Py_DECREF(abc);
    if (state->sequence_type == nullptr) return -1;
    state->internal_error = PyErr_NewExceptionWithDoc(
        "tessera.PanicException", "An internal invariant of the tessera engine was broken.", PyExc_BaseException,
        nullptr);
    if (state->internal_error == nullptr) return -1;
    // Outside `__all__`, like `Model` and the tool functions, but importable so callers can catch it.
    if (PyModule_AddObjectRef(module, "PanicException", state->internal_error) < 0) return -1;
    if (add_function(module, &compile_def) < 0) return -1;
    if (add_function(module, &validate_def) < 0) return -1;
    if (add_function(module, &catalog_list_def) < 0) return -1;
    if (add_function(module, &check_model_def, false) < 0) return -1;
    if (add_function(module, &saved_query_def, false) < 0) return -1;
    if (add_function(module, &dialects_def, false) < 0) return -1;
    if (add_function(module, &explain_def, false) < 0) return -1;
    // `Model` is an attribute of the module, outside `__all__`, like the tool functions.
    state->model_type = create_model_type(module);
    if (state->model_type == nullptr) return -1;
    if (PyModule_AddObjectRef(module, "Model", state->model_type) < 0) return -1;
    return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

int module_traverse(PyObject* module, visitproc visit, void* arg) {
    ModuleState* state = state_of(module);
    Py_VISIT(state->sequence_type);
    Py_VISIT(state->internal_error);
    Py_VISIT(state->model_type);
    return 0;
}

int module_clear(PyObject* module) {
    ModuleState* state = state_of(module);
    Py_CLEAR(state->sequence_type);
    Py_CLEAR(state->internal_error);
    Py_CLEAR(state->model_type);
    return 0;
}

void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tessera", "The tessera Python module.", sizeof(ModuleState), nullptr, module_slots,
    module_traverse,       module_clear, module_free,
};

}  // namespace

PyMODINIT_FUNC PyInit_tessera(void) { return PyModuleDef_Init(&module_def); }

