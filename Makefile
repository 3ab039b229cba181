# `make test` and `make demo` do all set-up on a fresh machine.
SHELL := /bin/bash
BUILD ?= build/dev
VENV := .venv
PY := $(VENV)/bin/python
STAMP_DEPS := $(VENV)/.deps-installed
export PYTHONPATH := $(abspath $(BUILD))

.PHONY: all deps build test test-cpp test-python demo bench bench-sql clean

all: build

deps: $(STAMP_DEPS)

$(STAMP_DEPS): requirements-dev.txt scripts/install-system-deps.sh
	scripts/install-system-deps.sh
	[ -x $(PY) ] || "$$(scripts/find-python.sh)" -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q -r requirements-dev.txt
	touch $@

$(BUILD)/build.ninja: $(STAMP_DEPS) CMakeLists.txt
	$(VENV)/bin/cmake -S . -B $(BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
		-DPython_EXECUTABLE=$(abspath $(PY)) -DTESSERA_BUILD_TESTS=ON

build: $(BUILD)/build.ninja
	$(VENV)/bin/cmake --build $(BUILD) -j 2

test-cpp: build
	$(BUILD)/tessera_tests --gtest_brief=1

test-python: build
	$(PY) -m pytest -q tests/python

test: test-cpp test-python

demo: build
	$(PY) examples/demo.py

bench: build
	$(PY) bench/compile_bench.py

# Speed of the compiled SQL against hand-written SQL on TPC-H data, e.g. SQL_BENCH_ARGS="--scale 1".
bench-sql: build
	$(PY) bench/sql_bench.py $(SQL_BENCH_ARGS)

clean:
	rm -rf build
