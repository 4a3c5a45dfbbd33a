// The questions that a command asks where the Windows library shows a
// dialog: the password of an archive that needs one, and whether to
// replace a file that exists. They are asked on the terminal, opened at
// the first question (see OpenTerminal); without one, or once its input
// has ended (Ctrl-D), nothing more is asked and the command goes on as
// with no answer.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archiver/formats/archive_reader.h"
#include "archiver/terminal/terminal.h"

// The answers to "replace it?", as the -ao modes: kNone where none came.
enum class ReplaceAnswer {
  kNone,
  kYes,
  kNo,
  kAlways,
  kSkipAll,
  kRenameAll,
  kQuit,
};

class Questions {
 public:
  using Opener = std::function<std::unique_ptr<Terminal>()>;
  explicit Questions(Opener open = OpenTerminal) : open_(std::move(open)) {}

  // The password typed for the archive, without echo. Asked once per run:
  // nullopt when it was asked before, and when none was typed.
  std::optional<std::string> Password(const std::string& archive);

  // The answer after about, the lines that tell of the two files; an
  // answer that is none of the choices is asked for again.
  ReplaceAnswer Replace(const std::string& about);

 private:
  bool Ask(const std::string& text, bool echo, std::string* line);

  Opener open_;
  std::unique_ptr<Terminal> terminal_;
  bool opened_ = false;
  bool ended_ = false;
  bool password_asked_ = false;
};

// The lines before the question of Replace: the file at shown, found as
// existing, and the entry that would take its place.
std::string AboutReplacing(const std::string& shown,
                           const struct stat& existing, const Entry& entry);
