/*
 * Turns a YAML value into an optional RefreshKey. The lambda first collects the texts of a mapping
 * and then judges its keys, while read_optional around it answers a null node with an empty
 * optional.
 */
#include "model/readers/refresh_key_reader.h"

#include <string>
#include <string_view>
#include <utility>

namespace tessera {

TextResult<std::optional<RefreshKey>> read_refresh_key(RecordReader& r, const Node& node) {
    return read_optional(node, [&](const Node& map) -> TextResult<RefreshKey> {
        if (!map.is_mapping()) return r.invalid_type(map, "a map");
        std::optional<std::string> sql;
        std::optional<std::string> every;
        std::string_view unknown;
        bool has_unknown = false;
        // Every value is read first (a repeated key keeps the later value); the keys are
        // checked afterwards.
        for (auto [key, value] : map.entries()) {
            if (key.is_sequence() || key.is_mapping()) return r.invalid_type(key, "a string");
            auto guard = r.enter(std::string_view(key.text));
            // The value is read before its key is looked at, so a list under an unknown key fails
            // as an invalid text, not as an unknown key.
            TRY(std::string text, read_text(r, value));
            if (key.text == "sql") {
                sql = std::move(text);
            } else if (key.text == "every") {
                every = std::move(text);
            } else if (!has_unknown) {
                unknown = key.text;
                has_unknown = true;
            }
        }
        // An unknown key is reported ahead of a missing or doubled one: `every` beside `cron`
        // fails naming `cron`, although `every` alone would do.
        if (has_unknown)
            return r.fail(fmt::format("refresh_key has unknown key `{}`; only `sql` or `every` are allowed", unknown),
                          map.mark);
        // Presence decides, not content: an empty string under `sql` still counts as given.
        if (sql && every) return r.fail("refresh_key must have exactly one of `sql` or `every`, not both", map.mark);
        if (sql) return RefreshKey{RefreshKey::Kind::Sql, std::move(*sql)};
        if (every) return RefreshKey{RefreshKey::Kind::Every, std::move(*every)};
        return r.fail("refresh_key must have exactly one of `sql` or `every` keys", map.mark);
    });
}

}  // namespace tessera
