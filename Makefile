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
# web page's test drives chromium.
TEST_PACKAGES := clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
                 libasound2-plugins pulseaudio-utils tmux python3-numpy sox man-db \
                 groff-base shellcheck chromium
# The web page's build.
WEB_PACKAGES := cmake make emscripten libtermkey-dev
# The sound servers whose private instances the tests start. They are
# installed only on a machine without a sound server (no pulseaudio,
# pipewire-pulse, pipewire or JACK); pipewire-alsa never, as it conflicts
# with pulseaudio.
SERVER_PACKAGES := pulseaudio pipewire pipewire-pulse wireplumber
# A Debian package of the program.
DEB_PACKAGES := build-essential debhelper dpkg-dev lintian

.PHONY: deps deps-run deps-test deps-deb program build run test sanitize tsan fuzz bench format \
        install uninstall deb sound-servers clean web web-deps serve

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
# runs under the sanitizers last. The web page's test runs in the build's
# ctest against $(WEB_BUILD).
test: deps-test build sanitize tsan fuzz web
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L e2e

# Each fuzz target runs briefly, from the seeds in fuzz/corpus/NAME where
# there are any; what it finds goes into the build's own corpus.
fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVK_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; echo "fuzzing $$f"; \
	  name=$$(basename "$$f"); mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -timeout=5 $(FUZZ_BUILD)/corpus/$$name \
	    $$(ls -d fuzz/corpus/$$name 2>/dev/null) > $(FUZZ_BUILD)/fuzz.log 2>&1 || \
	    { tail -n 40 $(FUZZ_BUILD)/fuzz.log; exit 1; }; tail -n 1 $(FUZZ_BUILD)/fuzz.log; \
	done

# The terminal benchmark runs the program with its sound going into a private
# PulseAudio server, as the audio benchmark does for its own test program.
# The web benchmark loads the page in headless Chromium and times the worklet.
bench: deps-test build web
	bash tests/audio/private_pulse.sh $(BUILD)/bench/bench_terminal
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
