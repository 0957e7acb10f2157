# Thin wrapper over the CMake presets: `make demo` runs the main example, `make test` every
# test suite. Both install missing Debian packages and build first.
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

demo: build
	./$(BUILD_DIR)/examples/01_solve_formation
	./$(BUILD_DIR)/examples/02_simulate_team

test: build
	ctest --preset $(PRESET)

clean:
	rm -rf build
