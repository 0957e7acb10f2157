# Thin wrapper over the CMake presets: `make demo` solves, simulates and draws the built-in
# example, `make test` runs every test stage, `make docs` builds the manual. Each installs missing
# Debian packages first (on a machine without make, ./demo.sh and ./test.sh do that and then
# call these).
PRESET ?= dev
BUILD_DIR := build/$(PRESET)
FUZZ_SECONDS ?= 60
export FUZZ_SECONDS

.PHONY: all deps configure build demo test test-dev test-release test-asan test-tsan test-fuzz \
	bench docs clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

# The command-line demo, run by the interpreter the Python module was built for; its picture
# goes into the build directory. It builds the Python package and its modules alone, not the
# test suites.
demo:
	@bash scripts/install-deps.sh demo
	cmake --preset $(PRESET) -DTRELKIT_BUILD_DOCS=AUTO
	cmake --build --preset $(PRESET) --target trelkit_python
	@python=$$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' $(BUILD_DIR)/CMakeCache.txt); \
	PYTHONPATH=$(BUILD_DIR)/python "$${python:-python3}" -m trelkit demo --plot $(BUILD_DIR)/trelkit-demo.png

# `make test`: every stage of scripts/test-stages.sh (the dev suites; a plain g++ Release build;
# AddressSanitizer and UndefinedBehaviorSanitizer; ThreadSanitizer; each fuzz harness for
# FUZZ_SECONDS), two at a time, then one summary. `make test-<stage>` runs one stage.
test:
	@bash scripts/install-deps.sh test
	@bash scripts/test-stages.sh

test-dev test-release test-asan test-tsan test-fuzz:
	@bash scripts/install-deps.sh test
	@bash scripts/test-stages.sh $(@:test-%=%)

# `make bench`: the release build's benchmarks (the engine update on both solve paths, a
# simulation step, a manual solve, the branch derivatives, a tracking control step), then the Python module's call
# overhead and the derivatives' from Python.
bench:
	@bash scripts/install-deps.sh bench
	cmake --preset bench
	cmake --build --preset bench --target trelkit_bench trelkit_update_timer \
	  trelkit_kinematics_bench trelkit_python
	./build/bench/bench/trelkit_bench
	./build/bench/bench/trelkit_kinematics_bench
	cmake --build --preset bench --target trelkit_tracking_bench
	./build/bench/bench/trelkit_tracking_bench
	@python=$$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' build/bench/CMakeCache.txt); \
	"$${python:-python3}" bench/python_overhead.py build/bench && \
	"$${python:-python3}" bench/kinematics_overhead.py build/bench

# `make docs`: the HTML manual in $(BUILD_DIR)/docs/html, warnings as errors (doxygen reads the
# public headers, Sphinx the pages of docs/ and, through the module built here, the docstrings).
docs:
	@bash scripts/install-deps.sh docs
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) --target trelkit_python
	@bash scripts/build-docs.sh $(BUILD_DIR)

clean:
	rm -rf build
