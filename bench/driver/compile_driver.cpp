// Times compiles of one model against the bare libyaml parse of the same texts, call by call
// in one loop, or runs them (alone or alternately) for an instruction count under callgrind
// (`--toggle-collect=tessera_bench::run_*`), or (in tessera_bench_memory) reports the peak of
// the bytes one compile holds. bench/compile_bench.py drives it; see bench/README.md.
// Beside them it reads every text into a document with each YAML reader (rapidyaml's fast path,
// and libyaml's): a compile with libyaml's reader costs the compile less the one plus the other,
// which gives the cold gain of the fast reader in the same loop.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bare_parse.h"
#include "compile/pipeline.h"
#include "model/readers/yaml_document.h"

#ifdef TESSERA_BENCH_MEMORY
#include "counting_malloc.h"
#endif

namespace fs = std::filesystem;

namespace tessera_bench {

namespace {

std::string read_file(const fs::path& path) {
    // Binary mode keeps the line ends as stored, so the size of the string is the number of bytes
    // read.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // The size test has to come first: for a text shorter than the suffix the unsigned subtraction
    // would wrap and substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A model folder: *.view.yml, *.topic.yml and *.motif.yml, each kind in file-name order.
struct Model {
    tessera::CompileInputs inputs;
    std::vector<std::string> yaml;  // every YAML text, for the bare parse
    // Sum of the sizes of the texts in yaml; the query is not counted.
    std::size_t yaml_bytes = 0;
};

Model load_model(const fs::path& folder, const fs::path& query, const std::string& dialect) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    // directory_iterator promises no order, so sorting makes runs repeatable. The paths share one
    // folder, so this is file-name order.
    std::sort(files.begin(), files.end());
    Model model;
    std::vector<std::string> topics;
    std::vector<std::string> motifs;
    for (const fs::path& file : files) {
        std::string name = file.filename().string();
        std::string text = read_file(file);
        if (ends_with(name, ".view.yml"))
            model.inputs.views.push_back(text);
        else if (ends_with(name, ".topic.yml"))
            topics.push_back(text);
        else if (ends_with(name, ".motif.yml"))
            motifs.push_back(text);
        else
            continue;
        // The size must be taken before the move in the next statement gives the text away. The
        // compile inputs received copies above, so both sides work on the same bytes.
        model.yaml_bytes += text.size();
        model.yaml.push_back(std::move(text));
    }
    // Assigned only when something was found, so a folder without topics or motifs leaves these
    // inputs as CompileInputs initialises them.
    if (!topics.empty()) model.inputs.topics = std::move(topics);
    if (!motifs.empty()) model.inputs.motifs = std::move(motifs);
    model.inputs.query = read_file(query);
    model.inputs.dialect = dialect;
    return model;
}

// Drops the compiled result and ends the process with status 1 on failure, so no figures are
// printed for a model that does not compile.
void compile_or_exit(const tessera::CompileInputs& inputs) {
    auto result = tessera::compile_pipeline(inputs);
    if (!result) {
        std::fprintf(stderr, "compile failed: %s\n", result.error().c_str());
        std::exit(1);
    }
}

void parse_or_exit(const std::vector<std::string>& yaml) {
    // Only a negative count is a failure: an empty list of texts gives 0 and passes.
    if (bare_parse(yaml) < 0) {
        std::fprintf(stderr, "a text does not parse\n");
        std::exit(1);
    }
}

// Every text into one document, with the fast reader or with libyaml's.
void read_all_or_exit(const std::vector<std::string>& yaml, bool fast) {
    tessera::Document document;
    for (const std::string& text : yaml) {
        auto read = fast ? tessera::read_yaml_document_unmarked(text, document)
                         : tessera::read_yaml_document(text, document);
        if (!read) {
            std::fprintf(stderr, "a text does not read: %s\n", read.error().c_str());
            std::exit(1);
        }
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, since sorting must not reorder the caller's samples, and picks the nearest rank.
// With 5 values, q 0.9 gives 0.9 * 4 + 0.5 = 4.1, so index 4, the largest. The list must not be
// empty, or size() - 1 wraps.
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

int time_model(const Model& model, double budget_seconds) {
    compile_or_exit(model.inputs);
    parse_or_exit(model.yaml);
    std::vector<double> compiles, parses, ratios, gains;
    auto start = std::chrono::steady_clock::now();
    while (compiles.size() < 5 || (seconds_since(start) < budget_seconds && compiles.size() < 5000)) {
        auto t0 = std::chrono::steady_clock::now();
        compile_or_exit(model.inputs);
        double compile = seconds_since(t0);
        auto t1 = std::chrono::steady_clock::now();
        parse_or_exit(model.yaml);
        double parse = seconds_since(t1);
        auto t2 = std::chrono::steady_clock::now();
        read_all_or_exit(model.yaml, true);
        double fast = seconds_since(t2);
        auto t3 = std::chrono::steady_clock::now();
        read_all_or_exit(model.yaml, false);
        double libyaml = seconds_since(t3);
        compiles.push_back(compile * 1e6);
        parses.push_back(parse * 1e6);
        ratios.push_back(compile / parse);
        gains.push_back((compile - fast + libyaml) / compile);
    }
    std::printf(
        "{\"rounds\": %zu, \"yaml_bytes\": %zu, \"compile_median_us\": %.1f, \"compile_p90_us\": %.1f, "
        "\"parse_median_us\": %.1f, \"ratio_median\": %.3f, \"reader_gain_median\": %.3f}\n",
        compiles.size(), model.yaml_bytes, quantile(compiles, 0.5), quantile(compiles, 0.9), quantile(parses, 0.5),
        quantile(ratios, 0.5), quantile(gains, 0.5));
    return 0;
}

}  // namespace

// Named entry points for callgrind's --toggle-collect: only their instructions are counted.
[[gnu::noinline]] void run_compiles(const tessera::CompileInputs& inputs, int rounds) {
    for (int i = 0; i < rounds; ++i) compile_or_exit(inputs);
}

[[gnu::noinline]] void run_parses(const std::vector<std::string>& yaml, int rounds) {
    for (int i = 0; i < rounds; ++i) parse_or_exit(yaml);
}

[[gnu::noinline]] void run_fast_reads(const std::vector<std::string>& yaml, int rounds) {
    for (int i = 0; i < rounds; ++i) read_all_or_exit(yaml, true);
}

[[gnu::noinline]] void run_libyaml_reads(const std::vector<std::string>& yaml, int rounds) {
    for (int i = 0; i < rounds; ++i) read_all_or_exit(yaml, false);
}

}  // namespace tessera_bench

int main(int argc, char** argv) {
    using namespace tessera_bench;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 4) {
        std::fprintf(stderr,
                     "usage: %s MODEL_DIR QUERY_JSON DIALECT time SECONDS | run compile|parse|both ROUNDS | memory\n",
                     argv[0]);
        return 2;
    }
    Model model = load_model(args[0], args[1], args[2]);
    const std::string& mode = args[3];
    if (mode == "time" && args.size() == 5) return time_model(model, std::atof(args[4].c_str()));
    if (mode == "run" && args.size() == 6) {
        int rounds = std::atoi(args[5].c_str());
        if (args[4] == "compile") {
            run_compiles(model.inputs, rounds);
        } else if (args[4] == "parse") {
            run_parses(model.yaml, rounds);
        } else if (args[4] == "both") {
            // Alternately, as they are timed: both see the same state of the allocator.
            for (int i = 0; i < rounds; ++i) {
                run_compiles(model.inputs, 1);
                run_parses(model.yaml, 1);
                run_fast_reads(model.yaml, 1);
                run_libyaml_reads(model.yaml, 1);
            }
        } else {
            std::fprintf(stderr, "unknown run: %s\n", args[4].c_str());
            return 2;
        }
        return 0;
    }
#ifdef TESSERA_BENCH_MEMORY
    if (mode == "memory") {
        compile_or_exit(model.inputs);
        std::size_t before = bytes_in_use();
        reset_peak();
        compile_or_exit(model.inputs);
        std::size_t compile_peak = peak() - before;
        before = bytes_in_use();
        reset_peak();
        parse_or_exit(model.yaml);
        std::printf("{\"yaml_bytes\": %zu, \"peak_bytes\": %zu, \"parse_peak_bytes\": %zu}\n", model.yaml_bytes,
                    compile_peak, peak() - before);
        return 0;
    }
#endif
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
