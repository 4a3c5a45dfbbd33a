/*
 * Decides whether a token that starts with '/' is a switch: after the archive name by the switch's
 * name alone, before it by a trial parse into options that are thrown away.
 */
#include "archiver/language/slash_switch.h"

#include <string>

#include "archiver/language/options.h"
#include "archiver/language/switches.h"

bool IsSlashSwitch(std::string_view token, bool after_archive) {
  if (token.size() < 2 || token[0] != '/' ||
      token.find('/', 1) != std::string_view::npos)
    return false;
  if (after_archive)
    return NamesSwitch(token.substr(1));
  Options scratch;
  std::string error;
  return ParseSwitchToken(token, &scratch, &error);
}
