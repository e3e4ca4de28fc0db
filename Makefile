# Thin front end over CMake: `make`, `make test`, `make check`, `make demo`, `make fuzz`.
BUILD_DIR   ?= build
CHECK_DIR   ?= build-check
JOBS        ?=
WERROR      ?= OFF
CMAKE_FLAGS ?=
FUZZ_DIR    ?= build-fuzz
FUZZ_CXX    ?= clang++-16
FUZZ_SECONDS ?= 30

TSAN_DIR    ?= build-tsan

.PHONY: all configure test check check-tsan demo clean-build fuzz fuzz-build package format

# Jobs of the inner build and of ctest: JOBS if given, else the -j of this make (`make -j4`), else
# one per core. GNU make shows its -j to recipes only, so the shell works it out; the inner build
# runs outside this make's job server, with its own -j.
jobs = $(or $(JOBS),$$(printf '%s\n' "$$MAKEFLAGS" | sed -e 's/ -- .*//' -n -e 's/^\(.* \)\{0,1\}-j\([0-9][0-9]*\).*/\2/p' | grep . || nproc 2>/dev/null || echo 2))
inner = env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL

all: configure
	$(inner) cmake --build $(BUILD_DIR) -j $(jobs) --target programs

configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTARVIK_WERROR=$(WERROR) $(CMAKE_FLAGS)

test: configure
	$(inner) cmake --build $(BUILD_DIR) -j $(jobs)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(jobs)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
check:
	cmake -S . -B $(CHECK_DIR) -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON -DTARVIK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	$(inner) cmake --build $(CHECK_DIR) -j $(jobs)
	ctest --test-dir $(CHECK_DIR) --output-on-failure -j $(jobs)

# The build's threads under ThreadSanitizer: the end-to-end cases on eight threads
# and compared with one, the example site, and the thread pool's own tests. A race
# is reported on standard error, which then differs from the expected output.
# tarvik-serve's tests too: its server, watcher and rebuilds run on threads of their own. The code
# highlighter on many threads at once.
check-tsan:
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_TSAN=ON -DTARVIK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	$(inner) cmake --build $(TSAN_DIR) -j $(jobs) --target tarvik e2e_tests parallel_tests \
	  tarvik-serve serve_unit_tests serve_e2e_tests highlight_tests
	TARVIK_JOBS=8 TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/src/tarvik-serve/tests/tsan.supp" \
	  ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(jobs) \
	  -R '^(Files/Cases|ExampleSite|RunInOrder|ParallelBuild|AvailableThreads|Serve|SitePlan|HighlightThreads)'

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
	$(inner) cmake --build $(FUZZ_DIR) -j $(jobs) --target fuzz_targets

# The Debian packages tarvik and tarvik-dev, built by CPack in PACKAGE_DIR.
PACKAGE_DIR ?= build-package
package:
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF -DTARVIK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	$(inner) cmake --build $(PACKAGE_DIR) -j $(jobs)
	cd $(PACKAGE_DIR) && cpack -G DEB

# Every C++ file of the tree laid out by the committed .clang-format; CI fails on a file this
# would change (.ci/format-check).
CLANG_FORMAT ?= clang-format-14
format:
	git ls-files -z '*.cpp' '*.hpp' | xargs -0 $(CLANG_FORMAT) -i

clean-build:
	rm -rf $(BUILD_DIR) $(CHECK_DIR) $(TSAN_DIR)

# Times builds of generated sites against the floor program (bench/run); a
# measurement for developers, not part of CI.
.PHONY: bench
bench:
	bench/run
