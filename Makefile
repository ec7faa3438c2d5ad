# Set-up, build, run and test on Debian 12.

BUILD      ?= build
SAN_BUILD  ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 20
WEB_BUILD  ?= build-web
WEB_PORT   ?= 8000
# Debian's emcc needs its JavaScript tools on the module path when the
# node first on PATH is not Debian's own.
WEB_ENV    := NODE_PATH=/usr/share/nodejs
JOBS       ?= $(shell nproc)
PACKAGES   := cmake g++ make pkg-config clang libclang-rt-14-dev libgtest-dev libgmock-dev \
              clang-format clang-tidy shellcheck pyflakes3 \
              libbenchmark-dev libncurses-dev libtermkey-dev libpulse-dev pulseaudio \
              pulseaudio-utils libasound2-dev libasound2-plugins tmux python3-numpy sox
# The web page's build, and the browser its test drives.
WEB_PACKAGES  := cmake make emscripten libtermkey-dev
TEST_PACKAGES := chromium
SUDO       := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: deps build run test lint sanitize tsan fuzz bench format clean web web-deps test-deps serve

# Installs whichever of the packages are missing.
deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | \
	  grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVK_WEB_BUILD=$(abspath $(WEB_BUILD)) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	./$(BUILD)/quorvantelidaskope

sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQVK_SANITIZE=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)

# The sound card's tests under the thread sanitizer: the program thread and
# the stream's thread share a queue and a few figures.
tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQVK_TSAN=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target audio_output_tests
	$(TSAN_BUILD)/tests/audio/audio_output_tests --gtest_brief=1

# The quick unit tests under the sanitizers first, so that a fault there
# shows before the long end-to-end runs; the real-terminal and whole-program
# runs under the sanitizers last. Lint runs beside the fuzz targets, which
# leave most cores free while they fuzz. The web page's test runs in the
# build's ctest against $(WEB_BUILD).
test: deps test-deps build sanitize tsan web
	$(MAKE) --no-print-directory -j2 --output-sync=target lint fuzz
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L e2e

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
# program; the sound benchmark sets it against a native client of that server.
# The web benchmark loads the page in headless Chromium and times the worklet.
bench: deps test-deps build web
	bash tests/audio/private_pulse.sh $(BUILD)/bench/bench_terminal
	bash tests/audio/private_pulse.sh $(BUILD)/bench/bench_sound
	$(BUILD)/bench/audio/bench_audio
	/usr/bin/python3 bench/web/bench_web.py $(WEB_BUILD)

# The same program in a web page: $(WEB_BUILD)/index.html and its files.
web-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WEB_PACKAGES)"

test-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(TEST_PACKAGES)"

web: web-deps
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

serve: web
	/usr/bin/python3 host/web/serve.py $(WEB_BUILD) $(WEB_PORT)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(WEB_BUILD)
