// The advice of each refusal, followed: every command line that a refusal's message suggests
// (a command of the tool it quotes, an option with a value to fill in, the name it means
// instead) is taken from the message and run through the tool, in the state the refusal
// left. The parser must take each, and each must do what it promises.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "held_file.h"
#include "in_process.h"
#include "quorvane/file_hold.h"

namespace {

using qvtest::WriteBytes;

constexpr std::string_view kTool = "quorvane-controlfile ";

// The words of a command line quoted for a POSIX shell as the tool quotes paths ('a'\''b').
std::vector<std::string> ShellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'') {
      const auto end = line.find('\'', i + 1);
      word.append(line.substr(i + 1, end - i - 1));
      i = end == std::string_view::npos ? line.size() : end;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// What a placeholder of an option's advice is filled in with.
std::string ValueFor(const std::string& placeholder) {
  if (placeholder == "SECONDS") return "5";
  if (placeholder == "SIZE") return "1G";
  ADD_FAILURE() << "no value for the placeholder " << placeholder;
  return placeholder;
}

// The command lines (without the program) that the message `err` advises after a refusal of
// `args`: a command of the tool it quotes ("Run 'quorvane-controlfile help verify'", or one
// that takes the rest of its line), `args` with an option it names added ("--wait SECONDS"),
// or `args` with the name it means instead of one typed ("did you mean '--wait'?").
std::vector<std::vector<std::string>> Advice(const std::string& err,
                                             const std::vector<std::string>& args) {
  std::vector<std::vector<std::string>> advice;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    for (auto at = line.find(kTool); at != std::string::npos; at = line.find(kTool, at + 1)) {
      // A command starts a quote or the text after a colon; elsewhere the tool's name is
      // part of a holder's command line, which advises nothing.
      const bool quoted = at > 0 && line[at - 1] == '\'';
      if (!quoted && (at < 2 || line.compare(at - 2, 2, ": ") != 0)) continue;
      const auto start = at + kTool.size();
      const auto end = quoted ? line.find('\'', start) : std::string::npos;
      advice.push_back(ShellWords(std::string_view(line).substr(start, end - start)));
    }
    static const std::regex option(R"((--[a-z][a-z-]*) ([A-Z]+)\b)");
    for (std::sregex_iterator it(line.begin(), line.end(), option), none; it != none; ++it) {
      auto command = args;
      command.push_back((*it)[1]);
      command.push_back(ValueFor((*it)[2]));
      advice.push_back(command);
    }
    static const std::regex meant(R"('([^']+)'.*; did you mean '([^']+)'\?)");
    if (std::smatch match; std::regex_search(line, match, meant)) {
      auto command = args;
      for (auto& arg : command) {
        if (arg == match[1].str() || arg.starts_with(match[1].str() + "=")) {
          arg.replace(0, match[1].length(), match[2]);
        }
      }
      advice.push_back(command);
    }
  }
  return advice;
}

class AdviceTest;

struct AdviceCase {
  const char* name;
  std::function<void(AdviceTest&)> arrange;  // the files, and what refuses the run
  std::vector<std::string> args;             // "%" stands for the test's folder
  int refusal;                               // the refused run's exit status
  std::size_t advised;                       // how many command lines its message advises
  bool succeeds;                             // whether following each advice succeeds
};

void PrintTo(const AdviceCase& c, std::ostream* os) { *os << c.name; }

class AdviceTest : public qvtest::InProcessTest, public testing::WithParamInterface<AdviceCase> {
 public:
  using InProcessTest::Encrypted;
  using InProcessTest::EncryptSample;
  using InProcessTest::Path;
  using InProcessTest::Plain;
  using InProcessTest::Run;

  // The sample, encrypted, its plain file a minute older than the encrypted one.
  void Sample() {
    EncryptSample();
    Age(Plain(), std::chrono::minutes(2));
    Age(Encrypted(), std::chrono::minutes(1));
  }

  // Makes `path` older by `by`, keeping its bytes.
  static void Age(const std::string& path, std::chrono::seconds by) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - by);
  }

  // Holds `path` as another program's writer does, or as a reader.
  void HoldAsWriter(const std::string& path) {
    writer_.emplace(path);
    ASSERT_TRUE(writer_->held());
  }
  void HoldAsReader(const std::string& path) {
    std::string text;
    quorvane::FileError error;
    ASSERT_TRUE(reader_.Take(path, text, error));
  }

  // Lets go of what arrange held.
  void Release() {
    writer_.reset();
    reader_.Release();
  }

  // Empties the folder, for each advice to start from the refusal anew.
  void Clear() {
    Release();
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove_all(entry.path());
    }
  }

  // `args` with "%" replaced by the folder.
  std::vector<std::string> InFolder(std::vector<std::string> args) const {
    for (auto& arg : args) {
      if (const auto at = arg.find('%'); at != std::string::npos)
        arg.replace(at, 1, dir_.path().string());
    }
    return args;
  }

 protected:
#ifndef _WIN32
  // edit runs an editor that changes nothing; the plain text may be on disk meanwhile.
  void SetUp() override {
    if (const char* visual = std::getenv("VISUAL")) visual_ = visual;
    setenv("VISUAL", "true", 1);
  }
  void TearDown() override {
    if (visual_) {
      setenv("VISUAL", visual_->c_str(), 1);
    } else {
      unsetenv("VISUAL");
    }
  }
  std::optional<std::string> visual_;
#endif

  std::optional<qvtest::HeldFile> writer_;
  quorvane::FileHold reader_;
};

// The user's state folder, as the variable that names it (the record of a pair's last
// encrypt or decrypt is kept there, and would otherwise outlive Clear).
#ifdef _WIN32
constexpr const char* kStateVariable = "LOCALAPPDATA";
#else
constexpr const char* kStateVariable = "XDG_STATE_HOME";
#endif

void SetVariable(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
#endif
}

TEST_P(AdviceTest, EachAdvisedCommandIsTakenAndDoesWhatItSays) {
  const auto& c = GetParam();
  const auto args = InFolder(c.args);
  // Each round starts from the refusal anew, with no record left by the round before.
  std::optional<std::string> state;
  if (const char* value = std::getenv(kStateVariable)) state = value;
  SetVariable(kStateVariable, Path("state"));
  struct Restore {
    std::optional<std::string> value;
    ~Restore() { SetVariable(kStateVariable, value); }
  } restore{state};
  for (std::size_t i = 0; i < c.advised; ++i) {
    Clear();
    std::filesystem::create_directory(Path("state"));
    c.arrange(*this);
    const auto refused = Run(args);
    ASSERT_EQ(refused.status, c.refusal) << refused.err;
    const auto advice = Advice(refused.err, args);
    ASSERT_EQ(advice.size(), c.advised) << refused.err;
    Release();
    std::string line;
    for (const auto& word : advice[i]) line += " " + word;
    const auto followed = Run(advice[i]);
    EXPECT_NE(followed.status, 2) << "advised:" << line << "\n" << followed.err;
    if (c.succeeds) {
      EXPECT_EQ(followed.status, 0) << "advised:" << line << "\n" << followed.err;
    }
  }
}

// The plain file of the sample with one more entry, as an operator's change.
const std::string kChangedPlain =
    qvtest::kSamplePlain + "NetworkEntry 3 10.0.4.8 5022 Gate-West\r\n";

// A plain file larger than 1 KiB.
const std::string kLargePlain = qvtest::kSamplePlain + std::string(2000, 'x') + "\r\n";

// Every refusal that advises, with what makes it.
std::vector<AdviceCase> Refusals() {
  std::vector<AdviceCase> refusals = {
      // In use: the same command with --wait, once the other program let go.
      AdviceCase{"VerifyInUse",
                 [](AdviceTest& t) {
                   t.Sample();
                   t.HoldAsWriter(t.Encrypted());
                 },
                 {"verify", "%/QuorvaneControlFile.txt"},
                 1,
                 1,
                 true},
      AdviceCase{"DecryptInUse",
                 [](AdviceTest& t) {
                   t.Sample();
                   t.HoldAsWriter(t.Encrypted());
                 },
                 {"decrypt", "--dir", "%"},
                 1,
                 1,
                 true},
      AdviceCase{"EncryptInUse",
                 [](AdviceTest& t) {
                   t.Sample();
                   t.HoldAsReader(t.Encrypted());
                 },
                 {"encrypt", "--dir", "%"},
                 1,
                 1,
                 true},
      AdviceCase{"RekeyInUse",
                 [](AdviceTest& t) {
                   t.Sample();
                   t.HoldAsReader(t.Encrypted());
                 },
                 {"rekey", "--comment", "// Harbour-3, rev. 2", "%/QuorvaneControlFile.txt"},
                 1,
                 1,
                 true},
      // Too large: --max-input with a larger bound, given before or after the command, and
      // given again.
      AdviceCase{"EncryptTooLarge",
                 [](AdviceTest& t) { WriteBytes(t.Plain(), kLargePlain); },
                 {"--max-input", "1K", "encrypt", "--dir", "%"},
                 1,
                 1,
                 true},
      AdviceCase{"VerifyTooLarge",
                 [](AdviceTest& t) { t.EncryptSample(kLargePlain); },
                 {"verify", "--dir", "%", "--max-input", "1K"},
                 1,
                 1,
                 true},
      // An encrypted file newer than the plain one, with other text (a rekey): decrypt it,
      // or encrypt over it with --force.
      AdviceCase{"EncryptOverNewer",
                 [](AdviceTest& t) {
                   t.Sample();
                   ASSERT_EQ(
                       t.Run({"rekey", "--comment", "// Harbour-3, rev. 2", t.Encrypted()}).status,
                       0);
                 },
                 {"encrypt", "--dir", "%"},
                 1,
                 2,
                 true},
      // A plain copy named with --output, changed by hand after it was written: encrypt it,
      // or decrypt over it with --force.
      AdviceCase{"DecryptOverNewer",
                 [](AdviceTest& t) {
                   t.Sample();
                   AdviceTest::Age(t.Encrypted(), std::chrono::minutes(1));
                   WriteBytes(t.Path("copy.txt"), kChangedPlain);
                 },
                 {"decrypt", "--dir", "%", "--output", "%/copy.txt"},
                 1,
                 2,
                 true},
      // Both changed since their last encrypt or decrypt (a rekey, and a change by hand):
      // see the encrypted text, then keep one side whole with --force, either way.
      AdviceCase{"EncryptWhereBothChanged",
                 [](AdviceTest& t) {
                   t.Sample();
                   ASSERT_EQ(
                       t.Run({"rekey", "--comment", "// Harbour-3, rev. 2", t.Encrypted()}).status,
                       0);
                   WriteBytes(t.Plain(), kChangedPlain);
                 },
                 {"encrypt", "--dir", "%"},
                 1,
                 3,
                 true},
      // Usage errors: the name meant, and the help.
      AdviceCase{"MistypedCommand", [](AdviceTest& t) { t.Sample(); },
                 std::vector<std::string>{"verfy", "--dir", "%"}, 2, 2, true},
      AdviceCase{"MistypedOption", [](AdviceTest& t) { t.Sample(); },
                 std::vector<std::string>{"verify", "--wiat", "1", "--dir", "%"}, 2, 2, true},
      AdviceCase{"MistypedOptionWithValue", [](AdviceTest& t) { t.Sample(); },
                 std::vector<std::string>{"verify", "--wiat=1", "--dir", "%"}, 2, 2, true},
      AdviceCase{"MistypedHelpTopic", [](AdviceTest&) {}, std::vector<std::string>{"help", "verfy"},
                 2, 2, true},
      AdviceCase{"BadComment", [](AdviceTest& t) { t.Sample(); },
                 std::vector<std::string>{"rekey", "--comment", "no comment", "--dir", "%"}, 2, 1,
                 true}};
#ifndef _WIN32
  refusals.push_back(AdviceCase{"EditInUse",
                                [](AdviceTest& t) {
                                  t.Sample();
                                  t.HoldAsWriter(t.Encrypted());
                                },
                                {"edit", "%/QuorvaneControlFile.txt"},
                                1,
                                1,
                                true});
#endif
  return refusals;
}

INSTANTIATE_TEST_SUITE_P(EachRefusal, AdviceTest, testing::ValuesIn(Refusals()),
                         [](const auto& info) { return info.param.name; });

// The extraction itself, on the message texts: a quoted command ends at its quote, a path in
// quotes stays one word, a placeholder is filled in.
TEST(AdviceOf, TakesCommandsOptionsAndNamesFromTheMessage) {
  const auto advice = Advice(
      "quorvane-controlfile: f: in use by another program; try again once it is closed, or "
      "wait for it with --wait SECONDS\n"
      "quorvane-controlfile: to replace it: quorvane-controlfile encrypt --force --input "
      "'a b'\\''c' --output 'd'\n"
      "Run 'quorvane-controlfile help verify' for help.\n",
      {"verify", "f"});
  const std::vector<std::vector<std::string>> expected = {
      {"verify", "f", "--wait", "5"},
      {"encrypt", "--force", "--input", "a b'c", "--output", "d"},
      {"help", "verify"}};
  EXPECT_EQ(advice, expected);
}

}  // namespace
