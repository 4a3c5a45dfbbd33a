/*
 * Turns the names, list files and exclusions of the options into patterns split at the folders,
 * then tests paths against them. Build has to run first, since it reads the list files and fills
 * the patterns; after that Selects answers for one path at a time, an exclude winning over an
 * include. MarkMatches gathers, in flags the caller keeps between calls, which includes have found
 * something, and Unmatched turns the flags still clear back into the names as given.
 */
#include "archiver/language/selection.h"

#include <algorithm>

#include "archiver/language/list_file.h"
#include "archiver/language/path_parts.h"
#include "archiver/language/wildcard.h"

bool Selection::Build(const Options& options, std::string* error) {
  includes_.clear();
  excludes_.clear();
  if (!AddRefs(options.names, options.recurse, &includes_, error) ||
      !AddRefs(options.excludes, options.recurse, &excludes_, error))
    return false;
  // An empty list file still counts as names given: includes_ then stays empty and nothing is
  // selected, where the default "*" would select everything.
  names_given_ = !options.names.empty();
  if (!names_given_)
    AddPattern("*", Recurse::kOn, &includes_);
  takes_all_ = excludes_.empty() &&
               std::any_of(includes_.begin(), includes_.end(),
                           [](const Pattern& pattern) {
                             return pattern.recursive &&
                                    pattern.parts.size() == 1 &&
                                    pattern.parts[0] == "*";
                           });
  return true;
}

bool Selection::AddRefs(const std::vector<NameRef>& refs,
                        Recurse default_recurse,
                        std::vector<Pattern>* patterns, std::string* error) {
  for (const NameRef& ref : refs) {
    Recurse recurse = ref.recurse.value_or(default_recurse);
    if (!ref.list_file) {
      AddPattern(ref.text, recurse, patterns);
      continue;
    }
    std::vector<std::string> listed;
    if (!ReadListFile(ref.text, &listed, error))
      return false;
    for (const std::string& name : listed)
      AddPattern(name, recurse, patterns);
  }
  return true;
}

void Selection::AddPattern(std::string_view text, Recurse recurse,
                           std::vector<Pattern>* patterns) {
  Pattern pattern;
  pattern.text = std::string(text);
  for (std::string_view part : SplitPath(text))
    pattern.parts.emplace_back(part);
  pattern.recursive =
      recurse == Recurse::kOn ||
      (recurse == Recurse::kWildcardsOnly && !pattern.parts.empty() &&
       HasWildcard(pattern.parts.back()));
  patterns->push_back(std::move(pattern));
}

bool Selection::Matches(const Pattern& pattern,
                        const std::vector<std::string_view>& path) {
  std::size_t n = pattern.parts.size();
  // A pattern without parts, such as ".", stands for the top folder and so matches every path.
  if (n == 0)
    return true;
  if (path.size() < n)
    return false;
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (!MatchWildcard(pattern.parts[i], path[i]))
      return false;
  std::size_t last_depth = pattern.recursive ? path.size() : n;
  for (std::size_t j = n - 1; j < last_depth; ++j)
    if (MatchWildcard(pattern.parts[n - 1], path[j]))
      return true;
  return false;
}

// A path that reduces to nothing ("." or "/") is one empty part, which
// only a pattern that matches any name selects: it is never dropped unseen.
bool Selection::Selects(std::string_view path) const {
  if (takes_all_)
    return true;
  std::vector<std::string_view> parts = SplitPath(path);
  if (parts.empty())
    parts.emplace_back();
  bool included = false;
  for (const Pattern& pattern : includes_)
    if (Matches(pattern, parts)) {
      included = true;
      break;
    }
  if (!included)
    return false;
  for (const Pattern& pattern : excludes_)
    if (Matches(pattern, parts))
      return false;
  return true;
}

void Selection::MarkMatches(std::string_view path,
                            std::vector<bool>* matched) const {
  matched->resize(includes_.size(), false);
  if (std::find(matched->begin(), matched->end(), false) == matched->end())
    return;  // all found: the usual case once the first entry is seen
  std::vector<std::string_view> parts = SplitPath(path);
  for (std::size_t i = 0; i < includes_.size(); ++i)
    if (!(*matched)[i] && Matches(includes_[i], parts))
      (*matched)[i] = true;
}

std::vector<std::string> Selection::Unmatched(
    const std::vector<bool>& matched) const {
  std::vector<std::string> names;
  if (!names_given_)
    return names;
  // Flags that MarkMatches never sized, as when no entry was seen, are shorter than includes_; the
  // missing ones count as clear.
  for (std::size_t i = 0; i < includes_.size(); ++i)
    if (i >= matched.size() || !matched[i])
      names.push_back(includes_[i].text);
  return names;
}
