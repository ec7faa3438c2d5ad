# Set-up, build, run and test on Debian 12.

BUILD      ?= build
SAN_BUILD  ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 20
JOBS       ?= $(shell nproc)
PACKAGES   := cmake g++ make pkg-config clang libclang-rt-14-dev libgtest-dev libgmock-dev \
              libbenchmark-dev libncurses-dev libtermkey-dev libpulse-dev pulseaudio \
              pulseaudio-utils libasound2-dev libasound2-plugins tmux python3-numpy sox
SUDO       := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: deps build run test sanitize tsan fuzz bench format clean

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
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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
# shows before the long end-to-end runs.
test: deps build sanitize tsan fuzz
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Each fuzz target runs briefly from an empty corpus.
fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVK_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; echo "fuzzing $$f"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -timeout=5 > $(FUZZ_BUILD)/fuzz.log 2>&1 || \
	    { tail -n 40 $(FUZZ_BUILD)/fuzz.log; exit 1; }; tail -n 1 $(FUZZ_BUILD)/fuzz.log; \
	done

# The terminal and sound benchmarks run the program with its sound going into
# a private PulseAudio server, as the audio benchmark does for its own test
# program; the sound benchmark sets it against a native client of that server.
bench: deps build
	bash tests/audio/private_pulse.sh $(BUILD)/bench/bench_terminal
	bash tests/audio/private_pulse.sh $(BUILD)/bench/bench_sound
	$(BUILD)/bench/audio/bench_audio

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
