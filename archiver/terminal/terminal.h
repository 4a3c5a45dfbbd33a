// Where the library asks its user something, as the Windows library shows
// a dialog: the terminal. The commands reach it only through this
// interface, so that the tests can answer in its place.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows text, then reads the line typed, without its line end. echo
  // false: what is typed is not shown (a password). False at the end of
  // input (Ctrl-D on an empty line) or when nothing can be read.
  virtual bool Ask(std::string_view text, bool echo, std::string* line) = 0;
};

// The controlling terminal (/dev/tty), when standard input is a terminal
// too; nullptr otherwise, so that a script or a pipe is never asked.
std::unique_ptr<Terminal> OpenTerminal();
