/*
 * Checks that the chosen coders and their bindings form a graph the writer can produce, and fills
 * in the bindings when none were given. CheckGraph allows BCJ2 only in first place and uses that
 * coder to choose between the two checks. CheckChain accepts a straight line of branch filters and
 * a compressor, CheckBcj2 a fan of streams from coder 0. On success settings->bindings is
 * complete, and a wrong setup is refused with the token in question.
 */
#include "archiver/formats/sevenzip/write/coder_graph.h"

#include <algorithm>

#include "archiver/formats/sevenzip/write/settings_text.h"

namespace sevenzip {

namespace {

bool IsCompressor(CoderKind kind) {
  return kind != CoderKind::kBranch && kind != CoderKind::kBcj2;
}

Result CheckChain(WriteSettings* settings, const std::string& token,
                  std::string* error) {
  std::size_t count = settings->coders.size();
  std::vector<Binding> chain;
  for (std::size_t i = 0; i + 1 < count; ++i)
    chain.push_back({static_cast<int>(i), 0, static_cast<int>(i + 1), 0});
  // Given bindings are compared after sorting, so -mb1:2 -mb0:1 is as good as the other order. A
  // missing, repeated or extra binding differs from the built chain and is refused.
  if (!settings->bindings.empty()) {
    auto order = [](const Binding& a, const Binding& b) { return a.from < b.from; };
    std::vector<Binding> given = settings->bindings;
    std::sort(given.begin(), given.end(), order);
    bool same = given.size() == chain.size();
    for (std::size_t i = 0; same && i < given.size(); ++i)
      same = given[i].from == chain[i].from && given[i].to == chain[i].to &&
             given[i].out_stream == 0 && given[i].in_stream == 0;
    if (!same)
      return Refuse(token, "these coders are written as a chain, each "
                           "feeding the next (-mb0:1 -mb1:2 ...)", error);
  }
  settings->bindings = chain;
  for (std::size_t i = 0; i < count; ++i) {
    CoderKind kind = settings->coders[i].kind;
    bool last = i + 1 == count;
    if (!last && kind != CoderKind::kBranch)
      return Refuse(token, settings->coders[i].name + " can only end a chain; "
                           "branch filters go before LZMA or LZMA2", error);
    if (last && !IsCompressor(kind))
      return Refuse(token, "a branch filter needs LZMA or LZMA2 after it",
                    error);
    // Other compressors pass only when they stand alone, with a count of 1.
    if (last && count > 1 && kind != CoderKind::kLzma &&
        kind != CoderKind::kLzma2)
      return Refuse(token, "branch filters go only before LZMA or LZMA2",
                    error);
  }
  return Result::kSuccess;
}

Result CheckBcj2(WriteSettings* settings, const std::string& token,
                 std::string* error) {
  std::size_t count = settings->coders.size();
  // By default s0, s1 and s2 go to coders 1, 2 and 3 as far as these exist, and s3 is stored. A
  // fourth coder stays unbound and is refused below, unless bindings are given that reach it.
  if (settings->bindings.empty())
    for (std::size_t i = 1; i < count && i <= 3; ++i)
      settings->bindings.push_back(
          {0, static_cast<int>(i - 1), static_cast<int>(i), 0});
  std::vector<int> bound_to(count, 0);
  std::vector<bool> stream_used(4, false);
  for (const Binding& b : settings->bindings) {
    // The test for a stream above 3 comes before stream_used is indexed, and the order must stay
    // so. Target 0 is refused because it is BCJ2 itself.
    if (b.from != 0 || b.out_stream > 3 || b.in_stream != 0 || b.to < 1 ||
        b.to >= static_cast<int>(count) || stream_used[b.out_stream])
      return Refuse(token, "BCJ2's streams s0 to s3 each go to a coder of "
                           "their own or are stored (-mb0:1 -mb0s1:2 "
                           "-mb0s2:3)", error);
    stream_used[b.out_stream] = true;
    ++bound_to[b.to];
  }
  for (std::size_t i = 1; i < count; ++i) {
    // Exactly one stream for each coder: Bcj2Record stores a single stream per coder, so two
    // streams sharing one could not be described.
    if (bound_to[i] != 1 || !IsCompressor(settings->coders[i].kind))
      return Refuse(token, settings->coders[i].name + " must take one of "
                           "BCJ2's streams", error);
  }
  return Result::kSuccess;
}

}  // namespace

Result CheckGraph(WriteSettings* settings, const std::string& token,
                  std::string* error) {
  for (std::size_t i = 1; i < settings->coders.size(); ++i)
    if (settings->coders[i].kind == CoderKind::kBcj2)
      return Refuse(token, "BCJ2 can only be the first coder (0=BCJ2)", error);
  // Needs at least one coder, since front() is not defined on an empty list.
  if (settings->coders.front().kind == CoderKind::kBcj2)
    return CheckBcj2(settings, token, error);
  return CheckChain(settings, token, error);
}

}  // namespace sevenzip
