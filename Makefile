# Entry points: `make run` builds and opens the shell, `make test` builds and runs every test
# (the debug build, then the whole suite again under AddressSanitizer and UBSan).
JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)

.PHONY: run test deps build build-asan test-default test-asan bench clean build-fuzz fuzz test-fuzz

deps:
	@scripts/install-deps.sh

run:
	@scripts/install-deps.sh
	cmake --preset default
	cmake --build --preset default --target velmo_wallet -j $(JOBS)
	./build/default/velmo_wallet

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

test-default: build
	ctest --preset default -j $(CTEST_JOBS)

test-asan: build-asan
	ctest --preset asan -j $(CTEST_JOBS)

# libFuzzer targets under ASan and UBSan, built with clang 19 (the oldest Debian clang whose
# C++20 concepts level lets libstdc++ 12 offer std::expected). `make fuzz` runs each target for
# FUZZ_SECONDS; `make test` runs each briefly so that a regression shows. Any finding fails.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5

build-fuzz: deps
	cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19 \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
	  -DVELMO_BUILD_TESTS=OFF -DVELMO_SANITIZE=ON -DVELMO_BUILD_FUZZ=ON
	cmake --build build/fuzz --target fuzzers -j $(JOBS)

fuzz: build-fuzz
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

test-fuzz: build-fuzz
	fuzz/run.sh build/fuzz $(FUZZ_SMOKE_SECONDS)

# The sanitizer run comes last, so that the suite's summary closes the output.
test: test-default test-fuzz test-asan

# The demo shell on a local demo panel, in the end-to-end tests' private namespace: a window on
# the local X display, or headless with every step done by itself and a screenshot.
.PHONY: demo
demo:
	@scripts/install-deps.sh
	cmake --preset default
	cmake --build --preset default --target velmo_demo -j $(JOBS)
	demo/run-demo.sh build/default

# Chromium, the peer of the start-up and update benchmarks, is installed for them alone.
bench: deps
	@bench/install-deps.sh
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cmake --build --preset release --target run_benchmarks

clean:
	rm -rf build
