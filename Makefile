# One command each: deps, build, test, demo, bench, fuzz, screenshots.
NATIVE := build/native
WIN32  := build/win32
JOBS   ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release $(if $(CI),-DSFX_WERROR=ON)

.PHONY: deps build native win32 test demo bench fuzz screenshots clean

deps:
	@scripts/install-deps.sh

native: deps
	cmake -S . -B $(NATIVE) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

win32: native
	cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DSFX_NATIVE_TOOLS=$(abspath $(NATIVE)) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(WIN32) -j $(JOBS)

build: native win32

# Every test: unit, integration, fuzz smoke runs, the sanitizer build, and the
# real stub under Wine. Select a part with TESTS=regex (ctest -R).
test: build
	ctest --test-dir $(NATIVE) --output-on-failure -j $(JOBS) $(if $(TESTS),-R '$(TESTS)')

demo: build
	@scripts/demo.sh

bench: build
	@scripts/bench.sh

fuzz: build
	@scripts/fuzz.sh $(FUZZ_SECONDS)

screenshots: build
	@scripts/screenshots.sh

clean:
	rm -rf build
