# Set-up, build, run and test on Debian 12. Without make, ./run.sh and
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
PREFIX     ?= /usr/local
DESTDIR    ?=

# The package lists (tools/packages.sh reads them from here, one NAME :=
# list each). Running needs the compiler, the build tools and the
# development files of the libraries the program links.
RUN_PACKAGES := g++ cmake make pkg-config libtermkey-dev libncurses-dev libpulse-dev \
                libasound2-dev
# The tests and benchmarks need their own tools besides; pulseaudio-utils
# holds the clients (pactl, parecord) of whichever server is installed; the
# web page's test drives chromium; lint needs clang-format, clang-tidy,
# shellcheck and pyflakes3.
TEST_PACKAGES := clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
                 libasound2-plugins pulseaudio-utils tmux python3-numpy sox man-db \
                 groff-base shellcheck chromium clang-format clang-tidy pyflakes3
# The web page's build.
WEB_PACKAGES := cmake make emscripten libtermkey-dev
# The sound servers whose private instances the tests start. They are
# installed only on a machine without a sound server (no pulseaudio,
# pipewire-pulse, pipewire or JACK); pipewire-alsa never, as it conflicts
# with pulseaudio.
SERVER_PACKAGES := pulseaudio pipewire pipewire-pulse wireplumber
# A Debian package of the program.
DEB_PACKAGES := build-essential debhelper dpkg-dev lintian

.PHONY: deps deps-run deps-test deps-deb program build run test lint sanitize tsan fuzz bench \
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
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target quorvantelidaskope

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVK_TESTS=ON \
	  -DQVK_WEB_BUILD=$(abspath $(WEB_BUILD)) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: deps-run program
	./$(BUILD)/quorvantelidaskope

sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQVK_SANITIZE=ON -DQVK_TESTS=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)

# The sound card's tests under the thread sanitizer: the program thread and
# the stream's thread share a queue and a few figures.
tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQVK_TSAN=ON -DQVK_TESTS=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target audio_output_tests
	$(TSAN_BUILD)/tests/audio/audio_output_tests --gtest_brief=1

# The quick unit tests under the sanitizers first, so that a fault there
# shows before the long end-to-end runs; the real-terminal and whole-program
# runs under the sanitizers last. Lint runs beside the fuzz targets, which
# leave most cores free while they fuzz. The web page's test runs in the
# build's ctest against $(WEB_BUILD), once: the sanitizers build no page.
test: deps-test build sanitize tsan web
	$(MAKE) --no-print-directory -j2 --output-sync=target lint fuzz
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L e2e -LE web

# The fuzz targets run at once, each from its committed seed corpus.
fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVK_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Formatting, clang-tidy with the checks in .clang-tidy, the include
# direction, shellcheck on the scripts and pyflakes on the Python tests.
# clang-tidy checks the files the build compiles, with its compile commands.
lint:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')
	/usr/bin/python3 tests/lint/check_includes.py .
	shellcheck $$(git ls-files '*.sh') .ci/run
	pyflakes3 $$(git ls-files '*.py')
	/usr/bin/python3 tests/lint/compiled_files.py $(BUILD) | xargs -P $(JOBS) -n 4 \
	  clang-tidy -p $(BUILD) --quiet --extra-arg=-Wno-sign-conversion 2>/dev/null

# The terminal and sound benchmarks run the program with its sound going into
# a private PulseAudio server, as the audio benchmark does for its own test
# program; the sound benchmark sets it against a native client of that server,
# in a private PulseAudio and then in a private PipeWire.
# The web benchmark loads the page in headless Chromium and times the worklet.
bench: deps-test build web
	bash tests/audio/private_pulse.sh $(BUILD)/bench/bench_terminal
	bash tests/audio/private_pulse.sh --sink-args format=float32le $(BUILD)/bench/bench_sound
	bash tests/audio/private_pipewire.sh --rate 48000 --channels 2 $(BUILD)/bench/bench_sound
	$(BUILD)/bench/audio/bench_audio
	/usr/bin/python3 bench/web/bench_web.py $(WEB_BUILD)

# The same program in a web page: $(WEB_BUILD)/index.html and its files.
web: web-deps
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

serve: web
	/usr/bin/python3 host/web/serve.py $(WEB_BUILD) $(WEB_PORT)

# The program and its manual page under PREFIX, staged under DESTDIR.
install: program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	rm -f "$(DESTDIR)$(PREFIX)/bin/quorvantelidaskope" \
	      "$(DESTDIR)$(PREFIX)/share/man/man1/quorvantelidaskope.1"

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
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(DEB_BUILD) $(WEB_BUILD)
