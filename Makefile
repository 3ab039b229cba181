# `make test` and `make demo` do all set-up on a fresh machine.
SHELL := /bin/bash
BUILD ?= build/dev
VENV := .venv
PY := $(VENV)/bin/python
STAMP_BUILD_DEPS := $(VENV)/.deps-build
STAMP_TEST_DEPS := $(VENV)/.deps-test
# fakesnow, the Snowflake stand-in of the engine suite, pins its own sqlglot: a venv of its own.
SNOWFLAKE_VENV := .venv-snowflake
STAMP_SNOWFLAKE_DEPS := $(SNOWFLAKE_VENV)/.deps
# The `tessera` console script, run from the build tree (scripts/write-cli-shim.py).
CLI := $(BUILD)/bin/tessera
export PYTHONPATH := $(abspath $(BUILD)):$(abspath python)

.PHONY: all deps snowflake-venv build cli test test-cpp test-python test-typing demo bench bench-instructions bench-sql bench-serve clean test-sanitize test-tsan fuzz

all: build

deps: $(STAMP_TEST_DEPS)

# What the build and the demo need: the compilers and libraries, the build tools, DuckDB.
$(STAMP_BUILD_DEPS): requirements-build.txt scripts/install-system-deps.sh
	scripts/install-system-deps.sh
	[ -x $(PY) ] || "$$(scripts/find-python.sh)" -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q -r requirements-build.txt
	touch $@

# What only the tests need: the database servers, the Java runtime, the test tools.
$(STAMP_TEST_DEPS): $(STAMP_BUILD_DEPS) requirements-dev.txt
	scripts/install-system-deps.sh --test
	$(PY) -m pip install -q -r requirements-dev.txt
	touch $@

$(STAMP_SNOWFLAKE_DEPS): requirements-snowflake.txt $(STAMP_BUILD_DEPS)
	[ -x $(SNOWFLAKE_VENV)/bin/python ] || "$$(scripts/find-python.sh)" -m venv $(SNOWFLAKE_VENV)
	$(SNOWFLAKE_VENV)/bin/python -m pip install -q --upgrade pip
	$(SNOWFLAKE_VENV)/bin/python -m pip install -q -r requirements-snowflake.txt
	touch $@

snowflake-venv: $(STAMP_SNOWFLAKE_DEPS)

$(BUILD)/build.ninja: $(STAMP_BUILD_DEPS) CMakeLists.txt
	$(VENV)/bin/cmake -S . -B $(BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
		-DPython_EXECUTABLE=$(abspath $(PY)) -DTESSERA_BUILD_TESTS=ON

build: $(BUILD)/build.ninja
	$(VENV)/bin/cmake --build $(BUILD) -j 2

$(CLI): pyproject.toml scripts/write-cli-shim.py $(STAMP_BUILD_DEPS)
	$(PY) scripts/write-cli-shim.py $@ $(BUILD) python

cli: build $(CLI)

test-cpp: build $(STAMP_TEST_DEPS)
	$(BUILD)/tessera_tests --gtest_brief=1

test-python: cli $(STAMP_TEST_DEPS) $(STAMP_SNOWFLAKE_DEPS)
	TESSERA_CLI=$(abspath $(CLI)) $(PY) -m pytest -q tests/python

# The stubs against the built module, and a strict type check of code that uses them.
test-typing: build $(STAMP_TEST_DEPS)
	MYPYPATH=$(abspath python) $(PY) -m mypy.stubtest tessera --allowlist tests/typing/stubtest-allowlist.txt
	MYPYPATH=$(abspath python) $(PY) -m mypy --strict tests/typing/uses_every_function.py python/tessera_cli python/tessera_serve

test: test-cpp test-python test-typing

# The command line on the example model: validate, catalog, queries run on generated Parquet files;
# then `tessera serve` for a few seconds, asked with curl.
demo: cli
	PATH="$(abspath $(BUILD)/bin):$$PATH" $(PY) examples/demo.py
	PATH="$(abspath $(BUILD)/bin):$$PATH" bash examples/serve_demo.sh

# Compile cost beside the bare YAML parse (bench/README.md); the same ratios in instructions
# under callgrind with bench-instructions.
bench: build
	$(PY) bench/compile_bench.py $(BENCH_ARGS)
	$(PY) bench/model_bench.py $(MODEL_BENCH_ARGS)

bench-instructions: build
	$(PY) bench/compile_bench.py --instructions $(BENCH_ARGS)

# Speed of the compiled SQL against hand-written SQL on TPC-H data, e.g. SQL_BENCH_ARGS="--scale 1".
bench-sql: build $(STAMP_TEST_DEPS)
	$(PY) bench/sql_bench.py $(SQL_BENCH_ARGS)

# Bounded load on `tessera serve` at 127.0.0.1 (wrk), beside tessera.compile in as many processes;
# e.g. SERVE_BENCH_ARGS="--seconds 10 --workers 1 2 4".
bench-serve: cli $(STAMP_TEST_DEPS)
	TESSERA_CLI=$(abspath $(CLI)) $(PY) bench/serve_bench.py $(SERVE_BENCH_ARGS)

# The C++ tests, the committed fuzz regression inputs and the Python suite (without the engine
# servers' suite, without the server's suite, whose browser and servers are no place for the
# preloaded runtime, and without the tests that start PostgreSQL: its initdb hangs with the ASan
# runtime preloaded) on a build with AddressSanitizer and UndefinedBehaviorSanitizer (docs/fuzzing.md).
# Any report ends the run with a failure.
SANITIZE_BUILD := build/sanitize
FUZZ_TARGETS := fuzz_yaml_view fuzz_yaml_readers fuzz_query_json fuzz_entry_points
# The interpreter is not instrumented, so the module needs the ASan runtime preloaded, and the
# C++ library with it (ASan finds the exception functions it wraps only if that is loaded too);
# leak checks are off because CPython keeps some of its own allocations alive at exit.
ASAN_RUNTIME = $(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libstdc++.so)
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

$(SANITIZE_BUILD)/build.ninja: $(STAMP_TEST_DEPS) CMakeLists.txt fuzz/CMakeLists.txt
	$(VENV)/bin/cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
		-DPython_EXECUTABLE=$(abspath $(PY)) -DCMAKE_CXX_COMPILER=g++ \
		-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DTESSERA_BUILD_TESTS=ON -DTESSERA_SANITIZE=ON

# The C++ tests under ThreadSanitizer: above all the one where threads compile against one shared
# layer, as threads share one `tessera.Model` (its compile runs without the interpreter lock).
TSAN_BUILD := build/tsan
$(TSAN_BUILD)/build.ninja: $(STAMP_TEST_DEPS) CMakeLists.txt
	$(VENV)/bin/cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
		-DPython_EXECUTABLE=$(abspath $(PY)) -DCMAKE_CXX_COMPILER=g++ \
		-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DTESSERA_BUILD_TESTS=ON -DTESSERA_SANITIZE_THREAD=ON

test-tsan: $(TSAN_BUILD)/build.ninja
	$(VENV)/bin/cmake --build $(TSAN_BUILD) -j 2 --target tessera_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_BUILD)/tessera_tests --gtest_brief=1

test-sanitize: $(SANITIZE_BUILD)/build.ninja test-tsan
	$(VENV)/bin/cmake --build $(SANITIZE_BUILD) -j 2
	$(PY) scripts/write-cli-shim.py $(SANITIZE_BUILD)/bin/tessera $(SANITIZE_BUILD) python
	$(SANITIZE_ENV) $(SANITIZE_BUILD)/tessera_tests --gtest_brief=1
	for t in $(FUZZ_TARGETS); do $(SANITIZE_ENV) $(SANITIZE_BUILD)/fuzz/replay_$$t fuzz/regressions/$$t || exit 1; done
	$(SANITIZE_ENV) LD_PRELOAD="$(ASAN_RUNTIME)" PYTHONMALLOC=malloc \
		PYTHONPATH=$(abspath $(SANITIZE_BUILD)):$(abspath python) \
		TESSERA_CLI=$(abspath $(SANITIZE_BUILD)/bin/tessera) \
		TESSERA_WITHOUT_POSTGRES=1 $(PY) -m pytest -q -p no:cacheprovider tests/python --ignore=tests/python/engines \
		--ignore=tests/python/serve

# The libFuzzer targets of fuzz/, built with clang, libc++, ASan and UBSan. Each runs FUZZ_SECONDS
# on its corpus in build/fuzz/fuzz/corpus, seeded from the fixtures and the examples; a finding is
# written to build/fuzz/fuzz/findings and fails the run.
FUZZ_BUILD := build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++-19
$(FUZZ_BUILD)/build.ninja: $(STAMP_TEST_DEPS) CMakeLists.txt fuzz/CMakeLists.txt
	$(VENV)/bin/cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
		-DPython_EXECUTABLE=$(abspath $(PY)) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
		-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DTESSERA_BUILD_FUZZERS=ON

fuzz: $(FUZZ_BUILD)/build.ninja
	$(VENV)/bin/cmake --build $(FUZZ_BUILD) -j 2 --target $(FUZZ_TARGETS)
	$(PY) fuzz/run.py --build $(FUZZ_BUILD)/fuzz --seconds $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build
