# make        build both programs into build/bin
# make test   install what is missing, build, run every test, again under ASan+UBSan, fuzz briefly
# make demo   pack the example tree and run the updater on a fresh example device
# make fuzz   run each fuzz target for FUZZ_SECONDS (default 300)
# make bench  compare msk with bsdtar, pigz and zip on a generated tree

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 300

.PHONY: all deps build build-asan build-fuzz test demo fuzz bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMSK_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

build-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSK_FUZZ=ON -DMSK_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)

test: build build-asan
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	@if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=30; fi

fuzz: build-fuzz
	scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

demo: build
	scripts/demo.sh

bench: build
	scripts/install-deps.sh zip unzip pigz time
	bench/run.sh

clean:
	rm -rf build build-asan build-fuzz
