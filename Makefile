# One command each: deps, build, install, test, demo, bench, fuzz, fuzz-report, screenshots.
NATIVE   := build/native
WIN32    := build/win32
WIN64    := build/win64
SANITIZE := build/sanitize
JOBS   ?= $(shell nproc)
PREFIX ?= /usr/local
# Where the kernel refuses 32-bit programs, their emulator's registration is lost on
# reboot: every target that starts Wine renews it first.
ENSURE_I386 = [ "$${SFX_WINE_NO32:-0}" != 0 ] || scripts/i386-emulation.sh ensure
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release $(if $(CI),-DSFX_WERROR=ON)

.PHONY: deps build install native win32 win64 test sanitize-test demo bench fuzz fuzz-report screenshots clean

deps:
	@scripts/install-deps.sh

native: deps
	cmake -S . -B $(NATIVE) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

win32: native
	cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DSFX_NATIVE_TOOLS=$(abspath $(NATIVE)) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(WIN32) -j $(JOBS)

win64: native
	cmake -S . -B $(WIN64) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DSFX_NATIVE_TOOLS=$(abspath $(NATIVE)) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(WIN64) -j $(JOBS)

build: native win32 win64

# mksfx, sfxrun and the stubs under PREFIX (bin/, share/tarvix/), staged under
# DESTDIR when it is given.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(NATIVE) --prefix $(PREFIX)

# Every test: unit, integration, fuzz smoke runs, the sanitizer build, and the
# real stub under Wine. Select a part with TESTS=regex (ctest -R).
# The Wine tier runs both stubs (the PE32 stub through an emulator where the kernel
# refuses 32-bit programs); the probe says how at the top.
test: build
	@$(ENSURE_I386)
	@scripts/wine-env.sh probe || [ $$? = 3 ]
	ctest --test-dir $(NATIVE) --output-on-failure -j $(JOBS) $(if $(TESTS),-R '$(TESTS)')
	$(if $(TESTS),,@$(MAKE) --no-print-directory sanitize-test)

# The native unit and integration tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a tree of their own. Wine, the stubs' own checks
# and memcheck run only in the plain tree.
sanitize-test: build
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_SANITIZE=ON \
	  $(if $(CI),-DSFX_WERROR=ON) >/dev/null
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS) -E '^(wine|wine64|stub|memcheck)\.|^hardening\.(wine|wine64|signed_wine)'

demo: build
	@$(ENSURE_I386)
	@scripts/demo.sh

bench: build
	@scripts/bench.sh

fuzz: build
	@scripts/fuzz.sh $(FUZZ_SECONDS)

fuzz-report:
	@scripts/fuzz-report.sh

screenshots: build
	@$(ENSURE_I386)
	@scripts/screenshots.sh

clean:
	rm -rf build
