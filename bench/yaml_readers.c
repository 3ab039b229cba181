/*
 * Compares libyaml and libfyaml at producing the event stream for our YAML texts.
 *
 * Standalone: not part of the CMake build or the Makefile (the project does not
 * depend on libfyaml). Build by hand:
 *
 *   sudo apt-get install -y libyaml-dev libfyaml-dev
 *   cc -O2 -g -std=c11 -Wall -o /tmp/yaml_readers bench/yaml_readers.c \
 *      $(pkg-config --cflags --libs yaml-0.1 libfyaml)
 *
 * Modes:
 *   yaml_readers [--seconds S] [--min-rounds N] FILE...
 *       Times three loops over all the texts, one full pass each per round, rotating
 *       their order from round to round, and reports the median microseconds per pass:
 *         libyaml         a new yaml_parser_t per text (what our reader does)
 *         libfyaml        a new fy_parser per text
 *         libfyaml-reuse  one fy_parser for all texts, fy_parser_reset between them
 *   yaml_readers --only libyaml|libfyaml|libfyaml-reuse --rounds N FILE...
 *       Runs one loop N times, for instruction counts:
 *         valgrind --tool=callgrind --toggle-collect=pass \
 *             /tmp/yaml_readers --only libyaml --rounds 5 FILE...
 *   yaml_readers --probe
 *       Prints, for small texts, the events (marks, styles, tags, anchors, aliases),
 *       nesting depth and error texts each library gives.
 *
 * Each loop hands every event's data to the same consumer: the start and end marks,
 * and for a scalar its decoded value, style, tag and anchor (what our reader needs).
 * The value, tag and anchor bytes are hashed, standing in for the copy our reader makes.
 * Before timing, the loops' content digests are compared, so that a fast but wrong loop
 * cannot win (the marks are compared too, but only reported: the libraries place some
 * of them differently).
 */
#define _POSIX_C_SOURCE 200809L

#include <libfyaml.h>
#include <yaml.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* ------------------------------------------------------------------------ */
/* What every loop computes from the events.                                 */

enum kind { K_STREAM_START, K_STREAM_END, K_DOC_START, K_DOC_END, K_MAP_START, K_MAP_END,
            /* kind_name further down is indexed by these values, so the two lists must keep the
               same order. */
            K_SEQ_START, K_SEQ_END, K_SCALAR, K_ALIAS };

/* Scalar styles numbered as our reader numbers them. */
enum style { S_NONE, S_PLAIN, S_SINGLE, S_DOUBLE, S_LITERAL, S_FOLDED };

/* Running totals for one loop. A pass adds all its texts to the same tally, so the two hashes
   depend on the order of the texts as well as on their events. It must be zeroed before its first
   use. */
typedef struct {
    uint64_t events;
    uint64_t scalars;
    uint64_t content; /* kinds, scalar values, styles, tags, anchors */
    uint64_t marks;   /* start and end marks */
    /* Counts texts, not events: a text adds at most one, however far its parse got. */
    int errors;
} tally;

/* One xor and one multiply per byte, as in FNV-1a, so the order of the bytes matters. With len 0
   the pointer is not read, which is why a null tag or anchor can be passed. */
static inline uint64_t mix(uint64_t h, const void* data, size_t len) {
    const unsigned char* p = (const unsigned char*)data;
    for (size_t i = 0; i < len; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

/* Folds the whole integer in with one step, so it is not the same as running mix over the bytes of
   v. The unsigned product simply wraps. */
static inline uint64_t mix_int(uint64_t h, uint64_t v) {
    return (h ^ v) * 1099511628211ull;
}

/* Both libraries' loops call this first for each event, before they add what belongs to the
   event's kind. Positions go into a hash of their own, so a mark placed differently leaves content
   untouched. */
static inline void count_event(tally* t, enum kind k, size_t line, size_t col, size_t end_line, size_t end_col) {
    t->events++;
    t->content = mix_int(t->content, (uint64_t)k);
    t->marks = mix_int(mix_int(t->marks, line), col);
    t->marks = mix_int(mix_int(t->marks, end_line), end_col);
}

/* Each string is followed by its length so that the boundaries count: tag "ab" with anchor "c" and
   tag "a" with anchor "bc" hold the same bytes but hash differently. An absent tag and an empty
   one look the same here, as both add only the length 0. */
static inline void count_scalar(tally* t, const char* value, size_t len, enum style s, const char* tag,
                                size_t tag_len, const char* anchor, size_t anchor_len) {
    t->scalars++;
    t->content = mix_int(mix(t->content, value, len), len);
    t->content = mix_int(t->content, (uint64_t)s);
    t->content = mix_int(mix(t->content, tag, tag_len), tag_len);
    t->content = mix_int(mix(t->content, anchor, anchor_len), anchor_len);
}

/* ------------------------------------------------------------------------ */
/* libyaml                                                                    */

static enum style libyaml_style(yaml_scalar_style_t s) {
    switch (s) {
        case YAML_SINGLE_QUOTED_SCALAR_STYLE: return S_SINGLE;
        case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return S_DOUBLE;
        case YAML_LITERAL_SCALAR_STYLE: return S_LITERAL;
        case YAML_FOLDED_SCALAR_STYLE: return S_FOLDED;
        /* YAML_PLAIN_SCALAR_STYLE arrives here, and so would YAML_ANY_SCALAR_STYLE. */
        default: return S_PLAIN;
    }
}

/* libyaml leaves tag and anchor null when the text has none, and strlen cannot take null. The 0
   returned keeps mix from reading the pointer. */
static size_t c_len(const yaml_char_t* s) {
    return s ? strlen((const char*)s) : 0;
}

static enum kind libyaml_kind(yaml_event_type_t type) {
    switch (type) {
        case YAML_STREAM_START_EVENT: return K_STREAM_START;
        case YAML_STREAM_END_EVENT: return K_STREAM_END;
        case YAML_DOCUMENT_START_EVENT: return K_DOC_START;
        case YAML_DOCUMENT_END_EVENT: return K_DOC_END;
        case YAML_MAPPING_START_EVENT: return K_MAP_START;
        case YAML_MAPPING_END_EVENT: return K_MAP_END;
        case YAML_SEQUENCE_START_EVENT: return K_SEQ_START;
        case YAML_SEQUENCE_END_EVENT: return K_SEQ_END;
        case YAML_SCALAR_EVENT: return K_SCALAR;
        case YAML_ALIAS_EVENT: return K_ALIAS;
        /* YAML_NO_EVENT has no counterpart in enum kind and lands here. The loops end on libyaml's
           own event type and not on this kind, so the mapping cannot stop them early. */
        default: return K_STREAM_END;
    }
}

/* One text, bare libyaml event loop. Returns 0 on success. */
__attribute__((noinline)) int libyaml_text(const char* text, size_t len, tally* t) {
    yaml_parser_t parser;
    yaml_event_t event;
    /* Stays -1 until the stream end event is seen, so leaving the loop on a parse error reports
       failure without further code. */
    int status = -1;
    if (!yaml_parser_initialize(&parser)) return -1;
    yaml_parser_set_input_string(&parser, (const unsigned char*)text, len);
    for (;;) {
        if (!yaml_parser_parse(&parser, &event)) break;
        enum kind k = libyaml_kind(event.type);
        count_event(t, k, event.start_mark.line, event.start_mark.column, event.end_mark.line,
                    event.end_mark.column);
        if (event.type == YAML_SCALAR_EVENT) {
            const char* anchor = (const char*)event.data.scalar.anchor;
            const char* tag = (const char*)event.data.scalar.tag;
            count_scalar(t, (const char*)event.data.scalar.value, event.data.scalar.length,
                         libyaml_style(event.data.scalar.style), tag, c_len(event.data.scalar.tag), anchor,
                         c_len(event.data.scalar.anchor));
        } else if (event.type == YAML_ALIAS_EVENT) {
            /* Only the bytes are mixed in here, without a length, and the same goes for the tags
               of collections below. libfyaml_events does likewise for the same events; a change on
               one side alone makes the content digests differ. */
            const char* anchor = (const char*)event.data.alias.anchor;
            t->content = mix(t->content, anchor, c_len(event.data.alias.anchor));
        } else if (event.type == YAML_MAPPING_START_EVENT || event.type == YAML_SEQUENCE_START_EVENT) {
            const yaml_char_t* tag = event.type == YAML_MAPPING_START_EVENT ? event.data.mapping_start.tag
                                                                            : event.data.sequence_start.tag;
            t->content = mix(t->content, tag, c_len(tag));
        }
        /* The type has to be read before yaml_event_delete, which clears the event. */
        int end = event.type == YAML_STREAM_END_EVENT;
        yaml_event_delete(&event);
        if (end) {
            status = 0;
            break;
        }
    }
    yaml_parser_delete(&parser);
    /* The events counted before an error stay in the tally; only this counter tells that the text
       was not finished. */
    if (status) t->errors++;
    return status;
}

/* ------------------------------------------------------------------------ */
/* libfyaml                                                                   */

static enum style libfyaml_style(enum fy_scalar_style s) {
    switch (s) {
        case FYSS_SINGLE_QUOTED: return S_SINGLE;
        case FYSS_DOUBLE_QUOTED: return S_DOUBLE;
        case FYSS_LITERAL: return S_LITERAL;
        case FYSS_FOLDED: return S_FOLDED;
        /* FYSS_PLAIN arrives here, as the plain style does in libyaml_style, so both libraries
           yield the same number for it. */
        default: return S_PLAIN;
    }
}

static enum kind libfyaml_kind(enum fy_event_type type) {
    switch (type) {
        case FYET_STREAM_START: return K_STREAM_START;
        case FYET_STREAM_END: return K_STREAM_END;
        case FYET_DOCUMENT_START: return K_DOC_START;
        case FYET_DOCUMENT_END: return K_DOC_END;
        case FYET_MAPPING_START: return K_MAP_START;
        case FYET_MAPPING_END: return K_MAP_END;
        case FYET_SEQUENCE_START: return K_SEQ_START;
        case FYET_SEQUENCE_END: return K_SEQ_END;
        case FYET_SCALAR: return K_SCALAR;
        case FYET_ALIAS: return K_ALIAS;
        /* FYET_NONE lands here; as with libyaml, the loops test the library's own type to find the
           end. */
        default: return K_STREAM_END;
    }
}

/* Shared by the two timed libfyaml loops. Quiet keeps diagnostics from being written during a
   pass, and the 1.1 default matches libyaml, which follows YAML 1.1, for texts without a version
   directive. */
static const struct fy_parse_cfg fy_cfg = {
    .flags = FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_1,
};

static const char* token_text(struct fy_token* token, size_t* len) {
    *len = 0;
    /* A missing token gives null and length 0, just what the libyaml loop feeds the hash for an
       absent tag or anchor. A returned text belongs to its token, so it must be used before the
       event is freed. */
    if (!token) return NULL;
    const char* text = fy_token_get_text(token, len);
    return text;
}

/* The events of one text from a parser that has its input set. Returns 0 on success. */
static int libfyaml_events(struct fy_parser* fyp, tally* t) {
    struct fy_event* fye;
    while ((fye = fy_parser_parse(fyp)) != NULL) {
        enum kind k = libfyaml_kind(fye->type);
        const struct fy_mark* start = fy_event_start_mark(fye);
        const struct fy_mark* end = fy_event_end_mark(fye);
        count_event(t, k, start ? (size_t)start->line : 0, start ? (size_t)start->column : 0,
                    end ? (size_t)end->line : 0, end ? (size_t)end->column : 0);
        if (fye->type == FYET_SCALAR) {
            size_t len, tag_len, anchor_len;
            const char* value = token_text(fye->scalar.value, &len);
            const char* tag = token_text(fye->scalar.tag, &tag_len);
            const char* anchor = token_text(fye->scalar.anchor, &anchor_len);
            /* libfyaml keeps the style on the value token, not on the event, hence the extra call. */
            count_scalar(t, value, len, libfyaml_style(fy_token_scalar_style(fye->scalar.value)), tag, tag_len,
                         anchor, anchor_len);
        } else if (fye->type == FYET_ALIAS) {
            size_t len;
            const char* anchor = token_text(fye->alias.anchor, &len);
            t->content = mix(t->content, anchor, len);
        } else if (fye->type == FYET_MAPPING_START || fye->type == FYET_SEQUENCE_START) {
            /* The tag comes through one getter for both kinds of collection, where libyaml needs a
               separate union member for each. */
            size_t len;
            const char* tag = token_text(fy_event_get_tag_token(fye), &len);
            t->content = mix(t->content, tag, len);
        }
        /* Must be read before the event goes back to the parser on the next line. */
        int stream_end = fye->type == FYET_STREAM_END;
        fy_parser_event_free(fyp, fye);
        /* Reaching the stream end is not enough for success: the parser's stream error flag has to
           be clear as well. */
        if (stream_end) return fy_parser_get_stream_error(fyp) ? -1 : 0;
    }
    /* The parser returned null before any stream end event, so the text counts as failed. */
    return -1;
}

/* One text, a new libfyaml parser (as libyaml above gets a new parser per text). */
__attribute__((noinline)) int libfyaml_text(const char* text, size_t len, tally* t) {
    /* Creating and destroying the parser inside this function makes both part of the measured
       time, as they are in libyaml_text. */
    struct fy_parser* fyp = fy_parser_create(&fy_cfg);
    if (!fyp) return -1;
    int status = -1;
    /* fy_parser_set_string returns 0 on success. When it fails no event is read and status keeps
       its -1. */
    if (fy_parser_set_string(fyp, text, len) == 0) status = libfyaml_events(fyp, t);
    fy_parser_destroy(fyp);
    if (status) t->errors++;
    return status;
}

/* One text through a parser kept across texts and reset in between. */
__attribute__((noinline)) int libfyaml_reuse_text(struct fy_parser* fyp, const char* text, size_t len, tally* t) {
    int status = -1;
    /* The reset comes before the input rather than after it, so whatever the previous text left
       behind, even a failed one, is gone when this one starts. */
    fy_parser_reset(fyp);
    if (fy_parser_set_string(fyp, text, len) == 0) status = libfyaml_events(fyp, t);
    if (status) t->errors++;
    return status;
}

/* ------------------------------------------------------------------------ */
/* Passes over all texts                                                      */

typedef struct {
    /* text[i] holds exactly len[i] bytes and has no closing NUL, so the pointer must travel with
       its length. */
    char** text;
    size_t* len;
    size_t count;
    /* Sum of len, for the throughput column. */
    size_t bytes;
} corpus;

/* LOOP_COUNT sizes the per-loop arrays. LOOP_LIBYAML has to stay first, since run_benchmark takes
   entry 0 as the reference that the others are compared with. */
enum loop { LOOP_LIBYAML, LOOP_LIBFYAML, LOOP_LIBFYAML_REUSE, LOOP_COUNT };
/* In the order of enum loop. These are also the words that --only accepts, so renaming one changes
   the command line. */
static const char* const loop_name[LOOP_COUNT] = {"libyaml", "libfyaml", "libfyaml-reuse"};

/* Used by LOOP_LIBFYAML_REUSE. main creates it before the first pass and destroys it after the
   last. */
static struct fy_parser* shared_fyp;

/* Must remain a real function under this name, because callgrind's toggle finds it by name. The
   status of each text is dropped here; failures reach the caller through t->errors. */
__attribute__((noinline)) void pass(enum loop which, const corpus* c, tally* t) {
    for (size_t i = 0; i < c->count; ++i) {
        switch (which) {
            case LOOP_LIBYAML: libyaml_text(c->text[i], c->len[i], t); break;
            case LOOP_LIBFYAML: libfyaml_text(c->text[i], c->len[i], t); break;
            case LOOP_LIBFYAML_REUSE: libfyaml_reuse_text(shared_fyp, c->text[i], c->len[i], t); break;
            default: break;
        }
    }
}

/* The monotonic clock does not jump when the system time is set. 2 s and 500000 ns give 2000500
   microseconds. */
static double now_us(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e6 + (double)ts.tv_nsec / 1e3;
}

static int cmp_double(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    /* Gives -1, 0 or 1. Returning the difference as an int would turn 0.4 into 0 and leave close
       samples unsorted. */
    return (x > y) - (x < y);
}

/* Returns a buffer that the caller frees, or null with errno set when the file cannot be opened.
   The buffer doubles when full, so a file of 10000 bytes goes through 4096, 8192 and 16384. No NUL
   is added after the data. */
static char* read_file(const char* path, size_t* len) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    size_t cap = 4096, n = 0;
    char* buf = malloc(cap);
    for (;;) {
        if (n == cap) buf = realloc(buf, cap *= 2);
        size_t got = fread(buf + n, 1, cap - n, f);
        if (got == 0) break;
        n += got;
    }
    fclose(f);
    *len = n;
    return buf;
}

static int run_benchmark(const corpus* c, double seconds, int min_rounds) {
    /* One untimed pass per loop fills these tallies. It proves that the loops agree before any
       time is taken, and it warms the caches for all of them. */
    tally check[LOOP_COUNT];
    memset(check, 0, sizeof check);
    for (int l = 0; l < LOOP_COUNT; ++l) pass((enum loop)l, c, &check[l]);
    printf("%zu texts, %zu bytes\n", c->count, c->bytes);
    for (int l = 0; l < LOOP_COUNT; ++l)
        printf("  %-15s events %llu scalars %llu errors %d content %016llx marks %016llx\n", loop_name[l],
               (unsigned long long)check[l].events, (unsigned long long)check[l].scalars, check[l].errors,
               (unsigned long long)check[l].content, (unsigned long long)check[l].marks);
    for (int l = 1; l < LOOP_COUNT; ++l) {
        /* The event count is compared beside the digest, and an error in a libfyaml loop is enough
           to refuse the timing even when both agree. */
        if (check[l].events != check[0].events || check[l].content != check[0].content || check[l].errors) {
            fprintf(stderr, "%s does not produce the same events as libyaml; not timing\n", loop_name[l]);
            return 1;
        }
        if (check[l].marks != check[0].marks) printf("  note: %s marks differ from libyaml's\n", loop_name[l]);
    }

    size_t cap = 1024, rounds = 0;
    double* samples[LOOP_COUNT];
    for (int l = 0; l < LOOP_COUNT; ++l) samples[l] = malloc(cap * sizeof(double));
    double started = now_us();
    /* Takes the results of the timed passes. Printing its content at the end gives the hashing a
       visible use, so the compiler cannot drop it. */
    tally sink;
    memset(&sink, 0, sizeof sink);
    /* Stops only when both limits are met: with --seconds 0 exactly min_rounds rounds run, and
       with a long budget the clock decides. */
    while (rounds < (size_t)min_rounds || now_us() - started < seconds * 1e6) {
        /* All the arrays share one capacity and one round index, so they have to grow together. */
        if (rounds == cap) {
            cap *= 2;
            for (int l = 0; l < LOOP_COUNT; ++l) samples[l] = realloc(samples[l], cap * sizeof(double));
        }
        /* Alternate the order from round to round so that neither loop always runs first. */
        for (int j = 0; j < LOOP_COUNT; ++j) {
            /* Round 0 runs loops 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1, so over
               three rounds each loop takes each place once. */
            int l = (int)((rounds + (size_t)j) % LOOP_COUNT);
            double t0 = now_us();
            pass((enum loop)l, c, &sink);
            /* Stored by loop number and not by place in the round, so samples[l] stays the series
               of one loop despite the rotation. */
            samples[l][rounds] = now_us() - t0;
        }
        ++rounds;
    }
    double median[LOOP_COUNT];
    for (int l = 0; l < LOOP_COUNT; ++l) {
        qsort(samples[l], rounds, sizeof(double), cmp_double);
        /* For an even count this is the upper of the two middle samples: 22 rounds give index 11,
           the twelfth value. */
        median[l] = samples[l][rounds / 2];
    }
    printf("rounds %zu (sink %llx)\n", rounds, (unsigned long long)sink.content);
    printf("  %-15s %14s %12s %12s %10s\n", "loop", "median us/pass", "p10 us", "p90 us", "MB/s");
    /* The samples are sorted by now, so the percentiles are plain lookups: 21 rounds take index 2
       for p10 and 18 for p90. Bytes per microsecond equal megabytes per second, so 500000 bytes in
       2500 us print as 200.0. */
    for (int l = 0; l < LOOP_COUNT; ++l)
        printf("  %-15s %14.1f %12.1f %12.1f %10.1f\n", loop_name[l], median[l], samples[l][rounds / 10],
               samples[l][rounds * 9 / 10], (double)c->bytes / median[l]);
    /* Quotients of medians, with libyaml below the line: a value above 1 means that libfyaml took
       longer. */
    printf("  ratio libfyaml / libyaml       %.2f\n", median[LOOP_LIBFYAML] / median[LOOP_LIBYAML]);
    printf("  ratio libfyaml-reuse / libyaml %.2f\n", median[LOOP_LIBFYAML_REUSE] / median[LOOP_LIBYAML]);
    for (int l = 0; l < LOOP_COUNT; ++l) free(samples[l]);
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Probes: how each library reports what our reader relies on.               */

static const char* const kind_name[] = {"+STR", "-STR", "+DOC", "-DOC", "+MAP", "-MAP",
                                        "+SEQ", "-SEQ", "=VAL", "=ALI"};
/* Indexed by enum style, so the order must follow it: S_PLAIN prints a colon and S_LITERAL a bar. */
static const char* const style_name[] = {"", ":", "'", "\"", "|", ">"};

static void print_text(const char* s, size_t len) {
    putchar('"');
    /* Goes by length and not up to a NUL, so a zero byte inside a value shows as \x00. Bytes from
       0x80 up are written unchanged, which keeps UTF-8 readable. */
    for (size_t i = 0; i < len; ++i) {
        /* With a signed char, a byte from 0x80 up would be negative and pass for a control
           character below. */
        unsigned char ch = (unsigned char)s[i];
        if (ch == '\n') fputs("\\n", stdout);
        else if (ch == '\t') fputs("\\t", stdout);
        else if (ch == '"' || ch == '\\') printf("\\%c", ch);
        else if (ch < 0x20 || ch == 0x7f) printf("\\x%02x", ch);
        else putchar(ch);
    }
    putchar('"');
}

static void print_probe_input(const char* s, size_t len) {
    /* The cut leaves 60 bytes, but only above 70, so a text just over 60 is still shown whole. */
    if (len > 70) {
        printf("(%zu bytes) ", len);
        print_text(s, 60);
        fputs("...", stdout);
    } else {
        print_text(s, len);
    }
}

/* Prints events, one a line, 1-based line:column like our reader's messages. */
static int verbose_events = 1;
/* Each probe zeroes both before its loop, and dump_event keeps them up to date. */
static size_t depth_now, depth_max;

static void dump_event(enum kind k, size_t line, size_t col, int has_mark, size_t end_line, size_t end_col,
                       int has_end) {
    /* The depth is kept ahead of the verbose test below, because quiet probes still report
       depth_max. For [[1], 2] it rises to 2 and falls back to 0. */
    if (k == K_MAP_START || k == K_SEQ_START) {
        if (++depth_now > depth_max) depth_max = depth_now;
    } else if (k == K_MAP_END || k == K_SEQ_END) {
        depth_now--;
    }
    if (!verbose_events) return;
    /* The line is left open: the caller adds style, text, anchor and tag, and then the newline. */
    printf("      %s ", kind_name[k]);
    if (has_mark) printf("%zu:%zu", line + 1, col + 1);
    else printf("-");
    if (has_end) printf("..%zu:%zu", end_line + 1, end_col + 1);
    else printf("..-");
}

static void probe_libyaml(const char* text, size_t len) {
    yaml_parser_t parser;
    yaml_event_t event;
    size_t events = 0;
    depth_now = depth_max = 0;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, (const unsigned char*)text, len);
    printf("    libyaml:\n");
    for (;;) {
        if (!yaml_parser_parse(&parser, &event)) {
            printf("      ERROR %s", parser.problem ? parser.problem : "(none)");
            /* A reader error concerns the raw bytes, before the scanner has a token to point at,
               so libyaml gives an offset into the input and not a line and column. */
            if (parser.error == YAML_READER_ERROR) printf(" at position %zu", parser.problem_offset);
            else printf(" at line %zu column %zu", parser.problem_mark.line + 1, parser.problem_mark.column + 1);
            /* The context names the construct being read and where it began; it is null for errors
               that have none. */
            if (parser.context)
                printf(", %s at line %zu column %zu", parser.context, parser.context_mark.line + 1,
                       parser.context_mark.column + 1);
            printf("   [after %zu events, depth %zu]\n", events, depth_max);
            break;
        }
        ++events;
        enum kind k = libyaml_kind(event.type);
        /* libyaml stores both marks in the event itself, so they are always present and the two
           flags are 1. */
        dump_event(k, event.start_mark.line, event.start_mark.column, 1, event.end_mark.line, event.end_mark.column, 1);
        if (verbose_events) {
            const yaml_char_t *tag = NULL, *anchor = NULL;
            if (event.type == YAML_SCALAR_EVENT) {
                tag = event.data.scalar.tag;
                anchor = event.data.scalar.anchor;
                printf(" %s", style_name[libyaml_style(event.data.scalar.style)]);
                /* Printed by length, since a double-quoted value can hold a NUL. Tags and anchors
                   further down are NUL-terminated strings and go through %s. */
                print_text((const char*)event.data.scalar.value, event.data.scalar.length);
            } else if (event.type == YAML_MAPPING_START_EVENT) {
                tag = event.data.mapping_start.tag;
                anchor = event.data.mapping_start.anchor;
                printf(" %s", event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE ? "{}" : "block");
            } else if (event.type == YAML_SEQUENCE_START_EVENT) {
                tag = event.data.sequence_start.tag;
                anchor = event.data.sequence_start.anchor;
                printf(" %s", event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE ? "[]" : "block");
            } else if (event.type == YAML_ALIAS_EVENT) {
                printf(" *%s", (const char*)event.data.alias.anchor);
            }
            if (anchor) printf(" &%s", (const char*)anchor);
            if (tag) printf(" <%s>", (const char*)tag);
            putchar('\n');
        }
        int end = event.type == YAML_STREAM_END_EVENT;
        yaml_event_delete(&event);
        if (end) {
            printf("      ok: %zu events, depth %zu\n", events, depth_max);
            break;
        }
    }
    yaml_parser_delete(&parser);
}

static void print_token(const char* prefix, struct fy_token* token) {
    size_t len;
    const char* text = token_text(token, &len);
    /* An absent token prints nothing, not even the prefix, so callers can pass a getter's result
       without testing it. */
    if (!token) return;
    printf(" %s", prefix);
    /* 6 is the length of the word (null), printed when a token exists but has no text. */
    print_text(text ? text : "(null)", text ? len : 6);
    const struct fy_mark* m = fy_token_start_mark(token);
    if (m) printf("@%d:%d", m->line + 1, m->column + 1);
}

/* libfyaml's formatted diagnostic output, captured instead of going to stderr. */
static char diag_text[8192];
/* Bytes used in diag_text, without the closing 0. probe_libfyaml sets it back to 0 for each text. */
static size_t diag_len;

static void diag_output(struct fy_diag* diag, void* user, const char* buf, size_t len) {
    (void)diag;
    (void)user;
    /* Output beyond the buffer is cut, keeping one byte for the closing 0: with 8000 bytes used,
       at most 8192 - 1 - 8000 = 191 more are taken. */
    if (len > sizeof diag_text - 1 - diag_len) len = sizeof diag_text - 1 - diag_len;
    memcpy(diag_text + diag_len, buf, len);
    diag_len += len;
    diag_text[diag_len] = 0;
}

/* Parses one text with the given extra flags and prints events and errors the way probe_libyaml
   does; label only marks the heading, to tell runs with different flags apart. */
static void probe_libfyaml(const char* text, size_t len, enum fy_parse_cfg_flags extra, const char* label) {
    struct fy_diag_cfg dcfg;
    fy_diag_cfg_default(&dcfg);
    /* Without a file and with output_fn set, the messages go to diag_output. */
    dcfg.fp = NULL;
    dcfg.output_fn = diag_output;
    dcfg.colorize = false;
    struct fy_diag* diag = fy_diag_create(&dcfg);
    /* Collecting keeps the errors as a list, which fy_diag_errors_iterate reads after the loop;
       the formatted text in diag_text is a second, separate record. */
    fy_diag_set_collect_errors(diag, true);
    diag_len = 0;
    diag_text[0] = 0;
    /* FYPCF_QUIET is left out, unlike in fy_cfg, because here the messages are part of what is
       shown. */
    struct fy_parse_cfg cfg = {.flags = FYPCF_DEFAULT_VERSION_1_1 | extra, .diag = diag};
    struct fy_parser* fyp = fy_parser_create(&cfg);
    struct fy_event* fye;
    size_t events = 0;
    int ok = 0;
    depth_now = depth_max = 0;
    fy_parser_set_string(fyp, text, len);
    printf("    libfyaml%s:\n", label);
    while ((fye = fy_parser_parse(fyp)) != NULL) {
        ++events;
        enum kind k = libfyaml_kind(fye->type);
        const struct fy_mark* s = fy_event_start_mark(fye);
        const struct fy_mark* e = fy_event_end_mark(fye);
        dump_event(k, s ? (size_t)s->line : 0, s ? (size_t)s->column : 0, s != NULL, e ? (size_t)e->line : 0,
                   e ? (size_t)e->column : 0, e != NULL);
        if (verbose_events) {
            if (fye->type == FYET_SCALAR) {
                size_t vlen;
                const char* value = token_text(fye->scalar.value, &vlen);
                printf(" %s", style_name[libfyaml_style(fy_token_scalar_style(fye->scalar.value))]);
                print_text(value ? value : "(null)", value ? vlen : 6);
            } else if (fye->type == FYET_MAPPING_START || fye->type == FYET_SEQUENCE_START) {
                enum fy_node_style ns = fy_event_get_node_style(fye);
                printf(" %s", ns == FYNS_FLOW ? (fye->type == FYET_MAPPING_START ? "{}" : "[]") : "block");
            } else if (fye->type == FYET_ALIAS) {
                print_token("*", fye->alias.anchor);
            }
            print_token("&", fy_event_get_anchor_token(fye));
            print_token("<tag>", fy_event_get_tag_token(fye));
            putchar('\n');
        }
        int end = fye->type == FYET_STREAM_END;
        fy_parser_event_free(fyp, fye);
        if (end) {
            /* Stays 0 when the loop ends on null without a stream end, so that case is reported as
               an error too. */
            ok = !fy_parser_get_stream_error(fyp);
            break;
        }
    }
    if (ok) {
        printf("      ok: %zu events, depth %zu\n", events, depth_max);
    } else {
        /* A null iterator starts the walk at the first collected error. */
        void* iter = NULL;
        struct fy_diag_error* err;
        int any = 0;
        while ((err = fy_diag_errors_iterate(diag, &iter)) != NULL) {
            /* libfyaml reports 1-based positions here. */
            printf("      ERROR %s at line %d column %d   [after %zu events, depth %zu]\n", err->msg, err->line,
                   err->column, events, depth_max);
            any = 1;
        }
        if (!any) printf("      ERROR (no diagnostic collected)   [after %zu events, depth %zu]\n", events, depth_max);
    }
    if (diag_len) {
        printf("      diagnostic output:\n");
        /* strtok cuts diag_text up in place and skips empty lines. The buffer is not read again
           before the next probe resets it. */
        for (char* line = strtok(diag_text, "\n"); line; line = strtok(NULL, "\n")) printf("        | %s\n", line);
    }
    /* The parser was configured with diag, so it is destroyed before our reference to diag is
       given up. */
    fy_parser_destroy(fyp);
    fy_diag_unref(diag);
}

/* Repeats open and then close depth times: "[" and "]" with depth 3 give "[[[]]]" and a newline, 7
   bytes. The caller frees the result. */
static char* nested(const char* open, const char* close, int depth, size_t* len) {
    size_t o = strlen(open), c = strlen(close);
    /* The 2 extra bytes hold the newline and the closing 0. */
    char* s = malloc((o + c) * (size_t)depth + 2);
    size_t n = 0;
    for (int i = 0; i < depth; ++i, n += o) memcpy(s + n, open, o);
    for (int i = 0; i < depth; ++i, n += c) memcpy(s + n, close, c);
    s[n++] = '\n';
    s[n] = 0;
    *len = n;
    return s;
}

/* The indentation makes the text grow with the square of the depth: depth 2 takes 10 bytes, depth
   2000 takes 4004002. The caller frees the result. */
static char* nested_block(int depth, size_t* len) {
    /* a:\n  a:\n    a: ... v */
    size_t cap = (size_t)depth * ((size_t)depth * 2 + 4) + 16, n = 0;
    char* s = malloc(cap);
    for (int i = 0; i < depth; ++i) {
        /* Line i is indented by 2 * i spaces, which makes its key a child of the key on the line
           above. */
        memset(s + n, ' ', (size_t)i * 2);
        n += (size_t)i * 2;
        /* Only the innermost key gets a value. The counts 3 and 5 leave out the literals' NUL, so
           the next line follows directly. */
        memcpy(s + n, i + 1 < depth ? "a:\n" : "a: v\n", i + 1 < depth ? 3 : 5);
        n += i + 1 < depth ? 3 : 5;
    }
    s[n] = 0;
    *len = n;
    return s;
}

static void probe_one(const char* title, const char* text, size_t len, int verbose) {
    printf("\n== %s\n   input ", title);
    print_probe_input(text, len);
    putchar('\n');
    /* The two probes read this global. It goes back to 1 at the end, so a quiet case does not
       silence later ones. */
    verbose_events = verbose;
    probe_libyaml(text, len);
    probe_libfyaml(text, len, 0, "");
    verbose_events = 1;
}

static void run_probes(void) {
    static const struct {
        const char* title;
        const char* text;
        size_t len; /* 0: up to the first NUL */
    } cases[] = {
        {"scalar styles", "plain: a b\nsingle: 'it''s'\ndouble: \"x\\ty\\u00e9\"\nliteral: |\n  l1\n  l2\nfolded: >\n  f1\n  f2\n"},
        {"empty values", "a:\nb: [x, ]\nc: {k: }\n? d\n"},
        {"tags", "a: !!str 1\nb: !custom x\nc: ! 12\nd: !!map {k: v}\ne: !<tag:example.com,2000:x> y\n"},
        {"anchors and aliases", "base: &b {type: string, expr: x}\ncopy: *b\nlist: [&s one, *s, *s]\n"},
        {"unknown anchor", "a: *missing\n"},
        {"alias inside its own anchor (sequence)", "&a [*a]\n"},
        {"alias inside its own anchor (mapping)", "a: &m {b: *m}\n"},
        {"marks of nodes with properties", "- &x !!str v\n- !!map\n  k: v\n- &y [1]\n"},
        {"marks of block collections", "top:\n  - a\n  - b\nnext: 1\n"},
        {"CRLF line ends", "a: 1\r\nb: [2, 3]\r\n"},
        {"byte order mark", "\xef\xbb\xbf" "a: 1\n"},
        {"NUL escape in a double-quoted scalar", "a: \"x\\0y\"\n"},
        {"duplicate keys", "a: 1\na: 2\n"},
        {"two documents", "a: 1\n---\nb: 2\n"},
        {"empty text", ""},
        {"only a comment", "# only a comment\n"},
        {"version directive 1.1", "%YAML 1.1\n---\na: 1\n"},
        {"version directive 1.2", "%YAML 1.2\n---\na: 1\n"},
        {"pinned error: unclosed flow sequence", "a: [1, 2\n"},
        {"pinned error: mapping value in a scalar", "a: b\n  c: d\n"},
        {"pinned error: tab as indentation", "a:\n\t- b\n"},
        {"pinned error: unterminated quoted scalar", "a: \"unterminated\n"},
        {"pinned error: missing ':'", "a: 1\nb\n"},
        {"pinned error: control character", "a: \x01\n"},
        {"pinned error: document end then unclosed flow", "a: 1\n...\n---\n[\n"},
        {"invalid UTF-8", "a: \xff\n"},
        {"invalid UTF-8, then more keys", "a: \xff\nb: 2\n"},
        {"invalid UTF-8 inside a plain scalar", "a: x\xff\n"},
        {"control character in a double-quoted scalar", "a: \"x\x01y\"\n"},
        {"NUL byte in the text", "a: 1\n\0b: 2\n", 11},
    };
    /* strlen would stop at the NUL inside the last case and see 5 bytes, so that case states its
       length: 5 + 1 + 5 = 11. */
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        probe_one(cases[i].title, cases[i].text, cases[i].len ? cases[i].len : strlen(cases[i].text), 1);

    /* A simple key longer than 1024 characters. */
    size_t n = 1100;
    char* long_key = malloc(n + 8);
    memset(long_key, 'k', n);
    /* Copies the closing NUL as well, but the length passed on is n + 4, which leaves it out. */
    memcpy(long_key + n, ": v\n", 5);
    probe_one("simple key of 1100 characters", long_key, n + 4, 0);
    free(long_key);

    /* The values lie on both sides of 64 and 128 to show where a limit on depth sets in, and then
       go far beyond. */
    static const int depths[] = {63, 64, 65, 128, 129, 300, 2000};
    for (size_t i = 0; i < sizeof depths / sizeof depths[0]; ++i) {
        char title[64];
        size_t len;
        char* s = nested("[", "]", depths[i], &len);
        snprintf(title, sizeof title, "flow sequences nested %d deep", depths[i]);
        probe_one(title, s, len, 0);
        free(s);
        s = nested_block(depths[i], &len);
        snprintf(title, sizeof title, "block mappings nested %d deep", depths[i]);
        probe_one(title, s, len, 0);
        /* s holds the block mappings by now, so the run without the depth limit covers that shape
           and not the flow sequences. It bypasses probe_one, so verbose_events has to be switched
           here by hand. */
        if (depths[i] > 64) {
            verbose_events = 0;
            probe_libfyaml(s, len, FYPCF_DISABLE_DEPTH_LIMIT, " with FYPCF_DISABLE_DEPTH_LIMIT");
            verbose_events = 1;
        }
        free(s);
    }
}

/* ------------------------------------------------------------------------ */

static void usage(void) {
    fprintf(stderr,
            "usage: yaml_readers [--seconds S] [--min-rounds N] FILE...\n"
            "       yaml_readers --only libyaml|libfyaml|libfyaml-reuse --rounds N FILE...\n"
            "       yaml_readers --probe\n");
}

int main(int argc, char** argv) {
    double seconds = 5.0;
    int min_rounds = 21, rounds = 1, only = -1, argi = 1;
    /* Options end at the first argument that does not start with two dashes, so they have to come
       before the files. One that lacks its value fails the argi + 1 test and ends in the usage
       text. */
    for (; argi < argc && strncmp(argv[argi], "--", 2) == 0; ++argi) {
        /* Acts at once and needs no files; arguments after it are not looked at. */
        if (strcmp(argv[argi], "--probe") == 0) {
            run_probes();
            return 0;
        } else if (strcmp(argv[argi], "--seconds") == 0 && argi + 1 < argc) {
            seconds = atof(argv[++argi]);
        } else if (strcmp(argv[argi], "--min-rounds") == 0 && argi + 1 < argc) {
            min_rounds = atoi(argv[++argi]);
        } else if (strcmp(argv[argi], "--rounds") == 0 && argi + 1 < argc) {
            rounds = atoi(argv[++argi]);
        } else if (strcmp(argv[argi], "--only") == 0 && argi + 1 < argc) {
            ++argi;
            for (int l = 0; l < LOOP_COUNT; ++l)
                if (strcmp(argv[argi], loop_name[l]) == 0) only = l;
            /* only is still -1 when no loop name matched. */
            if (only < 0) {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    if (argi >= argc) {
        usage();
        return 2;
    }
    corpus c = {0};
    c.count = (size_t)(argc - argi);
    c.text = calloc(c.count, sizeof(char*));
    c.len = calloc(c.count, sizeof(size_t));
    for (size_t i = 0; i < c.count; ++i) {
        /* All texts are in memory before the first pass, so reading files is in no measured time. */
        c.text[i] = read_file(argv[argi + (int)i], &c.len[i]);
        if (!c.text[i]) {
            perror(argv[argi + (int)i]);
            return 1;
        }
        c.bytes += c.len[i];
    }
    /* Created outside pass, so the cost of making this parser is left out of the reuse loop's
       time. */
    shared_fyp = fy_parser_create(&fy_cfg);
    int status = 0;
    if (only >= 0) {
        tally t;
        memset(&t, 0, sizeof t);
        /* One tally runs through all rounds: a corpus of 100 events gives 500 after 5 rounds. The
           printed digest can therefore be compared only between runs with the same number of
           rounds. */
        for (int r = 0; r < rounds; ++r) pass((enum loop)only, &c, &t);
        printf("%s: %d rounds over %zu texts, %llu events, %d errors, content %016llx\n", loop_name[only], rounds,
               c.count, (unsigned long long)t.events, t.errors, (unsigned long long)t.content);
    } else {
        status = run_benchmark(&c, seconds, min_rounds);
    }
    /* Goes before the texts are freed, since a libfyaml parser may still point into the last
       string it was given. */
    fy_parser_destroy(shared_fyp);
    for (size_t i = 0; i < c.count; ++i) free(c.text[i]);
    free(c.text);
    free(c.len);
    /* 1 when the loops disagreed and nothing was timed. An --only run returns 0 even if texts
       failed; its printed error count shows them. */
    return status;
}
