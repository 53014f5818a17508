# Orvalis — the two commands a user needs: `make run` and `make test`.
SHELL := /bin/bash
ROOT := $(abspath .)
RELEASE_DIR := $(ROOT)/build/release
TEST_DIR := $(ROOT)/build/test
BENCH_DIR := $(ROOT)/build/bench
JOBS ?= $(shell nproc)

.PHONY: setup build run test test-cpp test-ui test-e2e test-desktop bench clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALIS_BUILD_TESTS=OFF >/dev/null
	@ninja -C $(RELEASE_DIR) -j$(JOBS) orvalis

run: build
	@$(RELEASE_DIR)/orvalis $(ARGS)

# Debug build with AddressSanitizer and UBSan; C++ tests, interface unit tests, end-to-end tests
# against `orvalis --serve`, and the desktop window under Xvfb.
test: setup
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVALIS_SANITIZE=ON >/dev/null
	@ninja -C $(TEST_DIR) -j$(JOBS)
	@$(MAKE) --no-print-directory test-cpp test-ui test-e2e test-desktop

test-cpp:
	@cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j2

test-ui:
	@cd ui && npm test --silent

test-e2e:
	@cd ui && ORVALIS_BINARY=$(TEST_DIR)/orvalis npx playwright test

test-desktop:
	@ORVALIS_BINARY=$(TEST_DIR)/orvalis bash tests/desktop/smoke.sh

bench: setup
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALIS_BUILD_TESTS=OFF -DORVALIS_BUILD_BENCH=ON >/dev/null
	@ninja -C $(BENCH_DIR) -j$(JOBS)
	@BENCH_DIR=$(BENCH_DIR) bash bench/run_all.sh

clean:
	rm -rf build ui/dist
