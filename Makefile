# Entry points: `make run` builds and opens the shell (the demo on the default service domain),
# `make test` builds and runs every test (the debug build, the fuzzers briefly, a packager's
# Release build of the unit tests, the Windows build's unit tests under Wine, then the whole
# suite again under AddressSanitizer and UBSan).
JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)

.PHONY: run test deps build build-asan test-default test-asan test-release bench clean build-fuzz \
        fuzz test-fuzz

deps:
	@scripts/install-deps.sh

# The shell on the panel of the configured service; with the default (reserved) service domain,
# or without a display, the demo instead (scripts/run.sh says which and why).
run:
	@scripts/install-deps.sh
	@JOBS=$(JOBS) scripts/run.sh '$(VELMO_SERVICE_DOMAIN)'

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

# A packager's build, cheaply: a plain Release configure (the compiler's -O3 and no
# VELMO_WERROR, as a distribution builds) puts -Werror on no compile line, and the update tests,
# whose string code is where -O3 has shown warnings of its own, build and pass at -O3.
test-release: deps
	cmake -S . -B build/release-check -DCMAKE_BUILD_TYPE=Release
	@if grep -qE -e '-Werror([[:space:]]|"|$$)' build/release-check/compile_commands.json; then \
	  echo "test-release: a plain configure makes warnings errors" >&2; exit 1; fi
	cmake --build build/release-check --target update_tests -j $(JOBS)
	ctest --test-dir build/release-check -L '^update$$' -j $(CTEST_JOBS) --output-on-failure \
	  --no-tests=error

# libFuzzer targets under ASan and UBSan, built with clang 19 (the oldest Debian clang whose
# C++20 concepts level lets libstdc++ 12 offer std::expected). `make fuzz` runs each target for
# FUZZ_SECONDS; `make test` runs each briefly so that a regression shows. Any finding fails.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5

build-fuzz: deps
	cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19 \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
	  -DVELMO_BUILD_TESTS=OFF -DVELMO_SANITIZE=ON -DVELMO_BUILD_FUZZ=ON -DVELMO_WERROR=ON
	cmake --build build/fuzz --target fuzzers -j $(JOBS)

fuzz: build-fuzz
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

test-fuzz: build-fuzz
	fuzz/run.sh build/fuzz $(FUZZ_SMOKE_SECONDS)

# The portable core cross-compiled for 64-bit Windows with mingw-w64, its libraries built from
# Debian's sources once per build tree, and its unit tests run under Wine.
.PHONY: build-windows test-windows
build-windows: deps
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

test-windows: build-windows
	ctest --preset windows -j $(CTEST_JOBS)

# The sanitizer run comes last, so that the suite's summary closes the output.
test: test-default test-fuzz test-release test-windows test-asan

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
	@scripts/install-deps.sh --bench
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cmake --build --preset release --target run_benchmarks

clean:
	rm -rf build
