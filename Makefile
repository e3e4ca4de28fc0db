# Thin front end over CMake: `make`, `make test`, `make check`, `make demo`, `make fuzz`.
BUILD_DIR   ?= build
CHECK_DIR   ?= build-check
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
WERROR      ?= OFF
CMAKE_FLAGS ?=
FUZZ_DIR    ?= build-fuzz
FUZZ_CXX    ?= clang++-16
FUZZ_SECONDS ?= 30

.PHONY: all configure test check demo clean-build fuzz fuzz-build package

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

# Builds the starter site in examples/ into examples/dist/. An earlier output is
# cleaned first: copied static files are never overwritten, so building over
# it would fail.
demo: all
	if [ -e examples/dist ]; then ./$(BUILD_DIR)/tarvik clean examples; fi
	./$(BUILD_DIR)/tarvik build examples
	@echo "Open examples/dist/index.html, or browse it with: python3 -m http.server -d examples/dist"

# Every fuzz target built with clang, libc++ and libFuzzer, then each one run
# for FUZZ_SECONDS on its corpus, all side by side (fuzz/run.sh).
fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

fuzz-build:
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DCMAKE_CXX_FLAGS="-O1 -stdlib=libc++ -D_LIBCPP_ENABLE_ASSERTIONS=1" \
	  -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++ -lc++abi" \
	  -DTARVIK_BUILD_TESTS=OFF -DTARVIK_FUZZ=ON -DTARVIK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets

# The Debian packages tarvik and tarvik-dev, built by CPack in PACKAGE_DIR.
PACKAGE_DIR ?= build-package
package:
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF -DTARVIK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cd $(PACKAGE_DIR) && cpack -G DEB

clean-build:
	rm -rf $(BUILD_DIR) $(CHECK_DIR)

# Times builds of generated sites against the floor program (bench/run); a
# measurement for developers, not part of CI.
.PHONY: bench
bench:
	bench/run
