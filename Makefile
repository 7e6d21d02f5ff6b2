# kiv: `make` installs what the build needs, builds everything and runs an example; `make test` also
# runs the tests; `make install PREFIX=...` installs the libraries, headers, CMake package and
# pkg-config files (default /usr/local).

BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
PACKAGES := g++ cmake ninja-build pkg-config python3 libgc-dev libgmp-dev libncurses-dev \
            libgtest-dev googletest libbenchmark-dev clang libboost-dev
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build example test bench install clean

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

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	python3 tools/bench_report.py $(BUILD) bench/RESULTS.md

clean:
	rm -rf $(BUILD)
