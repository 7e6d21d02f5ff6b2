# kiv: `make` installs what the build needs, builds everything and runs an example; `make test` also
# runs the tests; `make install PREFIX=...` installs the libraries, headers, CMake package and
# pkg-config files (default /usr/local).

BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
PACKAGES := g++ cmake ninja-build pkg-config python3 libgc-dev libgmp-dev libncurses-dev \
            libgtest-dev googletest libbenchmark-dev clang clang-format libboost-dev unicode-data \
            libicu-dev strace ncurses-bin libxml2-utils w3c-sgml-lib \
            libcmark-dev libmd4c-dev
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

GCSTRESS_BUILD ?= build-gcstress
PROF_BUILD ?= build-prof

.PHONY: all deps build example test test-tsan test-ubsan test-gcstress test-prof prof-libraries \
        test-backend-diff bench install clean format format-check

all: build example

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

# The build of `make` and `make test` fails on any compiler warning; the sanitizer and stress builds
# below do not (a sanitizer adds warnings of its own).
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DKIV_WERROR=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

example: build
	$(BUILD)/examples/hello

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)

# The profiled libraries (kiv-indexed, kiv-regions, and what they link) go in first, beside the
# plain ones, which come second and so own the shared files (headers, the package's kivConfig).
install: build prof-libraries
	cmake --install $(PROF_BUILD) --prefix $(PREFIX)
	cmake --install $(BUILD) --prefix $(PREFIX)

# The profiling build (Note [Profiling layout] in kiv-rts/rts/object.hpp) in its own folder.
$(PROF_BUILD)/build.ninja: | deps
	cmake -S . -B $(PROF_BUILD) -G Ninja $(CMAKE_FLAGS) -DKIV_PROFILING=ON
prof-libraries: deps $(PROF_BUILD)/build.ninja
	cmake --build $(PROF_BUILD) --target kiv-profiled-libraries

# The whole suite again in the profiling layout (two more header words, cost centres); not part
# of `make test`.
test-prof: deps $(PROF_BUILD)/build.ninja
	cmake --build $(PROF_BUILD)
	ctest --test-dir $(PROF_BUILD) --output-on-failure -j$$(nproc)

# The run-time layer's tests under ThreadSanitizer, in a build folder of their own (not part of CI).
# The collector's, the deep stack's and the streaming tests, and the evaluator's deep and
# million-long chains, allocate gigabytes on one thread, which takes the sanitizer many minutes and
# checks nothing about threads; they are left out.  So is the test of eight threads modifying one
# variable: the sanitizer holds a signal back until the thread reaches a point it knows, and with
# eight threads allocating at once some thread does not take the collector's stop signal in time
# (the collector aborts with "Signals delivery fails constantly", with any marker count).
TSAN_BUILD ?= build-tsan
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja $(CMAKE_FLAGS) -DKIV_TSAN=ON
	cmake --build $(TSAN_BUILD) --target kiv-rts $$(cd kiv-rts/tests && ls *_test.cpp | sed 's/^/kiv-rts-/; s/\.cpp$$//')
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tools/tsan.supp" \
	  GTEST_FILTER='-*Million*:*Deep*:*EightThreads*' \
	  ctest --test-dir $(TSAN_BUILD) -R '^kiv-rts-' -E '^kiv-rts-(gc|stack|streaming)_test$$' \
	    --output-on-failure -j$$(nproc)

# The whole suite under the undefined-behaviour sanitizer, in its own build folder; slow, so not
# part of `make test`.
UBSAN_BUILD ?= build-ubsan
test-ubsan: deps
	cmake -S . -B $(UBSAN_BUILD) -G Ninja $(CMAKE_FLAGS) -DKIV_UBSAN=ON
	cmake --build $(UBSAN_BUILD)
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(UBSAN_BUILD) --output-on-failure -j$$(nproc)

# The two big-number back ends against each other on ten million cases per operation (not part of
# CI, which runs a hundred thousand); DIFF_SEED picks another seed.
DIFF_CASES ?= 10000000
DIFF_SEED ?= 20261213
test-backend-diff: build
	KIV_DIFF_CASES=$(DIFF_CASES) KIV_DIFF_SEED=$(DIFF_SEED) $(BUILD)/kiv-arith/kiv-arith-backend_diff_test

bench: build
	python3 tools/bench_report.py $(BUILD) bench/RESULTS.md

# The whole suite under the collector stress mode, with the debug build's checks: run it on every
# change to kiv-rts.  Slow; not part of `make test`.
test-gcstress: deps
	cmake -S . -B $(GCSTRESS_BUILD) -G Ninja $(CMAKE_FLAGS) -DKIV_DEBUG=ON -DKIV_GCSTRESS=ON
	cmake --build $(GCSTRESS_BUILD)
	ctest --test-dir $(GCSTRESS_BUILD) --output-on-failure -j$$(nproc)

# Every tracked C and C++ file, formatted by .clang-format.
FORMAT_FILES = $$(git ls-files '*.cpp' '*.hpp' '*.c' '*.h' '*.cc' '*.hh')
format:
	clang-format -i $(FORMAT_FILES)
format-check:
	clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(UBSAN_BUILD) $(GCSTRESS_BUILD) $(PROF_BUILD)
