/*
 * Drives Questions through a scripted terminal and checks what it asks, how it reads the answers
 * and when it stops asking. Apart from the case without a terminal, a test fills a Script, passes
 * Questions an opener made by Opens, and then reads the record back from the Script, because the
 * terminal itself belongs to Questions. The Script must therefore outlive the Questions object
 * that uses it.
 */
#include "archiver/commands/questions.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <vector>

namespace {

// Answers from a script, in order; the end of the script is the end of
// input. What was asked, and with echo or not, is kept.
struct Script {
  Script(std::initializer_list<std::string> given = {}) : answers(given) {}

  std::deque<std::string> answers;
  std::vector<std::string> asked;
  std::vector<bool> echoed;
  // Counts calls of the opener, not questions.
  int opened = 0;
};

class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(Script* script) : script_(script) {}

  bool Ask(std::string_view text, bool echo, std::string* line) override {
    // Recorded before the check for answers, so a question that meets the end of input still
    // counts as asked.
    script_->asked.emplace_back(text);
    script_->echoed.push_back(echo);
    if (script_->answers.empty())
      return false;
    *line = script_->answers.front();
    script_->answers.pop_front();
    return true;
  }

 private:
  Script* script_;
};

Questions::Opener Opens(Script* script) {
  return [script] {
    ++script->opened;
    return std::make_unique<ScriptedTerminal>(script);
  };
}

TEST(Questions, ThePasswordIsAskedOnceWithoutEcho) {
  Script script{"pw", "again"};
  Questions questions(Opens(&script));
  // Only the ESC byte turns into '?'; the printable "[2J" after it stays in the prompt.
  EXPECT_EQ(questions.Password("a\x1b[2J.7z"), "pw");
  // "again" is still in the script, so nullopt here means that no second question was put.
  EXPECT_EQ(questions.Password("a.7z"), std::nullopt);
  ASSERT_EQ(script.asked.size(), 1u);
  EXPECT_EQ(script.asked[0], "Password for a?[2J.7z: ");
  EXPECT_FALSE(script.echoed[0]);
}

TEST(Questions, NoPasswordFromAnEmptyLineOrTheEndOfInput) {
  Script empty{""}, ended;
  for (Script* script : {&empty, &ended}) {
    Questions questions(Opens(script));
    EXPECT_EQ(questions.Password("a.zip"), std::nullopt);
    EXPECT_EQ(script->asked.size(), 1u);
  }
}

TEST(Questions, EachChoiceByItsFirstLetter) {
  // Case, a leading blank and the rest of the word make no difference.
  const std::pair<const char*, ReplaceAnswer> cases[] = {
      {"y", ReplaceAnswer::kYes},         {"No", ReplaceAnswer::kNo},
      {" A", ReplaceAnswer::kAlways},     {"skip all", ReplaceAnswer::kSkipAll},
      {"R", ReplaceAnswer::kRenameAll},   {"quit", ReplaceAnswer::kQuit},
  };
  for (const auto& [typed, answer] : cases) {
    Script script{typed};
    Questions questions(Opens(&script));
    EXPECT_EQ(questions.Replace("f exists.\n"), answer) << typed;
    ASSERT_EQ(script.asked.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(script.asked[0].rfind("f exists.\n(Y)es / (N)o / ", 0), 0u);
    EXPECT_TRUE(script.echoed[0]);
  }
}

TEST(Questions, OtherAnswersAreAskedForAgain) {
  Script script{"", "maybe", "n"};
  Questions questions(Opens(&script));
  EXPECT_EQ(questions.Replace("f exists.\n"), ReplaceAnswer::kNo);
  ASSERT_EQ(script.asked.size(), 3u);
  EXPECT_EQ(script.asked[1].rfind("(Y)es", 0), 0u);  // the choices alone
}

TEST(Questions, NothingMoreIsAskedOnceInputHasEnded) {
  Script script;
  Questions questions(Opens(&script));
  EXPECT_EQ(questions.Replace("f exists.\n"), ReplaceAnswer::kNone);
  // Answers are available again, yet the earlier end of input is remembered for both kinds of
  // question.
  script.answers = {"y", "pw"};
  EXPECT_EQ(questions.Replace("g exists.\n"), ReplaceAnswer::kNone);
  EXPECT_EQ(questions.Password("a.zip"), std::nullopt);
  EXPECT_EQ(script.asked.size(), 1u);
}

TEST(Questions, WithoutATerminalNothingIsAskedAndItIsLookedForOnce) {
  int opened = 0;
  Questions questions([&opened] {
    // A null terminal is remembered too: two questions, one call.
    ++opened;
    return std::unique_ptr<Terminal>();
  });
  EXPECT_EQ(questions.Replace("f exists.\n"), ReplaceAnswer::kNone);
  EXPECT_EQ(questions.Password("a.zip"), std::nullopt);
  EXPECT_EQ(opened, 1);
}

TEST(Questions, TheTerminalIsOpenedAtTheFirstQuestion) {
  Script script{"y", "n"};
  Questions questions(Opens(&script));
  EXPECT_EQ(script.opened, 0);
  questions.Replace("f exists.\n");
  questions.Replace("g exists.\n");
  EXPECT_EQ(script.opened, 1);
}

}  // namespace
