#include "model/records/patterns.h"

namespace tessera {

const Regex& table_placeholder_pattern() {
    static const Regex re(R"(\{\{\s*TABLE\s*\}\})");
    return re;
}

const NamePlaceholders& local_member_pattern() {
    static const NamePlaceholders re(NamePlaceholders::Form::Name);
    return re;
}

const NamePlaceholders& qualified_member_pattern() {
    static const NamePlaceholders re(NamePlaceholders::Form::Qualified);
    return re;
}

const Regex& variable_pattern() {
    static const Regex re(R"(\{\{\s*variables\.[^}]+\}\})");
    return re;
}

}  // namespace tessera
