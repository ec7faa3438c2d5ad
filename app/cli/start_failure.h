#pragma once
// What the program says when the system refuses it what it needs to start
// or run (memory, threads, files), in one sentence of its own, and the
// files it opens first so that a library's words never reach the screen.

#include <cstddef>
#include <exception>
#include <string>
#include <system_error>

namespace app {

// Whether memory is too short for an allocation of `bytes`.
bool memory_short(std::size_t bytes = 16 << 20);
// Whether fewer than a few more files may be opened, or fewer in all than
// the sound output may need.
bool files_short();
// "`what`: it may open only N files at once (ulimit -n)."
std::string files_sentence(const std::string& what);
// The sentence for a failure to start: the files sentence where files are
// short (a library that found none may say anything), else its own.
std::string start_sentence(const std::exception& e);
// A system error in a sentence of the program's own: a thread that could
// not be made is for want of memory (or of processes), a file for the limit.
std::string sentence_for(const std::system_error& e);

// Standard error and /dev/null, opened once before anything else so that
// sending a library's words to /dev/null needs no file when files are
// short. While an Away lives, standard error goes to /dev/null.
class QuietStderr {
 public:
  // False when the two files cannot be opened.
  static bool prepare();
  class Away {
   public:
    Away();
    ~Away();
    Away(const Away&) = delete;
    Away& operator=(const Away&) = delete;

   private:
    bool away_ = false;
  };
};

}  // namespace app
