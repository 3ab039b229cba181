/*
 * Loads lists of YAML texts into records, one record per text and in the same order, and reports
 * unknown keys through the caller's sink. Topics, motifs and saved queries share one template,
 * while views have a loop of their own because each must also be resolved against the globals.
 * Once every view is loaded, the role step runs over the whole list and the members are indexed
 * last.
 */
#include "model/readers/loader.h"

#include <fmt/format.h>

#include <utility>

#include "model/readers/globals.h"
#include "model/readers/inheritance.h"
#include "model/readers/motif_reader.h"
#include "model/readers/role_views.h"
#include "model/readers/saved_query_reader.h"
#include "model/readers/topic_reader.h"
#include "model/readers/view_reader.h"

namespace tessera {

namespace {

// Reads every text in order, all into one document's memory; the first reading error ends the
// load as "Failed to parse {kind} YAML from <{kind}_{i}>: {error}".
void warn_unknown_keys(const WarningSink& warn, std::string_view label, const std::vector<UnknownKey>& keys) {
    for (const UnknownKey& key : keys) warn(unknown_key_warning(label, key));
}

template <class Record>
using ReadRecord = TextResult<Record> (*)(std::string_view, Document&, std::vector<UnknownKey>*);

// A label counts from zero, so a failure in the third topic reads "Failed to parse topic YAML from
// <topic_2>: ...".
template <class Record>
TextResult<std::vector<Record>> load_all(const std::vector<std::string>& texts, std::string_view kind,
                                         ReadRecord<Record> read, const WarningSink& warn) {
    std::vector<Record> records;
    records.reserve(texts.size());
    Document document;
    // Reused for each text without being cleared, so a reader must replace its contents on
    // success; appending would repeat the warnings of earlier texts.
    std::vector<UnknownKey> unknown_keys;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto record = read(texts[i], document, &unknown_keys);
        if (!record)
            return text_error(fmt::format("Failed to parse {0} YAML from <{0}_{1}>: {2}", kind, i, record.error()));
        warn_unknown_keys(warn, fmt::format("<{}_{}>", kind, i), unknown_keys);
        // The record outlives this call and the document does not, so a reader must return nothing
        // that points into the document.
        document.release_if_large();
        records.push_back(std::move(*record));
    }
    return records;
}

}  // namespace

TextResult<std::vector<View>> load_views(const std::vector<std::string>& texts, const Globals* globals,
                                         const WarningSink& warn) {
    std::vector<View> views;
    views.reserve(texts.size());
    Document document;
    std::vector<UnknownKey> unknown_keys;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto raw = read_view_noting_unknown_keys(texts[i], document, &unknown_keys);
        if (!raw) return text_error(fmt::format("Failed to parse view YAML from <view_{}>: {}", i, raw.error()));
        // Warnings go out before resolution, so a view that then fails to resolve has already
        // reported its unknown keys.
        warn_unknown_keys(warn, fmt::format("<view_{}>", i), unknown_keys);
        document.release_if_large();
        // Resolution errors stand as they are, without the reading wrapper.
        TRY(View view, resolve_view(std::move(*raw), globals));
        views.push_back(std::move(view));
    }
    // Needs the complete list, with views[i] still matching texts[i]; that is why it waits for the
    // loop to end.
    RETURN_IF_ERROR(resolve_role_views(views, texts));
    for (View& view : views) view.index_members();
    return views;
}

TextResult<std::vector<Topic>> load_topics(const std::vector<std::string>& texts, const WarningSink& warn) {
    return load_all<Topic>(texts, "topic", read_topic_noting_unknown_keys, warn);
}

TextResult<std::vector<Motif>> load_motifs(const std::vector<std::string>& texts, const WarningSink& warn) {
    return load_all<Motif>(texts, "motif", read_motif_noting_unknown_keys, warn);
}

TextResult<std::vector<SavedQuery>> load_saved_queries(const std::vector<std::string>& texts,
                                                       const WarningSink& warn) {
    // The kind is the short `query`, so labels read <query_0>.
    return load_all<SavedQuery>(texts, "query", read_saved_query_noting_unknown_keys, warn);
}

}  // namespace tessera
