// Copies between descriptors: a range, the rest of a file, and a range
// that the file ends inside, to a file and to a pipe (where the kernel's
// copy cannot go and the buffer takes over).
#include "archiver/files/fd_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string Contents(int fd) {
  std::string text(4096, '\0');
  ssize_t got = PreadFully(fd, text.data(), text.size(), 0);
  text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return text;
}

TEST(CopyFully, RangesToAFileAndAPipe) {
  struct Case {
    std::uint64_t offset, size;
    CopyEnd end;
    const char* copied;
  };
  const Case cases[] = {
      {2, 5, CopyEnd::kDone, "23456"},
      {7, kToTheEnd, CopyEnd::kDone, "789"},
      {0, 0, CopyEnd::kDone, ""},
      {6, 10, CopyEnd::kShort, "6789"},
      {12, kToTheEnd, CopyEnd::kDone, ""},
  };
  FILE* from = std::tmpfile();
  ASSERT_TRUE(WriteFully(fileno(from), "0123456789", 10));
  for (const Case& c : cases) {
    FILE* to = std::tmpfile();
    EXPECT_EQ(CopyFully(fileno(from), c.offset, c.size, fileno(to)), c.end)
        << c.offset;
    EXPECT_EQ(Contents(fileno(to)), c.copied) << c.offset;
    std::fclose(to);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_EQ(CopyFully(fileno(from), c.offset, c.size, pipe_ends[1]), c.end)
        << c.offset;
    close(pipe_ends[1]);
    std::string piped(16, '\0');
    piped.resize(static_cast<std::size_t>(
        ReadFully(pipe_ends[0], piped.data(), piped.size())));
    close(pipe_ends[0]);
    EXPECT_EQ(piped, c.copied) << c.offset;
  }
  std::fclose(from);
}

}  // namespace
