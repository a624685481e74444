# The two commands: `make test` and `make run`. Both install what is missing, configure and build.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

ifeq ($(CI),true)
  PRESET ?= ci
  BUILD_DIR = build-ci
else
  PRESET ?= dev
endif

.PHONY: all deps configure build test run clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	@$(BUILD_DIR)/brevisto $(ARGS)

clean:
	@rm -rf build build-ci build-release
