# The two commands users run: `make demo` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan build-fuzz windows build-x86 test fuzz demo bench install deb clean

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

# The files a Windows PC loads (i686 mingw-w64): the four driver files in build/windows/drivers/
# and orvoset.exe; tested from the Linux builds' ctest.
windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

# 32-bit x86 build: the driver suites run the Windows driver files through our PE loader.
build-x86: deps windows
	cmake --preset x86 >/dev/null
	cmake --build --preset x86 -j $(JOBS)

test: build build-asan build-fuzz windows build-x86
	ctest --preset default
	ctest --preset asan
	ctest --preset fuzz
	ctest --preset x86

# Runs every fuzz harness for FUZZ_SECONDS each (default 60), JOBS at a time; new inputs and
# crashes stay under build/fuzz/fuzz-work/<name>/.
FUZZ_SECONDS ?= 60
fuzz: build-fuzz
	@tools/fuzz-all.sh build/fuzz $(FUZZ_SECONDS) $(JOBS)

demo: build windows build-x86
	@tools/demo.sh build/default build/windows

# The driver-file bench runs in the 32-bit build, where the module and the Windows file both load.
bench: build build-x86
	@for b in build/default/bench/bench_*; do [ -x "$$b" ] && "$$b"; done
	@build/x86/bench/bench_driver_file

# The programs, driver modules, manual pages and bash completion under PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install build/default --prefix $(PREFIX)

# A Debian package of the same files under /usr: build/default/orvo88_<version>_<arch>.deb.
deb: build
	cd build/default && cpack -G DEB

clean:
	rm -rf build
