# Thin wrapper over CMake. `make test` is what CI runs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CTEST_ARGS ?= --output-on-failure --timeout 600 -j$(JOBS)

.PHONY: all build setup run test unit-test sanitize-test bench clean assets-preview package install

all: build

setup:
	@./tools/setup.sh

# Configures once; later runs only build.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

run: setup build
	@./tools/run.sh $(BUILD)

# The whole suite: Release tree (unit and end-to-end), then the unit tests again under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the threaded ones under
# ThreadSanitizer.
test: setup build
	cd $(BUILD) && ctest $(CTEST_ARGS)
	$(MAKE) --no-print-directory sanitize-test

sanitize-test:
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCW_SANITIZE=address,undefined -DCW_BUILD_ASSETS=OFF -DCW_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -L '^(unit|threads|e2e-asan)$$' $(CTEST_ARGS)
	cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCW_SANITIZE=thread -DCW_BUILD_ASSETS=OFF -DCW_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target cw_threads_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest -L '^threads$$' --no-tests=ignore $(CTEST_ARGS)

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
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
