# kiv: `make` installs what the build needs, builds everything and runs an example; `make test` also
# runs the tests.

BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
PACKAGES := g++ cmake ninja-build pkg-config python3 libgc-dev libgmp-dev libncurses-dev \
            libgtest-dev googletest libbenchmark-dev clang-format
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

GCSTRESS_BUILD ?= build-gcstress

.PHONY: all deps build example test bench clean test-gcstress format format-check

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

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

example: build
	$(BUILD)/examples/hello

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)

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
	rm -rf $(BUILD) $(GCSTRESS_BUILD)
