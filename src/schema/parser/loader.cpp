#include "schema/parser/loader.h"

#include <fmt/format.h>

#include <utility>

#include "schema/parser/globals.h"
#include "schema/parser/inheritance.h"
#include "schema/parser/motif_reader.h"
#include "schema/parser/role_views.h"
#include "schema/parser/saved_query_reader.h"
#include "schema/parser/topic_reader.h"
#include "schema/parser/view_reader.h"

namespace tessera {

namespace {

// Reads every text in order, all into one document's memory; the first reading error ends the
// load as "Failed to parse {kind} YAML from <{kind}_{i}>: {error}".
template <class Record, class Read>
TextResult<std::vector<Record>> load_all(const std::vector<std::string>& texts, std::string_view kind, Read read) {
    std::vector<Record> records;
    records.reserve(texts.size());
    Document document;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto record = read(texts[i], document);
        if (!record)
            return text_error(fmt::format("Failed to parse {0} YAML from <{0}_{1}>: {2}", kind, i, record.error()));
        document.release_if_large();
        records.push_back(std::move(*record));
    }
    return records;
}

}  // namespace

TextResult<std::vector<View>> load_views(const std::vector<std::string>& texts, const Globals* globals) {
    std::vector<View> views;
    views.reserve(texts.size());
    Document document;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto raw = read_view(texts[i], document);
        if (!raw) return text_error(fmt::format("Failed to parse view YAML from <view_{}>: {}", i, raw.error()));
        document.release_if_large();
        // Resolution errors stand as they are, without the reading wrapper.
        TRY(View view, resolve_view(std::move(*raw), globals));
        views.push_back(std::move(view));
    }
    RETURN_IF_ERROR(resolve_role_views(views, texts));
    return views;
}

TextResult<std::vector<Topic>> load_topics(const std::vector<std::string>& texts) {
    return load_all<Topic>(texts, "topic", read_topic);
}

TextResult<std::vector<Motif>> load_motifs(const std::vector<std::string>& texts) {
    return load_all<Motif>(texts, "motif", read_motif);
}

TextResult<std::vector<SavedQuery>> load_saved_queries(const std::vector<std::string>& texts) {
    return load_all<SavedQuery>(texts, "query", read_saved_query);
}

}  // namespace tessera
