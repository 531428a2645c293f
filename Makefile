# Entry points: `make run` builds and opens the shell, `make test` builds and runs every test
# (the debug build, then the whole suite again under AddressSanitizer and UBSan).
JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)

.PHONY: run test deps build build-asan test-default test-asan bench clean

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

test: test-default test-asan

# The demo shell on a local demo panel, in the end-to-end tests' private namespace: a window on
# the local X display, or headless with every step done by itself and a screenshot.
.PHONY: demo
demo:
	@scripts/install-deps.sh
	cmake --preset default
	cmake --build --preset default --target velmo_demo -j $(JOBS)
	demo/run-demo.sh build/default

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cmake --build --preset release --target run_benchmarks

clean:
	rm -rf build
