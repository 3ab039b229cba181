/*
 * Runs each text through a libyaml parser of its own and counts the events, stream start and
 * stream end included; the first failure ends the whole call with -1.
 */
#include "bare_parse.h"

#include <yaml.h>

namespace tessera_bench {

long bare_parse(const std::vector<std::string>& texts) {
    long events = 0;
    for (const std::string& text : texts) {
        yaml_parser_t parser;
        if (!yaml_parser_initialize(&parser)) return -1;
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        bool done = false;
        while (!done) {
            yaml_event_t event;
            if (!yaml_parser_parse(&parser, &event)) {
                // A failed parse leaves no event to free, but the parser still has to be released.
                yaml_parser_delete(&parser);
                return -1;
            }
            done = event.type == YAML_STREAM_END_EVENT;
            ++events;
            yaml_event_delete(&event);
        }
        yaml_parser_delete(&parser);
    }
    return events;
}

}  // namespace tessera_bench
