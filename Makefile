# Set-up, build, run and test on Debian 12 and 13. Without make, ./run.sh and
# ./test.sh install what is missing and then come here.

BUILD      ?= build
SAN_BUILD  ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
DEB_BUILD  ?= build-deb
FUZZ_SECONDS ?= 20
WEB_BUILD  ?= build-web
WEB_PORT   ?= 8000
# Debian's emcc needs its JavaScript tools on the module path when the
# node first on PATH is not Debian's own.
WEB_ENV    := NODE_PATH=/usr/share/nodejs
JOBS       ?= $(shell nproc)
# The tests' Python modules leave no compiled copies beside their sources.
export PYTHONDONTWRITEBYTECODE := 1
# Warnings are errors here and in CI; `make QVK_WERROR=OFF` keeps them
# warnings (as the Debian package build does, whose compiler may be newer).
QVK_WERROR ?= ON
WERROR     := -DQVK_WERROR=$(QVK_WERROR)
PREFIX     ?= /usr/local
DESTDIR    ?=

# The package lists (tools/packages.sh reads them from here, one NAME :=
# list each). Running needs the compiler and make, and what the program's
# build needs: CMake, pkg-config and the development files of the libraries
# it links, listed once, as the Build-Depends of debian/control.
RUN_PACKAGES := g++ make
# The tests and benchmarks need their own tools besides; pulseaudio-utils
# holds the clients (pactl, parecord) of whichever server is installed; the
# web page's tests drive chromium and firefox-esr; lint needs clang-format,
# clang-tidy, shellcheck and pyflakes3; npm brings eslint into the build
# (nothing is installed for the whole machine).
TEST_PACKAGES := clang libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev \
                 libasound2-plugins pulseaudio-utils tmux python3-numpy sox man-db \
                 groff-base shellcheck chromium firefox-esr clang-format clang-tidy pyflakes3 npm \
                 rtkit
# The web page's build.
WEB_PACKAGES := cmake make emscripten
# The sound servers whose private instances the tests start. They are
# installed only on a machine without a sound server (no pulseaudio,
# pipewire-pulse, pipewire or JACK); pipewire-alsa never, as it conflicts
# with pulseaudio.
SERVER_PACKAGES := pulseaudio pipewire pipewire-pulse wireplumber
# A Debian package of the program.
DEB_PACKAGES := build-essential debhelper dpkg-dev lintian

.PHONY: deps deps-run deps-test deps-deb program build run test test-beside test-sanitize-e2e check lint $(LINT) lint-configure sanitize tsan fuzz bench soak \
        format install uninstall deb sound-servers clean web web-deps serve

# Each installs whichever of its packages are missing.
deps: deps-test
deps-run:
	@sh tools/packages.sh need run
deps-test:
	@sh tools/packages.sh need test
deps-deb:
	@sh tools/packages.sh need deb
web-deps:
	@sh tools/packages.sh need web

# The sound servers installed here: the tests start private instances of
# those installed only (PulseAudio, PipeWire with pipewire-pulse) and skip
# the others.
sound-servers:
	@sh tools/packages.sh servers | grep . || echo none

# The program alone; the tests too where their tools are installed.
program:
	cmake -S . $(WERROR) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target quorvantelidaskope

build:
	cmake -S . $(WERROR) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVK_TESTS=ON \
	  -DQVK_WEB_BUILD=$(abspath $(WEB_BUILD)) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: deps-run program
	./$(BUILD)/quorvantelidaskope

sanitize:
	cmake -S . $(WERROR) -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQVK_SANITIZE=ON -DQVK_TESTS=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)

# The sound card's tests under the thread sanitizer: the program thread and
# the stream's thread share a queue and a few figures. First on the fake back
# end, then through libpulse and ALSA into a private server: PulseAudio's, or
# PipeWire's where PulseAudio is not installed.
TSAN_PLAY := bash tests/audio/tsan_backends.sh $(TSAN_BUILD)/tests/audio/play_sequence
tsan:
	cmake -S . $(WERROR) -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQVK_TSAN=ON -DQVK_TESTS=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target audio_output_tests play_sequence
	$(TSAN_BUILD)/tests/audio/audio_output_tests --gtest_brief=1
	QVK_ANY_PULSE_SERVER=1 bash tests/audio/private_pulse.sh --rate 48000 --channels 2 $(TSAN_PLAY)

# The quick unit tests under the sanitizers first, so that a fault there
# shows before the long end-to-end runs; then the build's tests and the
# real-terminal and whole-program runs under the sanitizers, both at once:
# those tests mostly wait on sound played in real time, which leaves the
# cores idle half the time when either runs alone. Lint runs beside
# the fuzz targets, which leave most cores free while they fuzz. The web
# page's test runs in the build's ctest against $(WEB_BUILD), once: the
# sanitizers build no page. Most end-to-end tests play sound in real time
# into a private server of their own and wait on it, so ctest runs six
# tests beside one a core; those that time against the machine's clock
# (label timing) run last, one at a time, with nothing of the suite beside
# them, in the build only: under the sanitizers the same paths run in the
# other end-to-end tests, and the sanitizers' slowness is no timing to judge.
# Of the tone sets the sanitizers run the short ones: every pitch again
# takes the path of the few, and three whole sets at once under the
# sanitizers starved the private servers of a busy two-core machine. The
# search runs, which judge whole tones of a real run as the timed tests do,
# run in the build only, for the same reason (the unit tests run the search
# under the sanitizers).
# The page is built where Emscripten is installed or can be; where it
# cannot be, its tests skip and say so (a page that fails to build fails).
# Each ctest run writes a JUnit report, from which the end says which tests
# were skipped and why.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 6 )))
CTEST = ctest --output-on-failure -j $(TEST_JOBS) --output-junit
TIMED = ctest --output-on-failure -L timing --output-junit
SKIPPED = /usr/bin/python3 tools/skip_summary.py
REPORTS = $(SAN_BUILD)/unit.xml $(BUILD)/all.xml $(SAN_BUILD)/e2e.xml $(BUILD)/timing.xml
test: deps-test build sanitize tsan
	@if sh tools/packages.sh need web; then $(MAKE) --no-print-directory web; else \
	  echo "The page cannot be built here (no Emscripten): its tests will skip."; fi
	$(MAKE) --no-print-directory -j2 --output-sync=target lint fuzz
	cd $(SAN_BUILD) && $(CTEST) $(abspath $(SAN_BUILD))/unit.xml -L unit
	$(MAKE) --no-print-directory -j2 --output-sync=target test-beside test-sanitize-e2e
	cd $(BUILD) && $(TIMED) $(abspath $(BUILD))/timing.xml
	@$(SKIPPED) $(REPORTS)
test-beside:
	cd $(BUILD) && $(CTEST) $(abspath $(BUILD))/all.xml -LE timing
test-sanitize-e2e:
	cd $(SAN_BUILD) && $(CTEST) $(abspath $(SAN_BUILD))/e2e.xml -L e2e -LE 'web|timing' -E '_all$$|^search_run_'

# For developers: the build and the unit tests, in seconds.
check: build
	cd $(BUILD) && $(CTEST) $(abspath $(BUILD))/unit.xml -L unit
	@$(SKIPPED) $(BUILD)/unit.xml

# The fuzz targets run at once, each from its committed seed corpus.
fuzz:
	CXX=clang++ cmake -S . $(WERROR) -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVK_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Formatting, clang-tidy with the checks in .clang-tidy, the include
# direction, shellcheck on the scripts, pyflakes on the Python tests and
# eslint on the page's JavaScript, each a target of its own, so that
# `make -k lint` shows every kind of fault at once. The file lists come from
# the tree itself, not from version control, and an empty list fails.
# clang-tidy checks the files the build compiles, with its compile commands,
# and its output is shown; a file that passed is checked again once anything
# it reads has changed (tests/lint/tidy.py).
SOURCES := /usr/bin/python3 tests/lint/source_files.py .
LINT    := lint-format lint-includes lint-shell lint-python lint-js lint-tidy lint-tidy-web
lint: $(LINT)
lint-format:
	files=$$($(SOURCES) '*.cpp' '*.h') && clang-format --dry-run -Werror $$files </dev/null
lint-includes:
	/usr/bin/python3 tests/lint/check_includes.py .
lint-shell:
	files=$$($(SOURCES) '*.sh') && shellcheck $$files .ci/run </dev/null
lint-python:
	files=$$($(SOURCES) '*.py') && pyflakes3 $$files </dev/null
lint-configure:
	cmake -S . $(WERROR) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVK_TESTS=ON >/dev/null
lint-tidy: lint-configure
	/usr/bin/python3 tests/lint/tidy.py $(BUILD) $(JOBS) --extra-arg=-Wno-sign-conversion
# The page's JavaScript with eslint, installed from npm into the build (its
# cache too), and its configuration beside it, where it finds its modules.
ESLINT := $(BUILD)/eslint
lint-js:
	files=$$($(SOURCES) '*.js' '*.mjs') && \
	  npm_config_cache=$(abspath $(ESLINT))/cache npm install --no-save --no-package-lock \
	    --no-audit --no-fund --loglevel=error --prefix $(ESLINT) eslint@9.39.5 globals@15.15.0 && \
	  cp tests/lint/eslint.config.mjs $(ESLINT)/ && \
	  $(ESLINT)/node_modules/.bin/eslint --config $(ESLINT)/eslint.config.mjs $$files </dev/null
# The web page's own C++, against its WebAssembly target and Emscripten's
# headers.
lint-tidy-web: lint-configure
	$(WEB_ENV) emcmake cmake -S . $(WERROR) -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	/usr/bin/python3 tests/lint/tidy.py --besides $(BUILD) $(WEB_BUILD) $(JOBS) \
	  --extra-arg=--target=wasm32-unknown-emscripten --extra-arg=-Wno-sign-conversion \
	  --extra-arg=--sysroot=$$($(WEB_ENV) em-config CACHE)/sysroot

# The terminal and sound benchmarks run the program with its sound going into
# a private PulseAudio server, as the audio benchmark does for its own test
# program; the sound benchmark sets it against a native client of that server,
# in a private PulseAudio and then in a private PipeWire.
# The web benchmark loads the page in headless Chromium and times the worklet.
bench: deps-test build web
	bash tests/audio/private_pulse.sh $(BUILD)/bench/bench_terminal
	bash tests/audio/private_pulse.sh --sink-args format=float32le $(BUILD)/bench/bench_sound
	bash tests/audio/private_pipewire.sh --rate 48000 --channels 2 $(BUILD)/bench/bench_sound
	bash tests/audio/private_pulse.sh --sink-args format=float32le $(BUILD)/bench/bench_silence
	bash tests/audio/private_pipewire.sh --rate 48000 --channels 2 $(BUILD)/bench/bench_silence
	$(BUILD)/bench/audio/bench_audio
	$(BUILD)/bench/bench_keys
	/usr/bin/python3 bench/web/bench_web.py $(WEB_BUILD)
	/usr/bin/python3 bench/history/bench_history.py $(BUILD)/quorvantelidaskope

# Whole runs of the program under load, 20 on each of a private PulseAudio
# and a private PipeWire, every recording checked for gaps, lost or doubled
# blocks and shortened tones (SOAK_RUNS sets how many).
SOAK_RUNS ?= 20
soak: deps-test build
	bash tests/e2e/soak.sh $(BUILD)/quorvantelidaskope $(SOAK_RUNS)

# The same program in a web page: $(WEB_BUILD)/index.html and its files.
web: web-deps
	$(WEB_ENV) emcmake cmake -S . $(WERROR) -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

serve: web
	/usr/bin/python3 host/web/serve.py $(WEB_BUILD) $(WEB_PORT)

# The program and its manual page under PREFIX, staged under DESTDIR.
# The folders that install makes are noted in the build, and uninstall
# removes them when they are empty.
INSTALLED_DIRS := sh tools/install_dirs.sh
install: program
	$(INSTALLED_DIRS) record $(BUILD)/installed-dirs "$(DESTDIR)$(PREFIX)/bin" \
	  "$(DESTDIR)$(PREFIX)/share/man/man1"
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	rm -f "$(DESTDIR)$(PREFIX)/bin/quorvantelidaskope" \
	      "$(DESTDIR)$(PREFIX)/share/man/man1/quorvantelidaskope.1"
	$(INSTALLED_DIRS) remove $(BUILD)/installed-dirs "$(or $(DESTDIR),$(PREFIX))"

# The Debian package, built from a clean copy of the sources in $(DEB_BUILD),
# where the .deb lands; lintian checks it.
deb: deps-deb
	rm -rf $(DEB_BUILD)
	mkdir -p $(DEB_BUILD)/src
	tar -cf - --exclude='./build*' --exclude=./.git --exclude='./obj-*' . | tar -xf - -C $(DEB_BUILD)/src
	cd $(DEB_BUILD)/src && dpkg-buildpackage -us -uc -b
	lintian --fail-on error $(DEB_BUILD)/*.changes
	@ls $(DEB_BUILD)/*.deb

format:
	files=$$($(SOURCES) '*.cpp' '*.h') && clang-format -i $$files

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(DEB_BUILD) $(WEB_BUILD)
