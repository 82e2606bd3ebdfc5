# make        build both programs into build/bin
# make test   install what is missing, build, run every test, again under ASan+UBSan, the Windows
#             build's under Wine, fuzz briefly
# make demo   pack the example tree and run the updater on a fresh example device
# make fuzz   run each fuzz target for FUZZ_SECONDS (default 300)
# make soak   the longer fault sweeps: every device call of a larger update failed in turn
# make bench  compare msk with bsdtar, pigz and zip on a generated tree (and msk.exe under Wine against msk)
# make dist   the release archives into dist/: a zip of the Windows tools, a tarball of the Linux ones
# make win32  cross-compile the device program (and msk.exe) for Windows (mingw-w64): 64-bit into build-win32/bin,
#             32-bit, the device's width, into build-win32-i686/bin
# make arm    compile the system and its framework for 32-bit ARM Windows with clang into build-arm/
# make screens  screenshots of the Windows build's dialogs under Wine into build-win32/screens

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 300

.PHONY: all deps build build-asan build-fuzz test soak demo fuzz bench dist clean win32 win32-i686 test-win32 arm screens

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
	ctest --test-dir build --output-on-failure --no-tests=error --timeout 60 -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure --no-tests=error --timeout 60 -j $(JOBS)
	@$(MAKE) --no-print-directory test-win32
	@$(MAKE) --no-print-directory arm
	@if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=30; fi
	@scripts/test-summary.sh build-fuzz/fuzz build build-asan $$(for build in $(WIN32_BUILDS); do \
	  [ -f $$build/Testing/Temporary/LastTest.log ] && echo $$build; done)

# The sweeps of make test on larger roads, without the time limit of a test.
soak: build
	MSK_SOAK=1 build/bin/install_tests --gtest_filter='CallFaultSweepTest.*:KillSweepTest.*'
	MSK_SOAK=1 build/bin/tools_tests --gtest_filter='*MskExtractSweepTest.*'

fuzz: build-fuzz
	scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

demo: build
	scripts/demo.sh

bench: build
	scripts/install-deps.sh zip unzip pigz time
	bench/run.sh

# After the host build, so that the Windows build does not build the same folder beside it.
dist: build
	@$(MAKE) --no-print-directory win32
	@scripts/dist.sh

# The Windows build and its tests under Wine, in both widths, each in a Wine prefix of the build's
# own (BUILD/wineprefix, made once and reused). Skipped, saying so, where the cross compiler or
# Wine cannot be installed; the 32-bit width alone where its packages cannot be.
WIN32_BUILDS = build-win32 build-win32-i686
WIN32_I686_SKIPPED = echo "$@: i686: skipped: the i686 cross compiler or 32-bit Wine cannot be installed on this machine"

# One width: its build folder, its toolchain file's processor. The runner with msk-updater's
# command line is a host program, built by the host build, with the host's programs that the
# Windows tests compare it with.
define win32_width
cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-$(2).cmake -DCMAKE_BUILD_TYPE=Release
cmake --build $(1) -j $(JOBS)
install -m 755 build/bin/msk-updater-wine $(1)/bin/msk-updater
endef

win32:
	@scripts/install-deps.sh --win32
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS) --target msk-updater-wine msk-updater msk tools_tests
	$(call win32_width,build-win32,x86_64)
	@if scripts/install-deps.sh --win32-i686; then $(MAKE) --no-print-directory win32-i686; else $(WIN32_I686_SKIPPED); fi

win32-i686:
	$(call win32_width,build-win32-i686,i686)

test-win32:
	@if scripts/install-deps.sh --win32; then \
	  $(MAKE) --no-print-directory win32 && \
	  ctest --test-dir build-win32 --output-on-failure --no-tests=error --timeout 60 -j $(JOBS) && \
	  if scripts/install-deps.sh --win32-i686; then \
	    ctest --test-dir build-win32-i686 --output-on-failure --no-tests=error --timeout 60 -j $(JOBS); \
	  else $(WIN32_I686_SKIPPED); fi; \
	else \
	  echo "test-win32: skipped: mingw-w64 or Wine cannot be installed on this machine"; \
	fi

# The system folders and the framework for 32-bit ARM Windows, objects only, warnings as errors
# with the 64-to-32 and alignment warnings on (skipped, saying so, where clang cannot target it).
arm: deps
	@scripts/compile-arm.sh build-arm

# PNG screenshots of the Windows build's dialogs under Wine, into build-win32/screens (on a
# virtual display when there is no DISPLAY).
screens: win32
	@scripts/install-deps.sh xvfb imagemagick x11-utils
	tools/msk-updater-wine/screens.sh build-win32/bin build/bin build-win32/screens

clean:
	rm -rf build build-asan build-fuzz $(WIN32_BUILDS) build-arm dist
