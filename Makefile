# Tarnwick: `make run` builds and starts the app against the stand-in server; `make test` runs
# every suite. Both install what is missing first.
BUILD ?= build
SANITIZE_BUILD ?= build-asan
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=

.PHONY: all deps frontend build test sanitize sanitize-build sanitize-configure run format clean

all: build

deps:
	bash scripts/install-deps

frontend: deps
	@if [ -f frontend/package.json ]; then cd frontend && npm run build; fi

build: frontend
	cmake -S desktop -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD)

test: build
	bash scripts/run-tests $(BUILD)

# The C++ suites built with AddressSanitizer and UBSan, in a build tree of their own; CI runs it
# after `make test` (.ci/run), having built the tree beside make test's suites. The page's suites
# and the real-app flows, which drive a program built without them, stay out. A tree that gives
# ctest no test to run fails, as CI counts it. The tree embeds a copy of the built page, taken
# when it is configured, so that the page being built again meanwhile never reaches it half
# written.
sanitize: sanitize-build
	TW_SANITIZE=address bash scripts/with-test-env ctest --test-dir $(SANITIZE_BUILD) \
	  -LE '^(frontend|e2e)$$' --no-tests=error --output-on-failure --timeout 900 -j4

sanitize-build: sanitize-configure
	cmake --build $(SANITIZE_BUILD)

sanitize-configure: frontend
	rm -rf $(SANITIZE_BUILD)/page
	mkdir -p $(SANITIZE_BUILD)
	cp -R dist $(SANITIZE_BUILD)/page
	cmake -S desktop -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DTARNWICK_SANITIZE=address -DTW_DIST_DIR=$(abspath $(SANITIZE_BUILD)/page) $(CMAKE_FLAGS)

run: build
	bash scripts/run-demo $(BUILD)

# Both halves: the C++ with the repo's .clang-format, the page with its Prettier settings
# (installed from the page's lock first when missing).
format:
	find desktop -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i
	@if [ ! -x frontend/node_modules/.bin/prettier ]; then \
	  cd frontend && npm ci --no-audit --no-fund; fi
	cd frontend && npm run --silent format

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) dist
