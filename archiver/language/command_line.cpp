/*
 * Cuts text into tokens in one pass over its characters; the two public functions differ only in
 * their separators.
 */
#include "archiver/language/command_line.h"

namespace {

bool Split(std::string_view text, std::string_view separators,
           std::vector<std::string>* tokens, std::string* error) {
  std::string token;
  bool in_token = false;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      // Set by the quote itself, so that "" yields an empty token.
      in_token = true;
    } else if (!quoted && separators.find(c) != std::string_view::npos) {
      if (in_token)
        tokens->push_back(std::move(token));
      // A moved-from string has no known content, so it is cleared before reuse.
      token.clear();
      in_token = false;
    } else {
      token += c;
      in_token = true;
    }
  }
  // Tokens found before the open quote stay in the list.
  if (quoted) {
    *error = "a double quote is not closed";
    return false;
  }
  if (in_token)
    tokens->push_back(std::move(token));
  return true;
}

}  // namespace

bool SplitCommandLine(std::string_view line, std::vector<std::string>* tokens,
                      std::string* error) {
  return Split(line, " \t", tokens, error);
}

bool SplitListText(std::string_view text, std::vector<std::string>* tokens,
                   std::string* error) {
  return Split(text, " \t\r\n", tokens, error);
}
