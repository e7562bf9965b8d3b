# Thin wrapper over CMake. `make test` is what CI runs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# The fuzz targets are built in the sanitizer tree.
FUZZ_BUILD ?= $(ASAN_BUILD)
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_RUNS    ?=
JOBS       ?= $(shell nproc)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CTEST_ARGS ?= --output-on-failure --timeout 600 -j$(JOBS)

.PHONY: all build setup run test unit-test sanitize-build sanitize-test bench clean assets-preview \
        package install fuzz fuzz-build fuzz-smoke fuzz-seeds

all: build

setup:
	@./tools/setup.sh

# Configures once; later runs only build.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

# Only the two programs and the assets they read: a fresh clone starts quickly.
run: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target run_programs
	@./tools/run.sh $(BUILD)

# The whole suite, with warnings as errors in every tree it builds: Release tree (unit and
# end-to-end), then the unit tests again under
# AddressSanitizer with UndefinedBehaviorSanitizer and a few seconds of each fuzz target
# (one clang tree builds both), and the threaded ones under ThreadSanitizer.
test: setup
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DCW_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest $(CTEST_ARGS)
	$(MAKE) --no-print-directory sanitize-test

# One clang tree for the sanitizer run and the fuzz targets: every library has libFuzzer's
# coverage (-fsanitize=fuzzer-no-link), only the targets in tests/fuzz link libFuzzer. A
# tree another compiler configured starts afresh: CMake would drop every -D of the run that
# changes the compiler.
sanitize_configure = \
	if [ -f $(1)/CMakeCache.txt ] && \
	   ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$$' $(1)/CMakeCache.txt; then \
	    rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; fi; \
	cmake -S . -B $(1) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCW_FUZZ=ON \
	-DCW_SANITIZE=address,undefined -DCW_BUILD_ASSETS=OFF -DCW_BUILD_BENCH=OFF -DCW_WERROR=ON

sanitize-build:
	$(call sanitize_configure,$(ASAN_BUILD))
	cmake --build $(ASAN_BUILD) -j$(JOBS)

# The fuzz smokes (label fuzz, with leak checks of their own) run after the unit tests.
sanitize-test: sanitize-build
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest -L '^(unit|threads|e2e-asan)$$' $(CTEST_ARGS)
	cd $(ASAN_BUILD) && ctest -L '^fuzz$$' $(CTEST_ARGS)
	cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCW_SANITIZE=thread -DCW_BUILD_ASSETS=OFF -DCW_BUILD_BENCH=OFF -DCW_WERROR=ON
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target cw_threads_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest -L '^threads$$' --no-tests=ignore $(CTEST_ARGS)

# Only the fuzz targets of that tree.
fuzz-build:
	$(call sanitize_configure,$(FUZZ_BUILD))
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target cw_fuzz

# Each target (or those in FUZZ_TARGETS) for FUZZ_SECONDS (or FUZZ_RUNS executions, if
# that comes first), one after the other.
fuzz: fuzz-build
	FUZZ_RUNS=$(FUZZ_RUNS) ./tests/fuzz/run.sh fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# A few seconds of each target from its committed inputs; two at a time at most.
fuzz-smoke: fuzz-build
	cd $(FUZZ_BUILD) && ctest -L '^fuzz$$' --output-on-failure -j2

# Rewrites the seed corpora from the project's encoders.
fuzz-seeds: build
	$(BUILD)/fuzz/cw_fuzz_seeds tests/fuzz

# Contact sheet of every voxel model from three sides: $(BUILD)/models-preview.png
# (a copy is kept in docs/ for review).
assets-preview: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target assets_preview

# The Debian package: $(BUILD)/cubewright_<version>_<arch>.deb, everything `install` lays
# out, under /usr, with Depends from the libraries the programs link.
package: setup build
	cd $(BUILD) && cpack

# Installs into PREFIX (/usr/local unless given; DESTDIR works as usual).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: setup build
	@if [ -x ./tools/bench.sh ]; then ./tools/bench.sh $(BUILD); else echo "no benchmarks yet"; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) build-fuzz
