# The two commands users run: `make demo` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan build-fuzz build-windows test fuzz demo bench install deb clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

build-fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# The files a Windows PC loads (i686 mingw-w64); tested from the default build's ctest.
build-windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

test: build build-asan build-fuzz build-windows
	ctest --preset default
	ctest --preset asan
	ctest --preset fuzz

# Runs every fuzz harness for FUZZ_SECONDS each (default 60), JOBS at a time; new inputs and
# crashes stay under build/fuzz/fuzz-work/<name>/.
FUZZ_SECONDS ?= 60
fuzz: build-fuzz
	@tools/fuzz-all.sh build/fuzz $(FUZZ_SECONDS) $(JOBS)

demo: build build-windows
	@tools/demo.sh build/default build/windows

bench: build
	@for b in build/default/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# The programs, driver modules, manual pages and bash completion under PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install build/default --prefix $(PREFIX)

# A Debian package of the same files under /usr: build/default/orvo88_<version>_<arch>.deb.
deb: build
	cd build/default && cpack -G DEB

clean:
	rm -rf build
