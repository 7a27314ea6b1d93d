# The two commands of the README: `make play` builds and starts the game in a window (with a local
# score service, so the world competition works out of the box); `make test` builds and runs every
# test: the unit tests a second time with Clang under AddressSanitizer and UndefinedBehaviorSanitizer
# (the build the fuzz targets and clang-tidy use too), the threaded ones under ThreadSanitizer.

BUILD       ?= build
TSAN_BUILD  ?= build-tsan
CLANG_BUILD ?= build-clang
FUZZ_SECONDS ?= 15
WEB_BUILD   ?= build-web
JOBS        ?= $(shell nproc)
CMAKE_ARGS  ?=
SCORES_ADDR ?= 127.0.0.1:8080
WEB_HOST    ?= 127.0.0.1
ANDROID_BUILD ?= build-android
# The score service the Android package uses (`make android SCORES=https://...`); none by default.
SCORES      ?=
# For developers and CI every warning is an error; a plain cmake build (a packager's) keeps them
# warnings.
DEV_ARGS    := -G Ninja -DTOLVEX_WARNINGS_AS_ERRORS=ON
# Debian's ccache, when installed (`make deps` installs it), compiles each unchanged file once: its
# cache lives in ~/.cache/ccache, so a second checkout or a CI machine that keeps ~/.cache builds
# warm. Paths under the checkout are hashed relative to it and the working directory is left out,
# so two clones in different places share their results (the debug information may then name the
# other clone's folder). It reads the headers a file uses from the compiler's own dependency list
# rather than running the preprocessor once more, which a fresh machine's every file would pay.
CCACHE      := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
DEV_ARGS    += -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_DEPEND := 1
endif

.PHONY: all deps build play test test-fast clang-build test-asan test-tsan test-clang test-install test-fuzz web bench-web play-web test-web android test-android assets bench format format-check lint lint-changed clean
# The steps of one target run in the order written (each build is parallel inside itself).
.NOTPARALLEL:

all: build

# Only `make deps` and the two README commands install packages; `make build` never does.
deps:
	@scripts/install-deps.sh build check server

# The benchmarks are built by `make bench` (and compiled, not run, by the Clang build of `make test`).
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(DEV_ARGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The game and the score service only: no tests, no benchmarks.
play:
	@scripts/install-deps.sh build
	@$(MAKE) --no-print-directory $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tolvex tolvex-scores
	@scripts/play.sh $(BUILD) $(SCORES_ADDR)

test: deps test-fast test-asan test-tsan test-install test-fuzz test-web test-android

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# One Clang build of the whole tree (benchmarks included, so neither compiler breaks unseen) serves
# three checks: the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz
# targets (everything instrumented for the fuzzer's coverage, which the tests do not mind), and
# clang-tidy's compile commands. Debug (every assertion kept) at -O1, as AddressSanitizer's own
# documentation advises for a reasonable speed: unoptimised, the sanitized tests run much slower
# and check nothing more.
$(CLANG_BUILD)/build.ninja:
	cmake -S . -B $(CLANG_BUILD) $(DEV_ARGS) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
		'-DCMAKE_CXX_FLAGS_DEBUG=-g -O1' -DTOLVEX_FUZZ=ON -DTOLVEX_BENCH=ON $(CMAKE_ARGS)

clang-build: $(CLANG_BUILD)/build.ninja
	cmake --build $(CLANG_BUILD) -j $(JOBS)

# The unit tests with Clang under the sanitizers; the end-to-end runs and the autoplayer's survival
# measure already ran on the normal build (the soak benchmark plays the autoplayer under the
# sanitizers).
test-asan: clang-build
	cd $(CLANG_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) -E 'EndToEnd|AutoplaySurvival'

# The Clang build's tests are the sanitized ones above.
test-clang: test-asan

# The tests of what runs on threads of its own (the HTTP worker, the network probe, the store's
# saver, the score service's writer and its request threads) under ThreadSanitizer: only those
# programs are built (ctest names the others *_NOT_BUILT; the end-to-end runs need the game). With
# Clang: GCC 12 at -O1 under the sanitizers reports uninitialised values inside libstdc++'s
# std::regex that are not there.
TSAN_TARGETS := tolvex_engine_tests tolvex_server_tests
$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) $(DEV_ARGS) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
		'-DCMAKE_CXX_FLAGS_DEBUG=-g -O1' -DTOLVEX_SANITIZE=thread $(CMAKE_ARGS)

test-tsan: $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --output-on-failure -j $(JOBS) -E '_NOT_BUILT$$|EndToEnd'

# The game for a phone's browser, built into $(WEB_BUILD)/site (the libraries it links are built
# once from Debian's source packages and cached in ~/.cache/tolvex).
web:
	@scripts/install-deps.sh web
	@scripts/build-web.sh $(WEB_BUILD)

# The benchmarks' page, $(WEB_BUILD)/bench-site: the site with the exports bench/web/step.js and
# glide.js time the run through. Never shipped; `make web` does not build it.
bench-web:
	@scripts/install-deps.sh web
	@scripts/build-web.sh $(WEB_BUILD) bench-site

# The site with a local score service and a static server on loopback.
play-web: web build
	@scripts/play-web.sh $(WEB_BUILD)/site $(BUILD)/bin/tolvex-scores $(WEB_HOST)

# The web build in a real browser: Debian's chromium, headless, driven by puppeteer-core from npm.
test-web: web build
	@cd tests/web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund --loglevel=error; }
	cd tests/web && TOLVEX_SITE=$(CURDIR)/$(WEB_BUILD)/site TOLVEX_SCORES_BIN=$(CURDIR)/$(BUILD)/bin/tolvex-scores node --test

# The site as an Android app, $(ANDROID_BUILD)/tolvex.apk, signed (the README's "Android" says how).
android: web
	@scripts/install-deps.sh android
	@scripts/build-android.sh $(WEB_BUILD)/site $(ANDROID_BUILD) '$(SCORES)'

# What can be checked of the package without a phone, and the site served as the package serves it.
test-android: android
	android/check-apk.sh $(ANDROID_BUILD)/tolvex.apk $(WEB_BUILD)/site '$(SCORES)'
	@cd tests/web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund --loglevel=error; }
	cd tests/web && TOLVEX_APK=$(CURDIR)/$(ANDROID_BUILD)/tolvex.apk node --test android.test.js

assets:
	@scripts/install-deps.sh assets
	tools/assets/generate.sh

bench: $(BUILD)/build.ninja
	@scripts/install-deps.sh bench
	cmake -S . -B $(BUILD) -DTOLVEX_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	@echo "Benchmarks are in $(BUILD)/bench; see docs/performance.md for how each figure was taken."

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails when a file is not formatted as `make format` would leave it.
format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# clang-tidy (checks in .clang-tidy) over the game and the score service, as the Clang build
# compiles them: `make lint` over the whole tree, `make lint-changed` (what CI runs) over the files a
# change touches and those that include them (scripts/lint.sh says against what).
lint: $(CLANG_BUILD)/build.ninja
	scripts/lint.sh $(CLANG_BUILD) $(JOBS)

lint-changed: $(CLANG_BUILD)/build.ninja
	scripts/lint.sh $(CLANG_BUILD) $(JOBS) --changed $(LINT_BASE)

# A packager's build of a copy of the sources, installed into a temporary prefix, then run with the
# sources and the build gone. Through ccache when there is one: compiled as `make build` compiles,
# it finds every file that build compiled in the cache.
test-install:
	$(if $(CCACHE),CMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)) tests/install/check_install.sh $(JOBS)

# Each fuzz target for FUZZ_SECONDS on its seed corpus, all at once (docs/fuzzing.md for long runs).
test-fuzz: $(CLANG_BUILD)/build.ninja
	cmake --build $(CLANG_BUILD) -j $(JOBS) --target fuzz
	scripts/fuzz.sh $(CLANG_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(CLANG_BUILD) $(WEB_BUILD) $(ANDROID_BUILD)
