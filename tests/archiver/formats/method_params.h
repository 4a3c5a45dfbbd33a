// -m parameters as the parser gives them, for the method mapping tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "archiver/language/options.h"

inline std::vector<MethodParam> Params(
    std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::vector<MethodParam> params;
  for (const auto& [key, value] : pairs)
    params.push_back({key, value, std::string("-m") + key + "=" + value});
  return params;
}
