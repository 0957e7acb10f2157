# Thin wrapper over the CMake presets: `make demo` solves, simulates and draws the built-in
# example, `make test` runs every test suite. Both install missing Debian packages and build
# first.
PRESET ?= dev
BUILD_DIR := build/$(PRESET)

.PHONY: all deps configure build demo test clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

# `make bench`: the release build's benchmarks (the engine update on both solve paths, a
# simulation step, a manual solve), then the Python module's call overhead.
.PHONY: bench
bench: deps
	cmake --preset release
	cmake --build --preset release --target trelkit_bench trelkit_update_timer _trelkit
	./build/release/bench/trelkit_bench
	@python=$$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' build/release/CMakeCache.txt); \
	"$${python:-python3}" bench/python_overhead.py build/release

# The command-line demo, run by the interpreter the Python module was built for; its picture
# goes into the build directory.
demo: build
	@python=$$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' $(BUILD_DIR)/CMakeCache.txt); \
	PYTHONPATH=$(BUILD_DIR)/python "$${python:-python3}" -m trelkit demo --plot $(BUILD_DIR)/trelkit-demo.png

# `make test`: every suite in the normal build; then the C and C++ suites again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and
# each fuzz harness for FUZZ_SECONDS. Each stage can also be run alone.
FUZZ_SECONDS ?= 60

.PHONY: test-asan test-tsan test-fuzz

test: build
	ctest --preset $(PRESET)
	@$(MAKE) --no-print-directory test-asan test-tsan test-fuzz

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

test-fuzz: deps
	cmake --preset fuzz -DTRELKIT_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build --preset fuzz
	ctest --preset fuzz

clean:
	rm -rf build
