#include "lib/python/model_object.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compile/pipeline.h"
#include "lib/catalog.h"
#include "lib/model_tools.h"

namespace tessera::py {

namespace {

// What a model holds once built: never changed afterwards, so any number of threads may read it.
struct PreparedModel {
    SemanticLayer layer;
    Value catalog;
};

struct ModelObject {
    PyObject_HEAD
    // Shared so that a compile that runs without the interpreter lock keeps the model alive
    // even when the last Python reference to it goes away meanwhile.
    std::shared_ptr<const PreparedModel>* prepared;
};

const ModuleState& module_state_of(PyObject* self) {
    return *static_cast<ModuleState*>(PyType_GetModuleState(Py_TYPE(self)));
}

std::shared_ptr<const PreparedModel> prepared_of(PyObject* self) {
    return *reinterpret_cast<ModelObject*>(self)->prepared;
}

PyObject* model_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"views_yaml", "topics_yaml", "motifs_yaml", "queries_yaml", nullptr};
    PyObject* views = nullptr;
    PyObject* topics = nullptr;
    PyObject* motifs = nullptr;
    PyObject* queries = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOO:Model", const_cast<char**>(keywords), &views, &topics,
                                     &motifs, &queries))
        return nullptr;
    const ModuleState& state = *static_cast<ModuleState*>(PyType_GetModuleState(type));
    return guarded(state, [&]() -> PyObject* {
        CompileInputs inputs;
        if (!convert_text_list(state, views, inputs.views)) return add_note("views_yaml"), nullptr;
        if (!convert_optional_list(state, topics, inputs.topics)) return add_note("topics_yaml"), nullptr;
        if (!convert_optional_list(state, motifs, inputs.motifs)) return add_note("motifs_yaml"), nullptr;
        if (!convert_optional_list(state, queries, inputs.queries)) return add_note("queries_yaml"), nullptr;
        auto layer = build_layer_from_texts(inputs);
        if (!layer) return raise_value_error(layer.error());
        Value catalog = catalog_value(layer->views, layer->topics, layer->motifs, layer->saved_queries);
        auto prepared = std::make_shared<const PreparedModel>(PreparedModel{std::move(*layer), std::move(catalog)});

        PyObject* self = type->tp_alloc(type, 0);
        if (self == nullptr) return nullptr;
        reinterpret_cast<ModelObject*>(self)->prepared = new std::shared_ptr<const PreparedModel>(std::move(prepared));
        return self;
    });
}

void model_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    delete reinterpret_cast<ModelObject*>(self)->prepared;
    type->tp_free(self);
    Py_DECREF(type);
}

// Runs `work` on the prepared model without the interpreter lock; a C++ exception thrown there is
// raised as the module's exceptions once the lock is held again.
template <class Work>
PyObject* without_the_lock(PyObject* self, Work work) {
    const ModuleState& state = module_state_of(self);
    std::shared_ptr<const PreparedModel> prepared = prepared_of(self);
    std::optional<decltype(work(*prepared))> result;
    std::exception_ptr failure;
    Py_BEGIN_ALLOW_THREADS
    try {
        result.emplace(work(*prepared));
    } catch (...) {
        failure = std::current_exception();
    }
    Py_END_ALLOW_THREADS
    return guarded(state, [&]() -> PyObject* {
        if (failure) std::rethrow_exception(failure);
        if (!*result) return raise_value_error(result->error());
        return to_python(**result);
    });
}

const Signature kCompile{"compile()", {"query_json", "dialect"}, 2};
const Signature kSavedQuery{"saved_query()", {"name"}, 1};

bool query_and_dialect(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                       std::string& query, std::string& dialect) {
    std::vector<PyObject*> bound;
    if (!bind_arguments(sig, args, nargsf, kwnames, bound)) return false;
    if (!convert_text(bound[0], query)) return add_note("query_json"), false;
    if (!convert_text(bound[1], dialect)) return add_note("dialect"), false;
    return true;
}

PyObject* model_compile(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::string query, dialect_name;
    if (!query_and_dialect(kCompile, args, nargsf, kwnames, query, dialect_name)) return nullptr;
    // The result's value tree is built without the lock too: only the Python objects need it.
    return without_the_lock(self, [&](const PreparedModel& model) -> TextResult<Value> {
        TRY(Dialect dialect, resolve_dialect(dialect_name));
        TRY(CompileResult compiled, compile_query_text(model.layer, dialect, query));
        return compiled.to_value();
    });
}

const Signature kExplain{"explain()", {"query_json", "dialect"}, 2};

PyObject* model_explain(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::string query, dialect_name;
    if (!query_and_dialect(kExplain, args, nargsf, kwnames, query, dialect_name)) return nullptr;
    return without_the_lock(self, [&](const PreparedModel& model) -> TextResult<Value> {
        TRY(Dialect dialect, resolve_dialect(dialect_name));
        Explanation explanation;
        TRY(CompileResult compiled, compile_query_text(model.layer, dialect, query, &explanation));
        return explanation.to_value();
    });
}

PyObject* model_catalog(PyObject* self, PyObject*) {
    return guarded(module_state_of(self), [&] { return to_python(prepared_of(self)->catalog); });
}

PyObject* model_saved_query(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    std::vector<PyObject*> bound;
    if (!bind_arguments(kSavedQuery, args, nargsf, kwnames, bound)) return nullptr;
    std::string name;
    if (!convert_text(bound[0], name)) return add_note("name"), nullptr;
    return guarded(module_state_of(self), [&]() -> PyObject* {
        auto entry = saved_query_steps(prepared_of(self)->layer.saved_queries, name);
        if (!entry) return raise_value_error(entry.error());
        return to_python(*entry);
    });
}

PyObject* model_repr(PyObject* self) {
    const SemanticLayer& layer = prepared_of(self)->layer;
    auto count = [](std::size_t n, const char* one, const char* many) {
        return fmt::format("{} {}", n, n == 1 ? one : many);
    };
    std::string text = fmt::format("<tessera.Model: {}, {}, {}, {}>", count(layer.views.size(), "view", "views"),
                                   count(layer.topics.size(), "topic", "topics"),
                                   count(layer.motifs.size(), "motif", "motifs"),
                                   count(layer.saved_queries.size(), "saved query", "saved queries"));
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

constexpr int kFlags = METH_FASTCALL | METH_KEYWORDS;

PyDoc_STRVAR(compile_doc,
             "compile($self, query_json, dialect)\n--\n\n"
             "Compile a semantic query to SQL against this model: the result `tessera.compile`\n"
             "gives for the same texts. The interpreter lock is released while the SQL is written,\n"
             "so threads that share one model compile in parallel.");
PyDoc_STRVAR(explain_doc,
             "explain($self, query_json, dialect)\n--\n\n"
             "How `compile` answers the query: the route and each fact's joins, as `tessera.explain`.");
PyDoc_STRVAR(catalog_doc,
             "catalog($self)\n--\n\n"
             "Every semantic object of the model, as `tessera.catalog_list` lists them.");
PyDoc_STRVAR(saved_query_doc,
             "saved_query($self, name)\n--\n\n"
             "The saved query of that name with its steps, as `tessera.saved_query`.");

PyMethodDef model_methods[] = {
    {"compile", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(model_compile)), kFlags, compile_doc},
    {"explain", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(model_explain)), kFlags, explain_doc},
    {"catalog", model_catalog, METH_NOARGS, catalog_doc},
    {"saved_query", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(model_saved_query)), kFlags,
     saved_query_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyDoc_STRVAR(model_doc,
             "Model(views_yaml, topics_yaml=None, motifs_yaml=None, queries_yaml=None)\n--\n\n"
             "A model read, validated and joined once, for many questions.\n"
             "\n"
             "Construction raises what `compile` raises for the same texts and writes the same\n"
             "warnings; afterwards the model never changes, so threads may share it.");

PyType_Slot model_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(model_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(model_dealloc)},
    {Py_tp_methods, model_methods},
    {Py_tp_repr, reinterpret_cast<void*>(model_repr)},
    {Py_tp_doc, const_cast<char*>(model_doc)},
    {0, nullptr},
};

PyType_Spec model_spec = {
    "tessera.Model",
    sizeof(ModelObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    model_slots,
};

}  // namespace

PyObject* create_model_type(PyObject* module) { return PyType_FromModuleAndSpec(module, &model_spec, nullptr); }

}  // namespace tessera::py
