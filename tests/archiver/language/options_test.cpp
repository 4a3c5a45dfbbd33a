/*
 * Parses whole command lines and checks the resulting Options fields, or the message when a line
 * is refused. Each line passes through SplitCommandLine first, so quotes are already resolved when
 * ParseOptions sees the tokens. Tests of valid lines go through MustParse, while the error table
 * calls Parse directly because it expects failure.
 */
#include "archiver/language/options.h"

#include <gtest/gtest.h>

#include "archiver/language/command_line.h"

namespace {

// A line that fails to split never reaches ParseOptions, and either step leaves its message in the
// same error string.
bool Parse(const std::string& line, Options* options, std::string* error) {
  std::vector<std::string> tokens;
  return SplitCommandLine(line, &tokens, error) &&
         ParseOptions(tokens, options, error);
}

// A failed parse is recorded with its line and message, but the test goes on with the options as
// they then stand.
Options MustParse(const std::string& line) {
  Options options;
  std::string error;
  EXPECT_TRUE(Parse(line, &options, &error)) << line << ": " << error;
  return options;
}

TEST(ParseOptions, CommandArchiveBaseDirAndNames) {
  // The first name after the archive ends in a separator, so it becomes the base folder, with its
  // backslash turned into a slash. The @ marks a list file and is not kept in the text.
  Options o = MustParse("-bd x archive.zip out\\ *.cpp @list.txt \"a b\"");
  EXPECT_EQ(o.command, 'x');
  EXPECT_EQ(o.archive, "archive.zip");
  EXPECT_EQ(o.base_dir, "out/");
  ASSERT_EQ(o.names.size(), 3u);
  EXPECT_EQ(o.names[0].text, "*.cpp");
  EXPECT_FALSE(o.names[0].list_file);
  EXPECT_EQ(o.names[1].text, "list.txt");
  EXPECT_TRUE(o.names[1].list_file);
  EXPECT_EQ(o.names[2].text, "a b");
}

TEST(ParseOptions, ATrailingSeparatorLaterIsAName) {
  // Here docs/ comes after another name, so it stays a name and the base folder is empty.
  Options o = MustParse("l a.zip *.txt docs/");
  EXPECT_EQ(o.base_dir, "");
  ASSERT_EQ(o.names.size(), 2u);
  EXPECT_EQ(o.names[1].text, "docs/");
}

TEST(ParseOptions, SwitchesAnywhereAndCommandDefaults) {
  struct Case {
    const char* line;
    Recurse recurse;
  };
  // Without -r, the commands l, e, t and x recurse while a, d and u do not. A switch overrides
  // this even before the command, and letter case does not matter.
  const Case cases[] = {
      {"l a.zip", Recurse::kOn},      {"e a.zip", Recurse::kOn},
      {"t a.zip", Recurse::kOn},      {"x a.zip", Recurse::kOn},
      {"a a.zip", Recurse::kOff},     {"d a.zip", Recurse::kOff},
      {"u a.zip", Recurse::kOff},     {"-r- l a.zip", Recurse::kOff},
      {"l -r0 a.zip", Recurse::kWildcardsOnly},
      {"a a.zip -r", Recurse::kOn},   {"L a.zip -R-", Recurse::kOff},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MustParse(c.line).recurse, c.recurse) << c.line;
}

TEST(ParseOptions, OverwriteModes) {
  struct Case {
    const char* line;
    Overwrite mode;
  };
  // An explicit -ao mode wins over -y, so "-y -aos" skips. A bare -ao leaves the same mode as no
  // switch at all.
  const Case cases[] = {
      {"x a.zip", Overwrite::kNever},
      {"x a.zip -y", Overwrite::kAll},
      {"x a.zip -aoa", Overwrite::kAll},
      {"x a.zip -aos", Overwrite::kSkip},
      {"x a.zip -aou", Overwrite::kRenameNew},
      {"x a.zip -aot", Overwrite::kRenameExisting},
      {"x a.zip -AOT", Overwrite::kRenameExisting},
      {"x a.zip -ao", Overwrite::kNever},
      {"x a.zip -y -aos", Overwrite::kSkip},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MustParse(c.line).OverwriteMode(), c.mode) << c.line;
}

TEST(ParseOptions, CombinedSwitchesInOneToken) {
  // One token holds five switches: -r-, y, aos, hide and o. The o takes all the text left, so it
  // can only come last.
  Options p = MustParse("x a.zip -r-yaoshideofolder name");
  EXPECT_EQ(p.recurse, Recurse::kOff);
  EXPECT_TRUE(p.yes);
  EXPECT_EQ(p.overwrite, Overwrite::kSkip);
  EXPECT_TRUE(p.hide);
  EXPECT_EQ(p.output_dir, "folder");
  // The p takes the rest of its token, "pass"; "word" is a separate token and so becomes a name.
  Options q = MustParse("e a.zip -yppass word");
  EXPECT_TRUE(q.yes);
  EXPECT_EQ(q.password, "pass");
  EXPECT_EQ(q.names[0].text, "word");
}

TEST(ParseOptions, TextValues) {
  // Only the first equals sign divides key from value, so -m0=LZMA:d=24 keeps d=24 in the value.
  // It may also be left out: -mx9 gives key x and value 9, and -mmt gives mt with an empty value.
  Options o = MustParse(
      "x a.zip -o\"my out\" -psecret -tZIP -w -sfx -mx=9 -m0=LZMA:d=24 "
      "-mmt -mx9");
  EXPECT_EQ(o.output_dir, "my out");
  EXPECT_EQ(o.password, "secret");
  EXPECT_EQ(o.type, "zip");
  // A bare -w or -sfx sets an empty string, which differs from the switch being absent, when
  // work_dir holds no value.
  EXPECT_EQ(o.work_dir, "");
  EXPECT_EQ(o.sfx_module, "");
  ASSERT_EQ(o.methods.size(), 4u);
  EXPECT_EQ(o.methods[0].key, "x");
  EXPECT_EQ(o.methods[0].value, "9");
  EXPECT_EQ(o.methods[1].key, "0");
  EXPECT_EQ(o.methods[1].value, "LZMA:d=24");
  EXPECT_EQ(o.methods[2].key, "mt");
  EXPECT_EQ(o.methods[2].value, "");
  EXPECT_EQ(o.methods[3].value, "9");
  Options p = MustParse("a a.7z -w.\\temp -sfx7z.sfx -t7z");
  EXPECT_EQ(p.work_dir, "./temp");
  EXPECT_EQ(p.sfx_module, "7z.sfx");
  EXPECT_EQ(p.type, "7z");
  EXPECT_FALSE(MustParse("l a.zip").work_dir.has_value());
}

TEST(ParseOptions, IncludesAndExcludes) {
  Options o = MustParse(
      "a src.zip *.txt -ir!DIR1\\*.cpp -i@inc.lst -xr-!temp.* -x@ex.lst "
      "-ir0!*.h");
  ASSERT_EQ(o.names.size(), 4u);
  EXPECT_EQ(o.names[1].text, "DIR1\\*.cpp");
  EXPECT_EQ(o.names[1].recurse, Recurse::kOn);
  EXPECT_TRUE(o.names[2].list_file);
  EXPECT_FALSE(o.names[2].recurse.has_value());
  EXPECT_EQ(o.names[3].recurse, Recurse::kWildcardsOnly);
  ASSERT_EQ(o.excludes.size(), 2u);
  EXPECT_EQ(o.excludes[0].text, "temp.*");
  EXPECT_EQ(o.excludes[0].recurse, Recurse::kOff);
  EXPECT_TRUE(o.excludes[1].list_file);
}

TEST(ParseOptions, UpdateSwitches) {
  // Three -u switches make three entries in order, and the text after the ! is the new archive's
  // path.
  Options o = MustParse("u base.7z -u- -up0q3x2z0!..\\new.7z -uq0");
  ASSERT_EQ(o.updates.size(), 3u);
  EXPECT_TRUE(o.updates[0].hyphen);
  EXPECT_EQ(o.updates[0].new_archive, "");
  EXPECT_FALSE(o.updates[1].hyphen);
  EXPECT_EQ(o.updates[1].new_archive, "../new.7z");
  // Backslashes become slashes in the archive, output folder and list file paths, but the pattern
  // *\x keeps its own.
  Options q = MustParse("x dir\\a.zip -odir\\out @lists\\names.txt *\\x");
  EXPECT_EQ(q.archive, "dir/a.zip");
  EXPECT_EQ(q.output_dir, "dir/out");
  EXPECT_EQ(q.names[0].text, "lists/names.txt");
  EXPECT_EQ(q.names[1].text, "*\\x");
  // The digits after p, q, x and z land in slots 0, 1, 3 and 5, and -1 marks a slot whose letter
  // was not given.
  EXPECT_EQ(o.updates[1].actions,
            (std::array<int, 7>{0, 3, -1, 2, -1, 0, -1}));
  EXPECT_EQ(o.updates[2].actions[1], 0);
}

TEST(ParseOptions, ErrorsNameTheOffendingToken) {
  struct Case {
    const char* line;
    const char* named;
  };
  // The second column need only occur somewhere in the message. A combined switch is quoted whole,
  // as with -r-yaos-hide, while a path on a disk is reported by its letter and colon, in the case
  // typed.
  const Case cases[] = {
      {"", "no command"},
      {"-bd", "no command"},
      {"q a.zip", "unknown command: q"},
      {"list a.zip", "unknown command: list"},
      {"l", "no archive name"},
      {"l -y", "no archive name"},
      {"l a.zip -k", "-k"},
      {"l a.zip -", "unknown switch: -"},
      {"l a.zip -r1", "-r1"},
      {"l a.zip -yq", "-yq"},
      {"l a.zip -hidex", "-hidex"},
      {"l a.zip -bdz", "-bdz"},
      {"x a.zip -o", "-o"},
      {"x a.zip -p", "-p"},
      {"l a.zip -i", "-i"},
      {"l a.zip -i*.txt", "-i*.txt"},
      {"l a.zip -ir", "-ir"},
      {"l a.zip -x!", "-x!"},
      {"l a.zip -xr-@", "-xr-@"},
      {"a a.zip -trar", "-trar"},
      {"a a.zip -t", "-t"},
      {"a a.zip -m", "-m"},
      {"a a.zip -m=5", "-m=5"},
      {"u a.zip -up", "-up"},
      {"u a.zip -up4", "-up4"},
      {"u a.zip -uk1", "-uk1"},
      {"u a.zip -up0!", "-up0!"},
      {"l a.zip \"\"", "empty name"},
      {"l a.zip @", "@"},
      {"x a.zip -r-yaos-hide", "-r-yaos-hide"},
      {"x a.zip -aox", "switch -ao takes a, s, u or t: -aox"},
      {"x a.zip -aoy", "switch -ao"},
      {"x a.zip -oc:\\soft *.cpp", "switch -o may not name a disk (c:)"},
      {"x a.zip -oD:", "switch -o may not name a disk (D:)"},
      {"a a.zip -wc:\\temp", "switch -w may not name a disk (c:)"},
      {"u a.7z -u- -up0q0!c:\\diff\\diff.7z",
       "switch -u may not name a disk (c:)"},
  };
  for (const Case& c : cases) {
    Options options;
    std::string error;
    EXPECT_FALSE(Parse(c.line, &options, &error)) << c.line;
    EXPECT_NE(error.find(c.named), std::string::npos)
        << c.line << " gave: " << error;
  }
}

}  // namespace
