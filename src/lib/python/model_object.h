// `tessera.Model`: a model read, validated and joined once, then shared by any number of
// compiles (and threads).
#pragma once

#include "lib/python/binding.h"

namespace tessera::py {

// The type object, bound to the module (its methods read the module's state).
PyObject* create_model_type(PyObject* module);

}  // namespace tessera::py
