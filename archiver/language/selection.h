// Which paths a command works on: the names, wildcards and list files of
// the command line and of -i, less those of -x. A pattern's folder parts
// are matched from the top; its last part, when it recurses, at any depth
// below them. A pattern that matches a folder selects all that lies in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archiver/language/options.h"

class Selection {
 public:
  struct Pattern {
    std::string text;  // as given, for reports and the rules on names
    std::vector<std::string> parts;
    bool recursive = false;
  };

  // Reads the list files. False, with error, when one cannot be read.
  bool Build(const Options& options, std::string* error);

  bool Selects(std::string_view path) const;

  // Sets the flags (one per include, sized on first use) of the includes
  // that match path, whatever the exclusions say: an excluded entry was
  // still found by its name.
  void MarkMatches(std::string_view path, std::vector<bool>* matched) const;
  // The names given on the command line or in list files whose flags are
  // still clear, as given; none when no names were given.
  std::vector<std::string> Unmatched(const std::vector<bool>& matched) const;

  // The names to take in, list files read; "*" when none was given.
  const std::vector<Pattern>& Includes() const { return includes_; }
  // Whether the names came from the command (not the default "*").
  bool NamesGiven() const { return names_given_; }

 private:
  bool AddRefs(const std::vector<NameRef>& refs, Recurse default_recurse,
               std::vector<Pattern>* patterns, std::string* error);
  static void AddPattern(std::string_view text, Recurse recurse,
                         std::vector<Pattern>* patterns);
  static bool Matches(const Pattern& pattern,
                      const std::vector<std::string_view>& path);

  std::vector<Pattern> includes_;
  std::vector<Pattern> excludes_;
  bool names_given_ = false;
  // An include of any name at any depth ("*", recursing) and no exclude:
  // every path is selected, none needs splitting.
  bool takes_all_ = false;
};
