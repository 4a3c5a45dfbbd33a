/*
 * Any count but exactly 1, including 0, takes the plural.
 */
#include "archiver/commands/counted.h"

std::string Counted(long count, const std::string& one,
                    const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}
