#pragma once
// --history: the recorded results as a table and charts on standard output.

#include <cstdio>
#include <optional>
#include <string>

namespace app {

// Shows the records of the results file (all, or those of `name`) on `out`;
// colour and line-drawing only where `out` is a terminal that takes them.
// Returns the exit code: 0, or 1 when the file cannot be read.
int show_history(const std::optional<std::string>& name, std::FILE* out, std::FILE* err,
                 std::string_view program);

}  // namespace app
