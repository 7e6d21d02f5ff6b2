# kiv: `make` installs what the build needs, builds everything and runs an example; `make test` also
# runs the tests; `make install PREFIX=...` installs the libraries, headers, CMake package and
# pkg-config files (default /usr/local).

BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
PACKAGES := g++ cmake ninja-build pkg-config python3 libgc-dev libgmp-dev libncurses-dev \
            libgtest-dev googletest libbenchmark-dev clang clang-format libboost-dev unicode-data \
            libicu-dev strace ncurses-bin libxml2-utils w3c-sgml-lib \
            libcmark-dev libmd4c-dev libclang-rt-dev libxxhash-dev
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

GCSTRESS_BUILD ?= build-gcstress
PROF_BUILD ?= build-prof

.PHONY: all deps build example test test-tsan test-ubsan test-gcstress test-prof prof-libraries \
        test-backend-diff bench install clean format format-check test-asan fuzz-build fuzz-smoke \
        fuzz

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

# The format check first: a formatting lapse fails `make test` (and CI) before the build.
test: format-check all
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)

# The profiled libraries (kiv-indexed, kiv-regions, and what they link) go in first, beside the
# plain ones, which come second and so own the shared files (headers, the package's kivConfig).
install: build prof-libraries
	cmake --install $(PROF_BUILD) --prefix $(PREFIX)
	cmake --install $(BUILD) --prefix $(PREFIX)

# The profiling build (Note [Profiling layout] in kiv-rts/src/rts/object.hpp) in its own folder.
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

# The whole suite under the address and undefined-behaviour sanitizers, in its own build folder;
# slow, so not part of `make test`.  What the sanitizer itself changes is handled here, by name:
#  - the load tests check that a library registers no initialiser of its own, and the sanitizer
#    adds a module constructor to every library it instruments: left out (ctest -E).
#  - the sanitizer's frames are larger and its run-time's static data, which the collector scans
#    as roots, is large, so the collector runs later and finds more on the stack: the tests that
#    bound the native stack's or the live heap's size, and those that bound a time (with larger
#    frames, deep parentheses move to fresh stacks sooner, each a thread of its own), are left out.
#    So is install-streaming (ctest -E), whose program bounds the live heap as its consumers walk:
#    here every consumer's list is found held from its own frames, and its 180 processes would
#    take over an hour to say so.
#  - a child process that runs out of file descriptors on purpose: the undefined-behaviour
#    sanitizer tests whether memory is readable through a pipe, so without descriptors it reports
#    a valid object as having no valid type; left out.
#  - allocator_may_return_null: a failed allocation comes back to the library, which raises its
#    own error (a death test checks that message), instead of the sanitizer stopping the program.
#  - verify_asan_link_order=0: the install tests run programs that are not instrumented against
#    the instrumented libraries.
# Leak checking is off: the collector's heap is not malloc memory, so what only it references
# would be reported lost.
ASAN_BUILD ?= build-asan
ASAN_LEFT_OUT := Streaming.*:LiveHeap.*:CString.WalkedLiteralKeepsNoPrefixAlive:\
                 ForeignPtr.BadSizesRaiseBeforeAllocating:\
                 SpanForest.AHundredThousandEntriesQuicklyInBoundedStack:\
                 Read.NestedParenthesesTakeLinearTime:Read.DeepParenthesesTakeLittleNativeStack:\
                 BlockTable.NestsAHundredThousandDeep:\
                 Syscalls.ARemovalDeeperThanTheDescriptorLimitNamesWhereItStopped
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja $(CMAKE_FLAGS) -DKIV_ASAN=ON
	cmake --build $(ASAN_BUILD)
	ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:verify_asan_link_order=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  GTEST_FILTER='-$(subst $(eval) ,,$(ASAN_LEFT_OUT))' \
	  ctest --test-dir $(ASAN_BUILD) -E '(^|-)load_test$$|^install-streaming$$' --output-on-failure \
	    -j$$(nproc)

# The fuzz targets of fuzz/ (libFuzzer), built with clang and the address and undefined-behaviour
# sanitizers into build-fuzz/.  `make fuzz-smoke` runs every target from its seed corpus for
# FUZZ_RUNS inputs or FUZZ_SMOKE_SECONDS, whichever ends first (the slowest targets make a few
# hundred inputs a second), so some minutes in all; it is not part of CI: building the libraries
# a third time with clang costs more than the whole of `make test` on CI's two cores.
# `make fuzz TARGET=read SECONDS=600` runs one target for longer, keeping the inputs it finds in
# build-fuzz/corpus/<target>/ for the next run; JOBS=4 runs four processes on that corpus, each
# for SECONDS, their output in build-fuzz/logs/<target>/fuzz-<n>.log.  A crash leaves its input
# in build-fuzz/ as crash-<hash>; `build-fuzz/fuzz/fuzz-<target> <file>` runs it again.
FUZZ_BUILD ?= build-fuzz
FUZZ_RUNS ?= 100000
FUZZ_SMOKE_SECONDS ?= 60
FUZZ_TARGETS := $(patsubst fuzz/fuzz_%.cpp,%,$(wildcard fuzz/fuzz_*.cpp))
FUZZ_ENV := ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=0:allocator_may_return_null=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# -rss_limit_mb: the collector keeps its heap, the sanitizer its quarantine.
FUZZ_FLAGS = -timeout=10 -rss_limit_mb=4096 -artifact_prefix=$(abspath $(FUZZ_BUILD))/ \
             $$([ -f $(CURDIR)/fuzz/$(1).dict ] && echo -dict=$(CURDIR)/fuzz/$(1).dict)
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja $(CMAKE_FLAGS) -DKIV_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) --target fuzz-targets
	mkdir -p $(FUZZ_BUILD)/seeds/regions
	ASAN_OPTIONS=detect_leaks=0 $(FUZZ_BUILD)/fuzz/regions-seed $(FUZZ_BUILD)/seeds/regions
fuzz-smoke: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/smoke/$$t && rm -f $(FUZZ_BUILD)/smoke/$$t/*; \
	  echo "fuzz-$$t: $(FUZZ_RUNS) inputs"; \
	  $(FUZZ_ENV) $(FUZZ_BUILD)/fuzz/fuzz-$$t $(call FUZZ_FLAGS,$$t) -runs=$(FUZZ_RUNS) \
	    -max_total_time=$(FUZZ_SMOKE_SECONDS) -print_final_stats=1 $(FUZZ_BUILD)/smoke/$$t \
	    fuzz/corpus/$$t $$(ls -d $(FUZZ_BUILD)/seeds/$$t 2>/dev/null) 2>$(FUZZ_BUILD)/smoke/$$t.log \
	    || { tail -n 40 $(FUZZ_BUILD)/smoke/$$t.log; exit 1; }; \
	  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' $(FUZZ_BUILD)/smoke/$$t.log; \
	done
TARGET ?= read
SECONDS ?= 600
JOBS ?= 1
fuzz: fuzz-build
	mkdir -p $(FUZZ_BUILD)/corpus/$(TARGET) $(FUZZ_BUILD)/logs/$(TARGET)
	cd $(FUZZ_BUILD)/logs/$(TARGET) && $(FUZZ_ENV) $(abspath $(FUZZ_BUILD))/fuzz/fuzz-$(TARGET) \
	  $(call FUZZ_FLAGS,$(TARGET)) $(if $(filter-out 1,$(JOBS)),-jobs=$(JOBS) -workers=$(JOBS)) \
	  -max_total_time=$(SECONDS) -print_final_stats=1 $(abspath $(FUZZ_BUILD))/corpus/$(TARGET) \
	  $(CURDIR)/fuzz/corpus/$(TARGET) $$(ls -d $(abspath $(FUZZ_BUILD))/seeds/$(TARGET) 2>/dev/null)

# The two big-number back ends against each other on ten million cases per operation (not part of
# CI, which runs a hundred thousand); DIFF_SEED picks another seed.
DIFF_CASES ?= 10000000
DIFF_SEED ?= 20261213
test-backend-diff: build
	KIV_DIFF_CASES=$(DIFF_CASES) KIV_DIFF_SEED=$(DIFF_SEED) $(BUILD)/kiv-arith/kiv-arith-backend_diff_test

bench: build
	python3 tools/bench_report.py $(BUILD) bench/RESULTS.md

# The whole suite under the collector stress mode, with the debug build's checks: run it on every
# change to kiv-rts.  Slow; not part of `make test`.  One test is not registered in this build:
# install-streaming (cmake/KivInstall.cmake), whose 10^9 elements would take hours with a
# collection every few allocations, and whose point is the optimised build's stack layouts (the
# in-tree streaming tests run here, on shorter lists).  Long tests take smaller sizes here
# (rts::gc_stress_size) and thread tests allow ten times as long for a hang (kDeadlineScale).
test-gcstress: deps
	cmake -S . -B $(GCSTRESS_BUILD) -G Ninja $(CMAKE_FLAGS) -DKIV_DEBUG=ON -DKIV_GCSTRESS=ON
	cmake --build $(GCSTRESS_BUILD)
	ctest --test-dir $(GCSTRESS_BUILD) --output-on-failure -j$$(nproc)

# Every tracked C and C++ file, formatted by .clang-format.
FORMAT_FILES = $$(git ls-files '*.cpp' '*.hpp' '*.c' '*.h' '*.cc' '*.hh')
format: deps
	clang-format -i $(FORMAT_FILES)
format-check: deps
	clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(UBSAN_BUILD) $(GCSTRESS_BUILD) $(PROF_BUILD) $(ASAN_BUILD) \
	  $(FUZZ_BUILD)
