# The two commands of the README: `make run` and `make test`. Both install what
# is missing first (scripts/setup.sh is idempotent), then build incrementally.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local

.PHONY: all setup configure build run test install deb bench fuzz soak lint format clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The program with its desktop entry, icons and metadata under $(PREFIX)
# (DESTDIR, if set, is put in front of it).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# A Debian package of the same files under /usr, in $(BUILD)/package.
deb: build
	cmake --build $(BUILD) --target package

bench: build
	@bash scripts/bench.sh

fuzz: setup
	@bash scripts/fuzz.sh

soak: build
	@bash scripts/soak.sh

lint: configure
	@run-clang-tidy -p $(BUILD) -quiet 'src/' || true

format:
	@find src tests bench fuzz -name '*.cpp' -o -name '*.h' -o -name '*.c' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-fuzz
