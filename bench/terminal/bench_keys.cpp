// Decodes what a terminal sends, as the terminal back end does, in reads of
// 4096 bytes: typed text, keys with escape sequences, and the replies and
// reports that a terminal sends on its own. Prints each one's rate in MB/s
// and keys per second, and its time against the C library's own UTF-8
// decoder (mbrtowc) reading the same bytes in the same run, the reference
// that travels between machines. Prints figures; asserts nothing.
//
// Usage: bench_keys [repetitions, default 5]

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "host/terminal/input/key_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kRead = 4096;

struct Input {
  const char* name;
  std::string bytes;
};

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The keys the decoder gives for the bytes, read as the host reads them.
std::size_t decode(const std::string& bytes) {
  host::KeyDecoder decoder("xterm-256color");
  std::size_t keys = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kRead) {
    decoder.push(bytes.data() + at, std::min(kRead, bytes.size() - at));
    keys += decoder.take_keys().size();
  }
  return keys;
}

// The characters the C library reads in the same bytes; a byte it refuses
// counts as one.
std::size_t reference(const std::string& bytes) {
  std::mbstate_t state{};
  std::size_t characters = 0;
  for (std::size_t at = 0; at < bytes.size(); ++characters) {
    wchar_t c = 0;
    std::size_t n = std::mbrtowc(&c, bytes.data() + at, bytes.size() - at, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      state = {};
      n = 1;
    }
    at += std::max<std::size_t>(n, 1);
  }
  return characters;
}

// The shortest of `runs` runs, in seconds, and what the last run counted.
template <typename Read>
double shortest(int runs, Read read, std::size_t& counted) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    counted = read();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    return std::fputs("bench_keys: no C.UTF-8 locale for the reference\n", stderr), 1;
  }
  const Input inputs[] = {
      {"typed text", repeated("the quick brown fox \xc3\xa9 jumps\r", 40000)},
      {"keys with sequences", repeated("\x1b[A\x1bOB\x1b[1;5D\x1b[15~\x1b[21;2~\x1bx", 40000)},
      {"replies and reports",
       repeated("\x1b]11;rgb:0000/0000/0000\x07\x1b[12;40R\x1b[<0;10;5M\x1b[Ik", 20000)},
  };
  std::printf("key decoder (TERM=xterm-256color), reads of %zu bytes, shortest of %d runs\n", kRead,
              runs);
  for (const Input& input : inputs) {
    std::size_t keys = 0;
    std::size_t characters = 0;
    const auto decode_input = [&] { return decode(input.bytes); };
    const auto reference_input = [&] { return reference(input.bytes); };
    const double decoder = shortest(runs, decode_input, keys);
    const double libc = shortest(runs, reference_input, characters);
    std::printf("%-22s %7.1f MB/s %6.1f M keys/s %5.2f times mbrtowc's time (%zu characters)\n",
                input.name, static_cast<double>(input.bytes.size()) / decoder / 1e6,
                static_cast<double>(keys) / decoder / 1e6, decoder / libc, characters);
  }
  return 0;
}
