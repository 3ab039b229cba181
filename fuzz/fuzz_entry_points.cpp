// Whole calls, as the module makes them: compile, validate and catalog_list on a set of texts.
//
// The input is split into sections so that mutations keep a model's shape: a line that starts
// with "=== " names the kind of the text that follows, up to the next such line:
//
//   === dialect postgres     (the dialect of compile; postgres without it)
//   === view                 (one view text; likewise topic, motif and saved_query)
//   === query                (the query JSON; compile runs only when there is one)
//
// Text before the first header and sections of unknown kinds are ignored.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compile/pipeline.h"
#include "lib/catalog.h"

namespace {

struct Sections {
    tessera::CompileInputs inputs;
    bool has_query = false;
};

void append(std::optional<std::vector<std::string>>& list, std::string text) {
    if (!list) list.emplace();
    list->push_back(std::move(text));
}

Sections split(std::string_view input) {
    Sections out;
    out.inputs.dialect = "postgres";
    std::string_view kind;
    std::string text;
    auto close = [&] {
        if (kind == "view") out.inputs.views.push_back(text);
        else if (kind == "topic") append(out.inputs.topics, text);
        else if (kind == "motif") append(out.inputs.motifs, text);
        else if (kind == "saved_query") append(out.inputs.queries, text);
        else if (kind == "query") out.inputs.query = text, out.has_query = true;
        text.clear();
    };
    while (!input.empty()) {
        std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end == std::string_view::npos ? input.size() : end + 1);
        input.remove_prefix(line.size());
        if (line.starts_with("=== ")) {
            close();
            std::string_view header = line.substr(4);
            if (header.ends_with('\n')) header.remove_suffix(1);
            if (header.starts_with("dialect ")) {
                out.inputs.dialect = std::string(header.substr(8));
                kind = {};
            } else {
                kind = header;
            }
        } else if (!kind.empty()) {
            text += line;
        }
    }
    close();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sections s = split(std::string_view(reinterpret_cast<const char*>(data), size));
    const tessera::CompileInputs& in = s.inputs;
    if (s.has_query) (void)tessera::compile_pipeline(in);
    (void)tessera::validate_entry(in.views, in.topics);
    (void)tessera::catalog_list(in.views, in.topics, in.motifs, in.queries);
    return 0;
}
