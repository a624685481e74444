# The two commands: `make test` and `make run`. Both install what is missing, configure and build.
JOBS ?= $(shell nproc)

ifeq ($(CI),true)
  PRESET ?= ci
else
  PRESET ?= dev
endif
# Each preset builds in its own folder (the binaryDir of CMakePresets.json).
BUILD_DIR_dev = build
BUILD_DIR_ci = build-ci
BUILD_DIR_release = build-release
BUILD_DIR ?= $(BUILD_DIR_$(PRESET))

.PHONY: all deps configure build test run clean format-check

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@if [ -f $(BUILD_DIR)/CTestTestfile.cmake ]; then \
	  cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600; \
	else echo "make test: the $(PRESET) preset builds no tests"; fi

run: build
	@$(BUILD_DIR)/brevisto $(ARGS)

format-check: deps
	@bash scripts/check-format

clean:
	@rm -rf build build-ci build-release
