#pragma once
// A file of the user's own in a directory of the user's own, opened for
// appending so that nobody else can make the program write elsewhere or
// hang: no symbolic link is followed to the file, nothing but a regular
// file is opened, and opening never waits (a FIFO planted in its place).

#include <string>

namespace host::results {

// Where the results file lies, and the directory that must already exist:
// the directories between the two are made (mode 0700) when missing, never
// the anchor or anything above it.
struct ResultsPlace {
  ResultsPlace(std::string file_path, std::string existing_anchor,
               std::string anchor_kind = "directory")
      : path(std::move(file_path)),
        anchor(std::move(existing_anchor)),
        kind(std::move(anchor_kind)) {}
  // The anchor is then the directory that holds the file's directory.
  ResultsPlace(std::string file_path);  // NOLINT(google-explicit-constructor)

  std::string path;
  std::string anchor;
  std::string kind;  // what the anchor is, as a sentence names it
};

struct PrivateFile {
  int fd = -1;           // open for reading and appending, or -1
  bool created = false;  // made by this open, so empty
  std::string refusal;   // when fd is -1: why, as the end of a sentence
};

// Makes the missing directories and opens (or creates, mode 0600) the file.
// Refused: an anchor that does not exist, a directory that belongs to
// another user or that others may write in, and a file that is a symbolic
// link, not a regular file, or another user's.
PrivateFile open_private_file(const ResultsPlace& place);

}  // namespace host::results
