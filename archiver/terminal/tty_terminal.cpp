// The controlling terminal as the library's Terminal. A question without
// echo turns echo off for its line and on again after it, also when a
// signal ends the process meanwhile (Ctrl-C), so that the shell is not
// left without echo.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>

#include "archiver/files/fd_io.h"
#include "archiver/terminal/terminal.h"

namespace {

// Longer lines are cut there; -p takes far less (the command line has at
// most 519 bytes).
constexpr std::size_t kMaxLine = 4096;

// The signals that end a process from the terminal or from outside.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr std::size_t kSignalCount =
    sizeof kEndingSignals / sizeof kEndingSignals[0];

// One question at a time in the whole process.
std::mutex question_mutex;

// What a signal that comes while echo is off puts back before it takes
// its course; set by HideEcho.
struct HiddenEcho {
  int fd = -1;
  termios modes;
  struct sigaction previous[kSignalCount];
};
HiddenEcho hidden;

void PutBack() {
  tcsetattr(hidden.fd, TCSANOW, &hidden.modes);
  for (std::size_t i = 0; i < kSignalCount; ++i)
    sigaction(kEndingSignals[i], &hidden.previous[i], nullptr);
}

// The signal then does what it did before: most often, end the process.
void OnEndingSignal(int signal) {
  int saved_errno = errno;
  PutBack();
  raise(signal);
  errno = saved_errno;
}

bool Ignored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

class TtyTerminal : public Terminal {
 public:
  explicit TtyTerminal(int fd) : fd_(fd) {}
  ~TtyTerminal() override { close(fd_); }

  bool Ask(std::string_view text, bool echo, std::string* line) override;

 private:
  bool HideEcho();
  bool Write(std::string_view text);
  bool ReadLine(std::string* line);

  int fd_;
};

bool TtyTerminal::Ask(std::string_view text, bool echo, std::string* line) {
  std::lock_guard<std::mutex> lock(question_mutex);
  // What was typed before the question is no answer to it.
  tcflush(fd_, TCIFLUSH);
  if (!echo && !HideEcho())
    return false;
  bool answered = Write(text) && ReadLine(line);
  if (!echo) {
    PutBack();
    Write("\n");  // the one that was typed did not show
  }
  return answered;
}

// The handlers go in first, so that no moment is left without them.
bool TtyTerminal::HideEcho() {
  termios modes;
  if (tcgetattr(fd_, &modes) != 0)
    return false;
  hidden.fd = fd_;
  hidden.modes = modes;
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    sigaction(kEndingSignals[i], nullptr, &hidden.previous[i]);
    if (!Ignored(hidden.previous[i]))
      sigaction(kEndingSignals[i], &action, nullptr);
  }
  modes.c_lflag &= ~(ECHO | ECHONL);
  if (tcsetattr(fd_, TCSAFLUSH, &modes) == 0)
    return true;
  PutBack();
  return false;
}

bool TtyTerminal::Write(std::string_view text) {
  return WriteFully(fd_, text.data(), text.size());
}

// A line ended by Ctrl-D after some typing counts as typed.
bool TtyTerminal::ReadLine(std::string* line) {
  line->clear();
  for (;;) {
    char c = 0;
    ssize_t got = read(fd_, &c, 1);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return got == 0 && !line->empty();
    if (c == '\n')
      break;
    if (line->size() < kMaxLine)
      line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r')
    line->pop_back();
  return true;
}

}  // namespace

std::unique_ptr<Terminal> OpenTerminal() {
  if (!isatty(STDIN_FILENO))
    return nullptr;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  return std::make_unique<TtyTerminal>(fd);
}
