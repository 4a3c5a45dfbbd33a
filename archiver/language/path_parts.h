// A path as its parts: '/' and '\' both separate, and empty and "." parts
// are dropped ("./a//b\c" is a, b, c).
#pragma once

#include <string_view>
#include <vector>

std::vector<std::string_view> SplitPath(std::string_view path);
