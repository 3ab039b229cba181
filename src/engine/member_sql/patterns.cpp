#include "engine/member_sql/patterns.h"

namespace tessera {

const Regex& table_placeholder_pattern() {
    static const Regex re(R"(\{\{\s*TABLE\s*\}\})");
    return re;
}

const Regex& local_member_pattern() {
    static const Regex re(R"(\{\{\s*(\w+)\s*\}\})");
    return re;
}

const Regex& qualified_member_pattern() {
    static const Regex re(R"(\{\{\s*(\w+)\.(\w+)\s*\}\})");
    return re;
}

const Regex& variable_pattern() {
    static const Regex re(R"(\{\{\s*variables\.[^}]+\}\})");
    return re;
}

}  // namespace tessera
