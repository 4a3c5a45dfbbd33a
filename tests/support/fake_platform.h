// A fake of the kernel services for unit tests of the core: it records
// every write call and serves a command line set by the test.
#pragma once

#include <string>
#include <vector>

namespace fake_platform {

// The bytes of each write call, in order.
extern std::vector<std::string> writes;
// What GetCommandLineA returns.
extern char* command_line;

}  // namespace fake_platform
