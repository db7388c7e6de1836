# Tarnwick: `make run` builds and starts the app against the stand-in server; `make test` runs
# every suite. Both install what is missing first.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=

.PHONY: all deps frontend build test run format clean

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

run: build
	bash scripts/run-demo $(BUILD)

format:
	find desktop -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i
	@if [ -d frontend/node_modules/.bin ] && [ -x frontend/node_modules/.bin/prettier ]; then \
	  cd frontend && npx prettier --write src tests; fi

clean:
	rm -rf $(BUILD) dist
