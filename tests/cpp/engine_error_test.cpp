#include <gtest/gtest.h>

#include "base/engine_error.h"

namespace tessera {
namespace {

TEST(EngineErrorTest, DisplayPrefixesEachKind) {
    struct Case {
        ErrorKind kind;
        const char* expected;
    };
    const Case cases[] = {
        {ErrorKind::SchemaError, "Schema error: Measure x not found"},
        {ErrorKind::QueryError, "Query error: Measure x not found"},
        {ErrorKind::JoinError, "Join error: Measure x not found"},
        {ErrorKind::SqlGenerationError, "SQL generation error: Measure x not found"},
    };
    for (const Case& c : cases) EXPECT_EQ((EngineError{c.kind, "Measure x not found"}.display()), c.expected);
}

}  // namespace
}  // namespace tessera
