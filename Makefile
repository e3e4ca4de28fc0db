# Thin front end over CMake: `make`, `make test`, `make check`, `make demo`.
BUILD_DIR   ?= build
CHECK_DIR   ?= build-check
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
WERROR      ?= OFF
CMAKE_FLAGS ?=

.PHONY: all configure test check demo clean-build

all: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tarvik

configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTARVIK_WERROR=$(WERROR) $(CMAKE_FLAGS)

test: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
check:
	cmake -S . -B $(CHECK_DIR) -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON -DTARVIK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(CHECK_DIR) -j $(JOBS)
	ctest --test-dir $(CHECK_DIR) --output-on-failure -j $(JOBS)

demo: all
	./$(BUILD_DIR)/tarvik version
	./$(BUILD_DIR)/tarvik help

clean-build:
	rm -rf $(BUILD_DIR) $(CHECK_DIR)
