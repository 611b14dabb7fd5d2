// The commands in-process: usage errors and suggestions, rekey, verify with several files,
// --json and --against, and the command line's message for each outcome of the write
// command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/messages.h"
#include "cli/suggest.h"
#include "in_process.h"
#include "json_reader.h"

namespace {

using CommandTest = qvtest::InProcessTest;

using qvtest::kSamplePlain;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

// ---- Usage --------------------------------------------------------------------------

struct UsageCase {
  // Becomes the end of the test's name through the lambda given to INSTANTIATE_TEST_SUITE_P, so it
  // must be unique within its suite and hold only letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;
  std::string message;  // the first line on standard error
};

// Instantiated twice below, as Comments and as Mistakes; both sets of cases go through the same
// test body.
class UsageTest : public qvtest::InProcessTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, IsRefusedWithStatus2AndSaysWhatWasMeant) {
  const auto result = Run(GetParam().args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  // Only the first line is compared, but in full, so a suggestion that should not be there fails
  // as well as a missing one. Were there no line end, find would give npos and substr the whole
  // text.
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')), GetParam().message) << result.err;
  // The line that points to the help must begin right after a line end, so it cannot be part of
  // the message itself.
  EXPECT_NE(result.err.find("\nRun 'quorvane-controlfile "), std::string::npos) << result.err;
  // The folder has no files when the test starts, so an empty listing shows that the command line
  // was refused before any output was made.
  EXPECT_EQ(dir_.listing(), "") << "a usage error writes nothing";
}

// The comment rule and the bytes that would not read back, each a usage error of rekey (a
// zero byte is refused as well, but no argument can hold one).
std::vector<UsageCase> RekeyComments() {
  // One text for three cases: LF, CR and 0x1A are refused with the same message, which is why the
  // cases come from a function and not from a plain list.
  const std::string bytes =
      "quorvane-controlfile: --comment: holds a line end, a zero byte or a byte 0x1A, which "
      "the file would not read back; give one line of text";
  // The order of the two checks does not show here, as each comment breaks just one rule: "# new"
  // has no bad byte, and the other three do start with //.
  return {
      {"RekeyCommentNotAComment",
       {"rekey", "--comment", "# new"},
       "quorvane-controlfile: --comment: the first line must be a // comment (it is also the "
       "key)"},
      {"RekeyCommentWithLf", {"rekey", "--comment", "// a\nb"}, bytes},
      {"RekeyCommentWithCr", {"rekey", "--comment", "// a\rb"}, bytes},
      {"RekeyCommentWithEndOfInput", {"rekey", "--comment", "// a\x1A"}, bytes},
  };
}

INSTANTIATE_TEST_SUITE_P(Comments, UsageTest, testing::ValuesIn(RekeyComments()),
                         [](const auto& info) { return info.param.name; });

// Several cases pin which fault is named. In MistypedOptionBesideMissingOne both --coment is
// unknown and --comment is missing, and the unknown option is the one reported. An unknown option
// before the command is reported without "for 'verify'", since it belongs to the tool.
// UnknownCommand has no name close enough, so its message ends without a suggestion.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, UsageTest,
    testing::Values(
        UsageCase{"MistypedCommand",
                  {"encrpyt"},
                  "quorvane-controlfile: 'encrpyt' is not a command; did you mean 'encrypt'?"},
        UsageCase{"UnknownCommand",
                  {"frobnicate"},
                  "quorvane-controlfile: 'frobnicate' is not a command"},
        UsageCase{"MistypedOption",
                  {"encrypt", "--outptu", "x"},
                  "quorvane-controlfile: unknown option '--outptu' for 'encrypt'; did you mean "
                  "'--output'?"},
        UsageCase{"MistypedOptionWithValue",
                  {"verify", "--agianst=x"},
                  "quorvane-controlfile: unknown option '--agianst' for 'verify'; did you mean "
                  "'--against'?"},
        UsageCase{"MistypedHelpTopic",
                  {"help", "verfy"},
                  "quorvane-controlfile: 'verfy' is not a command; did you mean 'verify'?"},
        UsageCase{"OnlyOptions", {"-q"}, "quorvane-controlfile: a command is required"},
        UsageCase{"UnknownOptionBeforeTheCommand",
                  {"--josn", "verify"},
                  "quorvane-controlfile: unknown option '--josn'; did you mean '--json'?"},
        UsageCase{"UnexpectedArgument",
                  {"encrypt", "plain.txt", "extra"},
                  "quorvane-controlfile: unexpected argument 'extra' for 'encrypt'"},
        UsageCase{"MissingValue",
                  {"encrypt", "--dir"},
                  "quorvane-controlfile: option --dir for 'encrypt' needs DIR"},
        UsageCase{"ValueForAFlag",
                  {"verify", "--json=x"},
                  "quorvane-controlfile: option --json for 'verify' takes no value"},
        UsageCase{"EmptyDir",
                  {"encrypt", "--dir", ""},
                  "quorvane-controlfile: --dir: DIR must name a folder"},
        UsageCase{"DirBesideFile",
                  {"edit", "--dir", "site", "QuorvaneControlFile.txt"},
                  "quorvane-controlfile: FILE and --dir cannot be given together for 'edit'"},
        UsageCase{"InputTwice",
                  {"decrypt", "-i", "a.txt", "b.txt"},
                  "quorvane-controlfile: FILE and --input cannot be given together for "
                  "'decrypt'"},
        UsageCase{"MistypedCommandAmongOptions",
                  {"-q", "verfiy"},
                  "quorvane-controlfile: 'verfiy' is not a command; did you mean 'verify'?"},
        UsageCase{"MistypedOptionBesideMissingOne",
                  {"rekey", "--coment", "// a"},
                  "quorvane-controlfile: unknown option '--coment' for 'rekey'; did you mean "
                  "'--comment'?"},
        UsageCase{"RekeyWithoutComment",
                  {"rekey"},
                  "quorvane-controlfile: option --comment LINE is required for 'rekey'"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CommandTest, HelpNamesTheProgramAndThePlaceholders) {
  const auto result = Run({"help", "encrypt"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Usage: quorvane-controlfile encrypt [OPTIONS]"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("--dir DIR"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("--input FILE"), std::string::npos) << result.out;
  // Both ways to ask for help must give the same text, so the checks on result.out hold for
  // either.
  EXPECT_EQ(Run({"encrypt", "--help"}).out, result.out);
  // The file to read is named once, by its placeholder alone.
  EXPECT_NE(result.out.find("Usage: quorvane-controlfile encrypt [OPTIONS] [FILE]\n"),
            std::string::npos)
      << result.out;
  // The placeholder must not be doubled in the usage line, and the argument must not get a
  // "Positionals" section that would describe it a second time.
  EXPECT_EQ(result.out.find("FILE FILE"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Positionals"), std::string::npos) << result.out;
}

// encrypt and decrypt take the file to read as FILE, as the other commands do, and -i and -o
// for --input and --output.
TEST_F(CommandTest, FileAndShortOptionsNameTheInputAndTheOutput) {
  WriteBytes(Path("site.txt"), kSamplePlain);
  // The input is given by position and the output by its short option; the runs below swap the
  // forms, with -i for the input and the position after the option.
  const auto encrypt = Run({"encrypt", Path("site.txt"), "-o", Path("site.enc")});
  ASSERT_EQ(encrypt.status, 0) << encrypt.err;
  // The listing gives each name followed by a space, so this also shows that encrypt left no other
  // file behind.
  EXPECT_EQ(dir_.listing(), "site.enc site.txt ");
  const auto again = Run({"encrypt", "-i", Path("site.txt"), "-o", "-"});
  // Standard output must carry exactly the bytes the first run put into the file, with no message
  // mixed in.
  EXPECT_EQ(again.out, ReadBytes(Path("site.enc")));
  const auto decrypt = Run({"decrypt", "-o", "-", Path("site.enc")});
  ASSERT_EQ(decrypt.status, 0) << decrypt.err;
  // Compared with kSampleDecrypted and not with the input, because the network entries come back
  // after the clear lines.
  EXPECT_EQ(decrypt.out, qvtest::kSampleDecrypted);
}

// Without arguments the tool shows the commands, one line each, and fails as a usage error.
TEST_F(CommandTest, NoArgumentsShowTheCommands) {
  const auto result = Run({});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  for (const char* name : {"encrypt", "decrypt", "edit", "rekey", "verify", "help"}) {
    // The name is searched with the indent before it and padded to a column of 10, as in "encrypt"
    // with three spaces or "help" with six, so a mention within a sentence does not count. The
    // padding 10 - strlen is unsigned, so a name longer than 10 characters needs a wider column
    // here.
    EXPECT_NE(
        result.err.find("\n  " + std::string(name) + std::string(10 - std::strlen(name), ' ')),
        std::string::npos)
        << name << " is not listed:\n"
        << result.err;
  }
}

// Every help text fits a terminal of 80 columns.
TEST_F(CommandTest, HelpFitsIn80Columns) {
  // The type is written out so that {} is an empty argument list, the run that shows the commands,
  // and not an empty entry of some deduced type.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {},
                                             {"help", "encrypt"},
                                             {"help", "decrypt"},
                                             {"help", "edit"},
                                             {"help", "rekey"},
                                             {"help", "verify"}}) {
    const auto result = Run(args);
    // Help asked for goes to standard output, while the run without arguments writes to standard
    // error; joining the two covers both.
    const std::string text = result.out + result.err;
    std::size_t start = 0;
    // end is the position of the line end, so end - start is the length without it: a first line
    // whose \n stands at offset 80 passes, and at 81 fails. The length is counted in bytes, which
    // equals columns for ASCII text.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    }
  }
}

struct GlobalOptionCase {
  // Also the end of the test's name, so it is unique and free of spaces and punctuation.
  const char* name;
  std::vector<std::string> args;  // ENCRYPTED stands for the encrypted sample
  bool report;                    // something on standard output
  bool json;                      // and it is JSON
};

class GlobalOptionTest : public qvtest::InProcessTest,
                         public testing::WithParamInterface<GlobalOptionCase> {};

// -q and --json belong to the tool: they are taken before the command as after it.
TEST_P(GlobalOptionTest, IsTakenBeforeOrAfterTheCommand) {
  EncryptSample();
  std::vector<std::string> args = GetParam().args;
  for (auto& arg : args) {
    // The path lies in the temporary folder of the running test and is not known when the table of
    // cases is built, so the word is replaced here.
    if (arg == "ENCRYPTED") arg = Encrypted();
  }
  const auto result = Run(args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Compared as two booleans, so a report that should be missing fails just as a missing one does.
  EXPECT_EQ(!result.out.empty(), GetParam().report) << result.out;
  // The JSON report of verify is an array with one item for each file, hence the bracket. Empty
  // output does not start with it, which fits the quiet cases, where json is false.
  EXPECT_EQ(result.out.starts_with("["), GetParam().json) << result.out;
}

// QuietJson fixes what happens when both are given: --quiet wins, and no JSON is printed either.
INSTANTIATE_TEST_SUITE_P(
    Positions, GlobalOptionTest,
    testing::Values(
        GlobalOptionCase{"Plain", {"verify", "ENCRYPTED"}, true, false},
        GlobalOptionCase{"QuietBefore", {"-q", "verify", "ENCRYPTED"}, false, false},
        GlobalOptionCase{"QuietAfter", {"verify", "ENCRYPTED", "--quiet"}, false, false},
        GlobalOptionCase{"JsonBefore", {"--json", "verify", "ENCRYPTED"}, true, true},
        GlobalOptionCase{"JsonAfter", {"verify", "--json", "ENCRYPTED"}, true, true},
        GlobalOptionCase{"QuietJson", {"-q", "verify", "--json", "ENCRYPTED"}, false, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(CommandTest, ShortVersionFlagIsTheVersion) {
  const auto version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("quorvane-controlfile ")) << version.out;
  EXPECT_EQ(Run({"-V"}).out, version.out);
}

// Sets the environment variable `name` to `value`; empty removes it.
void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  // On Windows an empty value given to _putenv_s removes the variable, so no separate branch is
  // needed. POSIX setenv would keep it with an empty value, and so unsetenv is called there; the
  // last argument 1 lets setenv replace an existing value.
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
#endif
}

// A QUORVANE_AES_IMPL that this machine cannot follow is said, once, and the command runs
// with the fastest cipher code; one it can follow, or none, says nothing.
TEST_F(CommandTest, CipherChoiceThatCannotBeFollowedIsSaid) {
  EncryptSample();
  // "fastest" names no cipher code and must be reported, "portable" is one that can be followed,
  // and the empty value removes the variable.
  for (const auto& [value, warned] : std::vector<std::pair<std::string, bool>>{
           {"fastest", true}, {"portable", false}, {"", false}}) {
    SetVariable("QUORVANE_AES_IMPL", value);
    const auto result = Run({"verify", "-q", Encrypted()});
    // Removed straight after the run and before the checks. The commands run inside this process,
    // so a value left set would reach the tests that follow.
    SetVariable("QUORVANE_AES_IMPL", "");
    EXPECT_EQ(result.status, 0) << value;
    // Equality with warned checks both directions: the warning has to be there for the bad value
    // and absent for the others. The list of cipher codes depends on the machine, so the
    // comparison stops before it.
    EXPECT_EQ(result.err.starts_with("quorvane-controlfile: warning: QUORVANE_AES_IMPL=" + value +
                                     " names no cipher code this machine runs (it runs: "),
              warned)
        << result.err;
    // One line end means one line in all: the warning is not repeated, and nothing else is said
    // beside it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), warned ? 1 : 0);
  }
}

TEST(SuggestTest, NearestNameWithinAThirdOfItsLength) {
  // The distance allowed grows with the length of the word. "edti" has four letters, so one change
  // is within a third of it, and it is found only because a swap counts as one change and not two.
  // "xyz" is far from all five names and gives an empty string.
  const std::vector<std::string> known{"encrypt", "decrypt", "edit", "verify", "rekey"};
  EXPECT_EQ(qvcli::NearestName("encrpyt", known), "encrypt");  // a swap counts once
  EXPECT_EQ(qvcli::NearestName("dcrypt", known), "decrypt");
  EXPECT_EQ(qvcli::NearestName("edti", known), "edit");
  EXPECT_EQ(qvcli::NearestName("xyz", known), "");
  // Three steps: k becomes s, e becomes i, and a g is added at the end.
  EXPECT_EQ(qvcli::EditDistance("kitten", "sitting"), 3u);
}

// ---- rekey --------------------------------------------------------------------------

TEST_F(CommandTest, RekeyChangesTheKeyAndKeepsTheEntries) {
  const std::string before = EncryptSample();
  const auto rekey = Run({"rekey", "--comment", "// Station Harbour-3, rev. 2", Encrypted()});
  ASSERT_EQ(rekey.status, 0) << rekey.err;
  EXPECT_EQ(rekey.err, "");
  const std::string after = ReadBytes(Encrypted());
  EXPECT_NE(after, before);
  EXPECT_TRUE(after.starts_with("// Station Harbour-3, rev. 2\r\n"));
  // The block differs because the key does; the entries are the same.
  WriteBytes(Plain(),
             "// Station Harbour-3, rev. 2" + kSamplePlain.substr(kSamplePlain.find("\r\n")));
  // Status 0 means that the rekeyed file is what this plain text encrypts to, which shows the
  // entries were kept without decrypting them here.
  EXPECT_EQ(Run({"verify", "--against", Plain(), Encrypted()}).status, 0);
}

// The key is made of the first line's first 32 bytes: rekey says whether it changed, and a
// note says so when a new first line left it as it was.
struct RekeyKeyCase {
  const char* name;
  // The whole new first line, which must come back in the file byte for byte even when its end has
  // no part in the key.
  std::string comment;
  bool keyChanged;
};

class RekeyKeyTest : public qvtest::InProcessTest,
                     public testing::WithParamInterface<RekeyKeyCase> {};

// Compares three views of one change: the JSON report, the bytes of the file, and the note on
// standard error.
TEST_P(RekeyKeyTest, SaysWhetherTheKeyChanged) {
  const std::string before = EncryptSample();
  const auto result = Run({"rekey", "--json", "--comment", GetParam().comment, Encrypted()});
  ASSERT_EQ(result.status, 0) << result.err;
  const qvtest::Json report = qvtest::ParseJson(result.out);
  // True in each case, as the first line's text is a new one each time; whether the key changed is
  // a separate question.
  EXPECT_TRUE(report["changed"].boolean);
  EXPECT_EQ(report["key_changed"].boolean, GetParam().keyChanged);
  EXPECT_TRUE(ReadBytes(Encrypted()).starts_with(GetParam().comment + "\r\n"));
  // The block is encrypted under the key, so it changed exactly when the key did.
  const auto block = [](const std::string& text) { return text.substr(text.find("\nNetwork")); };
  // The leading \n ties the search to the start of a line, so the piece compared runs from the
  // "Network" line to the end of the file and leaves the edited first line out.
  EXPECT_EQ(block(ReadBytes(Encrypted())) != block(before), GetParam().keyChanged);
  if (GetParam().keyChanged) {
    EXPECT_EQ(result.err, "");
  } else {
    // The bytes quoted, from the two slashes to the J, are exactly 32: 11 up to the station's
    // name, 11 for the name with its comma and space, and 10 for "operator J".
    EXPECT_EQ(result.err, "quorvane-controlfile: " + Encrypted() +
                              ": note: the key did not change: it is made of the first line's "
                              "first 32 bytes, \"// Station Harbour-3, operator J\", the same as "
                              "before; change the line within them to change it\n");
  }
}

// The sample's first line and "// Station Harbour-3, rev. 2" part at the 23rd byte, within the
// first 32, so the key changes. The second case keeps all 32 and differs only behind them. "//
// Harbour-3" has just 12 bytes, so a line shorter than 32 must be accepted and gives a key of its
// own.
INSTANTIATE_TEST_SUITE_P(
    Keys, RekeyKeyTest,
    testing::Values(RekeyKeyCase{"WithinTheFirst32Bytes", "// Station Harbour-3, rev. 2", true},
                    RekeyKeyCase{"OnlyAfterThem",
                                 "// Station Harbour-3, operator J. Lindqvist, 2026-12-17", false},
                    RekeyKeyCase{"ShorterThan32", "// Harbour-3", true}),
    [](const auto& info) { return info.param.name; });

TEST_F(CommandTest, RekeyOfADamagedFileWritesNothing) {
  std::string damaged = EncryptSample();
  // "Network" and its CR LF take 9 bytes, so the byte changed is the first of the encrypted block;
  // flipping its lowest bit gives a different byte whatever it was.
  damaged[damaged.find("Network\r\n") + 9] ^= 1;
  WriteBytes(Encrypted(), damaged);
  const auto result =
      Run({"rekey", "--json", "--comment", "// new", "--dir", dir_.path().string()});
  EXPECT_EQ(result.status, 1);
  // Held by value, since the report it is taken out of is a temporary that is gone at the end of
  // this statement.
  const qvtest::Json error = qvtest::ParseJson(result.out)["error"];
  EXPECT_EQ(error["status"].string, "cannot_decrypt");
  // The command was given --dir only, so the report must name the full path that the tool put
  // together itself.
  EXPECT_EQ(error["file"].string, Encrypted());
  EXPECT_EQ(error["line"].number, 9u);
  // Compared with the damaged bytes and not with the good ones: a refused rekey neither writes nor
  // repairs.
  EXPECT_EQ(ReadBytes(Encrypted()), damaged);
}

// ---- verify -------------------------------------------------------------------------

TEST_F(CommandTest, VerifyReportsEachFileAndFailsWhenOneIsBad) {
  const std::string good = EncryptSample();
  // Ends just before the word "Checksum", so the block's own lines are whole and only the checksum
  // line is gone.
  WriteBytes(Path("cut.txt"), good.substr(0, good.find("Checksum")));
  // A changed checksum word is damage on its line, not a file cut short.
  const std::size_t checksumLine = std::count(good.begin(), good.end(), '\n');
  // Keeps the seven letters "Checksu", puts n for the m and goes on after the eighth letter, so
  // the line keeps its length and its checksum value.
  WriteBytes(Path("checksun.txt"), good.substr(0, good.find("Checksum") + 7) + "n" +
                                       good.substr(good.find("Checksum") + 8));
  // One sound file and three bad ones in a single call: a bad file must not stop verify from
  // reporting the ones after it, and one is enough for status 1.
  const auto result =
      Run({"verify", Encrypted(), Path("cut.txt"), Path("checksun.txt"), Path("missing.txt")});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find(Encrypted() + "\n  clear lines:      3\n  network entries:  2\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("decrypts:         yes"), std::string::npos) << result.out;
  // Each reason is said once, on standard error; the report says what was found.
  EXPECT_NE(result.out.find(Path("cut.txt") + "\n  clear lines:      3\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("decrypts:         no\n"), std::string::npos) << result.out;
  // A file that cannot be opened has no counts to show, so its name is followed directly by the
  // line "ok".
  EXPECT_NE(result.out.find(Path("missing.txt") + "\n  ok:               no\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("cannot"), std::string::npos) << result.out;
  // The whole of standard error is compared, so the messages must come in the order of the
  // arguments, and the sound file must add none.
  EXPECT_EQ(result.err,
            "quorvane-controlfile: " + Path("cut.txt") +
                ":5: cannot decrypt: the \"Checksum\" line is missing: the file is cut short\n"
                "quorvane-controlfile: " +
                Path("checksun.txt") + ":" + std::to_string(checksumLine) +
                ": cannot decrypt: this line is neither hexadecimal nor the \"Checksum\" line, so "
                "the encrypted block has no checksum line: it was damaged; restore the file from a "
                "copy, or encrypt its plain file again\n"
                "quorvane-controlfile: " +
                Path("missing.txt") + ": cannot open: No such file or directory\n");

  const auto quiet = Run({"verify", "-q", Encrypted()});
  EXPECT_EQ(quiet.status, 0);
  // Both streams are joined into one string, so a single comparison shows that neither has
  // anything in it.
  EXPECT_EQ(quiet.out + quiet.err, "");
}

struct AgainstCase {
  const char* name;
  // The text written to plain.txt for the comparison, not the path.
  std::string plain;  // what --against names
  int status;
  // What follows the encrypted file's name in the message; the word PLAIN stands for the path of
  // the plain file, and an empty text means that nothing is said.
  std::string message;
  std::size_t firstDifferentLine;  // 0 when up to date
};

class AgainstTest : public qvtest::InProcessTest,
                    public testing::WithParamInterface<AgainstCase> {};

TEST_P(AgainstTest, ComparesWithWhatThePlainFileEncryptsTo) {
  EncryptSample();
  WriteBytes(Path("plain.txt"), GetParam().plain);
  const auto result = Run({"verify", "--against", Path("plain.txt"), Encrypted()});
  EXPECT_EQ(result.status, GetParam().status) << result.err;
  std::string message = GetParam().message;
  if (const auto at = message.find("PLAIN"); at != std::string::npos) {
    // 5 is the length of "PLAIN". The path is put in at run time because the temporary folder
    // differs from run to run.
    message.replace(at, 5, Path("plain.txt"));
  }
  EXPECT_EQ(result.err,
            message.empty() ? "" : "quorvane-controlfile: " + Encrypted() + message + "\n");

  // The same facts in the JSON report.
  const auto json = Run({"verify", "--json", "--against", Path("plain.txt"), Encrypted()});
  const qvtest::Json report = qvtest::ParseJson(json.out);
  // The report is an array even for one file, so its only item is taken.
  const qvtest::Json& file = report.items.at(0);
  EXPECT_EQ(file["up_to_date"].boolean, GetParam().firstDifferentLine == 0);
  EXPECT_EQ(file["ok"].boolean, GetParam().status == 0);
  // The line fields are looked at only when there is a difference, as an up-to-date file has no
  // such line to name.
  if (GetParam().firstDifferentLine != 0) {
    EXPECT_EQ(file["first_different_line"].number, GetParam().firstDifferentLine);
    // "line" is the place any failure is reported at; for this failure it must be the first
    // different line.
    EXPECT_EQ(file["line"].number, GetParam().firstDifferentLine);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plains, AgainstTest,
    testing::Values(
        AgainstCase{"UpToDate", qvtest::kSamplePlain, 0, "", 0},
        AgainstCase{"ClearLineChanged",
                    "// Station Harbour-3, operator J. Lindqvist\r\nStationName Harbour-4\r\n" +
                        qvtest::kSamplePlain.substr(qvtest::kSamplePlain.find("NetworkEntry 1")),
                    1, ":2: not what PLAIN encrypts to", 2},
        AgainstCase{"EntryChanged", qvtest::kSamplePlain + "NetworkEntry 3 10.0.4.8 5022 Gate\r\n",
                    1, ":8: not what PLAIN encrypts to", 8},
        AgainstCase{
            "OtherKey",
            "// Another station" + qvtest::kSamplePlain.substr(qvtest::kSamplePlain.find("\r\n")),
            1, ":1: not what PLAIN encrypts to", 1}),
    [](const auto& info) { return info.param.name; });

// ---- Messages of the command line ---------------------------------------------------

struct OutcomeCase {
  const char* name;
  // Filled in by hand, so messages for a full disk or a lost lock can be checked without bringing
  // such a failure about.
  qvcore::WriteOutcome outcome;
  // Without the program's name in front, which the test adds.
  std::string message;
};

// Builds an outcome with status fileError. The defaults describe the common case: no line number,
// an ordinary file, and a previous file that is still intact. The cases without an error from the
// system, a zero byte and UTF-16 text, pass -1 as osError.
qvcore::WriteOutcome FileOutcome(quorvane::FileErrorCause cause, int osError, std::size_t line = 0,
                                 quorvane::FileKind kind = quorvane::FileKind::file,
                                 bool previousKept = true) {
  qvcore::WriteOutcome outcome;
  outcome.status = qvcore::WriteStatus::fileError;
  outcome.file = "dir/f.txt";
  outcome.fileError.cause = cause;
  outcome.fileError.osError = osError;
  outcome.fileError.fileName = "dir/f.txt";
  outcome.fileError.line = line;
  outcome.fileError.kind = kind;
  outcome.fileError.previousKept = previousKept;
  // Set for each outcome built here, so write failures are expected to mention the previous file;
  // New takes it back for an output that did not exist.
  outcome.previousOutput = true;
  return outcome;
}

qvcore::WriteOutcome Outcome(qvcore::WriteStatus status, std::size_t line = 0,
                             std::string detail = {}) {
  qvcore::WriteOutcome outcome;
  outcome.status = status;
  outcome.file = "dir/f.txt";
  outcome.line = line;
  outcome.detail = std::move(detail);
  outcome.previousOutput = true;
  return outcome;
}

// The same outcome where the output was a new file, so there is no previous one.
qvcore::WriteOutcome New(qvcore::WriteOutcome outcome) {
  // The parameter is a copy, so the same builder call can serve both the case with a previous file
  // and the one without.
  outcome.previousOutput = false;
  return outcome;
}

// Fills in every decoding detail whatever the status, so a message that shows a detail of another
// status fails the exact comparison.
qvcore::WriteOutcome Undecodable(quorvane::DecodeStatus status, std::size_t line) {
  auto outcome = Outcome(qvcore::WriteStatus::cannotDecrypt);
  outcome.decode.status = status;
  outcome.decode.line = line;
  // Printed without leading zeros, as "1A2B", while the computed value shows that all eight digits
  // appear when they are needed.
  outcome.decode.storedChecksum = 0x1A2B;
  outcome.decode.computedChecksum = 0xFFFFFFFF;
  // 33 is 2 * 16 + 1, so the block is not a whole number of 16-byte units.
  outcome.decode.blockBytes = 33;
  return outcome;
}

class OutcomeMessageTest : public testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeMessageTest, IsOneLineThatNamesTheFile) {
  const std::string message = qvcli::OutcomeMessage(GetParam().outcome);
  EXPECT_EQ(message, "quorvane-controlfile: " + GetParam().message);
  // A message that spans lines would break up a log, so the text from the outcome must not bring
  // in a line end.
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

using quorvane::DecodeStatus;
using quorvane::FileErrorCause;
using qvcore::WriteStatus;

// Where the system gave an error, its own text for the errno value follows the cause. TooLarge
// names 131.2 MiB for 64 MiB of plain text, a little over double, because the encrypted block
// holds two hexadecimal digits for each byte, and line ends besides.
INSTANTIATE_TEST_SUITE_P(
    EachOutcome, OutcomeMessageTest,
    testing::Values(
        OutcomeCase{"Open", FileOutcome(FileErrorCause::open, ENOENT),
                    "dir/f.txt: cannot open: No such file or directory"},
        OutcomeCase{"Locked", FileOutcome(FileErrorCause::locked, EWOULDBLOCK),
                    "dir/f.txt: in use by another program; try again once it is closed, or wait "
                    "for it with --wait SECONDS"},
        OutcomeCase{"LockedByAKnownHolder",
                    [] {
                      // The lambda is called on the spot by the () after it, because the holder's
                      // fields have to be set on an outcome that FileOutcome has already built.
                      auto outcome = FileOutcome(FileErrorCause::locked, EWOULDBLOCK);
                      outcome.fileError.holderProcess = 4321;
                      outcome.fileError.holderCommand = "quorvane-controlfile verify f.txt";
                      return outcome;
                    }(),
                    "dir/f.txt: in use by process 4321 (quorvane-controlfile verify f.txt); try "
                    "again once it is closed, or wait for it with --wait SECONDS"},
        OutcomeCase{"LockedForAWaitingWriter",
                    [] {
                      auto outcome = FileOutcome(FileErrorCause::locked, EWOULDBLOCK);
                      // With holderWaits set, the process named does not have the file yet but is
                      // queued to write it, so the wording changes from "in use by" to "waits to
                      // write it".
                      outcome.fileError.holderWaits = true;
                      outcome.fileError.holderProcess = 4321;
                      outcome.fileError.holderCommand = "quorvane-controlfile encrypt --wait 60";
                      return outcome;
                    }(),
                    "dir/f.txt: in use: process 4321 (quorvane-controlfile encrypt --wait 60) "
                    "waits to write it, and readers give way to it; try again once it has "
                    "written it, or wait for it with --wait SECONDS"},
        OutcomeCase{"LockedForAnUnnamedWaitingWriter",
                    [] {
                      auto outcome = FileOutcome(FileErrorCause::locked, EWOULDBLOCK);
                      // holderProcess and holderCommand are left unset, so the message must fall
                      // back to "another program".
                      outcome.fileError.holderWaits = true;
                      return outcome;
                    }(),
                    "dir/f.txt: in use: another program waits to write it, and readers give way "
                    "to it; try again once it has written it, or wait for it with --wait SECONDS"},
        OutcomeCase{"Read", FileOutcome(FileErrorCause::read, EIO),
                    "dir/f.txt: cannot read: Input/output error"},
        OutcomeCase{"ZeroByte", FileOutcome(FileErrorCause::zeroByte, -1, 4),
                    "dir/f.txt:4: holds a zero byte, which a text file cannot hold; remove it and "
                    "try again"},
        OutcomeCase{"Utf16", FileOutcome(FileErrorCause::utf16, -1),
                    "dir/f.txt: is UTF-16 text; save it as UTF-8 or ANSI text and try again"},
        OutcomeCase{"TooLarge", FileOutcome(FileErrorCause::tooLarge, EFBIG),
                    "dir/f.txt: is larger than 131.2 MiB, more than the encrypted file of 64 MiB "
                    "of plain text (the bound on input) can be; --max-input SIZE raises it"},
        OutcomeCase{"PlainTextTooLarge",
                    [] {
                      auto outcome = FileOutcome(FileErrorCause::tooLarge, EFBIG);
                      // The bound was passed by the plain text itself, not by the size of an
                      // encrypted file, so the message gives 64 MiB and leaves out the larger
                      // figure.
                      outcome.fileError.plainText = true;
                      return outcome;
                    }(),
                    "dir/f.txt: holds more than 64 MiB of plain text, the bound on input; "
                    "--max-input SIZE raises it"},
        OutcomeCase{"ReadOutOfMemory",
                    [] {
                      auto outcome = FileOutcome(FileErrorCause::outOfMemory, ENOMEM);
                      // 500 MiB exactly, shown as 524 MB: the amount read is given in units of a
                      // million bytes, unlike the bounds, which are in MiB.
                      outcome.fileError.bytesRead = 524'288'000;
                      return outcome;
                    }(),
                    "dir/f.txt: not enough memory (524 MB read)"},
        OutcomeCase{"Write", FileOutcome(FileErrorCause::write, ENOSPC),
                    "dir/f.txt: cannot write: No space left on device; the previous file is "
                    "unchanged"},
        OutcomeCase{"WriteToStandardOutput",
                    [] {
                      auto outcome = FileOutcome(FileErrorCause::write, EPIPE);
                      // Both names are set so that they agree. previousOutput stays true, yet the
                      // message expected has no word on a previous file, as a stream has none.
                      outcome.file = outcome.fileError.fileName = "standard output";
                      return outcome;
                    }(),
                    "standard output: cannot write: Broken pipe"},
        OutcomeCase{"WriteInPlaceLost",
                    FileOutcome(FileErrorCause::flush, EIO, 0, quorvane::FileKind::file, false),
                    "dir/f.txt: cannot write: Input/output error; the previous file could not be "
                    "put back and is damaged"},
        OutcomeCase{"Replace", FileOutcome(FileErrorCause::replace, EXDEV),
                    "dir/f.txt: cannot replace: Invalid cross-device link; the previous file is "
                    "unchanged"},
        OutcomeCase{"Fifo",
                    FileOutcome(FileErrorCause::notAFile, ENXIO, 0, quorvane::FileKind::fifo),
                    "dir/f.txt: is a FIFO (named pipe), not a file; nothing was written"},
        OutcomeCase{"BadLink", FileOutcome(FileErrorCause::badLink, ENOENT),
                    "dir/f.txt: the symbolic link leads to no file (No such file or directory); "
                    "correct or remove it"},
        OutcomeCase{"Folder", FileOutcome(FileErrorCause::folder, EACCES),
                    "dir/f.txt: cannot create a file in this folder: Permission denied"},
        // A read-only file system: what the operator can do about it.
        OutcomeCase{"OpenReadOnlyFileSystem", FileOutcome(FileErrorCause::open, EROFS),
                    "dir/f.txt: cannot open: Read-only file system; its file system is mounted "
                    "read-only: remount it read-write, or write to a file elsewhere"},
        OutcomeCase{"FolderReadOnlyFileSystem", FileOutcome(FileErrorCause::folder, EROFS),
                    "dir/f.txt: cannot create a file in this folder: Read-only file system; its "
                    "file system is mounted read-only: remount it read-write, or choose another "
                    "folder"},
        OutcomeCase{"NotAComment", Outcome(WriteStatus::notAComment),
                    "dir/f.txt: the first line must be a // comment (it is also the key)"},
        OutcomeCase{"ChecksumMismatch", Undecodable(DecodeStatus::checksumMismatch, 9),
                    "dir/f.txt:9: cannot decrypt: checksum mismatch (stored 1A2B, computed "
                    "FFFFFFFF): the encrypted block was changed"},
        OutcomeCase{"NoBlock", Undecodable(DecodeStatus::noBlock, 0),
                    "dir/f.txt: cannot decrypt: not an encrypted control file (it has no "
                    "\"Network\" line)"},
        OutcomeCase{"BadBlockLength", Undecodable(DecodeStatus::badBlockLength, 0),
                    "dir/f.txt: cannot decrypt: the encrypted block of 33 bytes is not a multiple "
                    "of 16"},
        OutcomeCase{"MarkerLine", Outcome(WriteStatus::markerLine, 6),
                    "dir/f.txt:6: the line \"Network\" would start the encrypted block; change "
                    "it; the previous file is unchanged"},
        OutcomeCase{"WriteNewFile", New(FileOutcome(FileErrorCause::write, ENOSPC)),
                    "dir/f.txt: cannot write: No space left on device"},
        OutcomeCase{"MarkerLineNewFile", New(Outcome(WriteStatus::markerLine, 6)),
                    "dir/f.txt:6: the line \"Network\" would start the encrypted block; change "
                    "it; nothing was written"},
        OutcomeCase{"AlreadyEncrypted", Outcome(WriteStatus::alreadyEncrypted),
                    "dir/f.txt: already encrypted: it has a Network block; decrypt it first"},
        OutcomeCase{"ReadBack", Outcome(WriteStatus::readBack, 0, "its lines differ"),
                    "dir/f.txt: the new file did not read back as written (its lines differ); "
                    "the previous file is unchanged"},
        OutcomeCase{"OutOfMemory", Outcome(WriteStatus::outOfMemory),
                    "out of memory; nothing was written"},
        OutcomeCase{"Unexpected", Outcome(WriteStatus::unexpected, 0, "vector::reserve"),
                    "dir/f.txt: unexpected error: vector::reserve; nothing was written"}),
    [](const auto& info) { return info.param.name; });

// The bound that input was refused by is said exactly, in the largest unit that does: a bound
// below a MiB is not "0 MiB".
TEST(TooLargeMessageTest, SaysTheBoundExactly) {
  // 1536 is one and a half KiB, so it is not a whole number of them and is given in bytes; 1024
  // and 64 << 20 divide evenly and get the larger unit.
  const struct {
    std::uint64_t bound;
    const char* said;
  } cases[] = {{1024, "1 KiB"}, {1536, "1536 bytes"}, {std::uint64_t{64} << 20, "64 MiB"}};
  for (const auto& c : cases) {
    // SetTextFileLimit returns the bound it replaces, which is kept to be put back below.
    const auto before = quorvane::SetTextFileLimit(c.bound);
    auto outcome = FileOutcome(FileErrorCause::tooLarge, EFBIG);
    outcome.fileError.plainText = true;
    // Made while the bound of this case is in force, because the outcome does not carry the bound
    // and the message takes the current one.
    const std::string message = qvcli::OutcomeMessage(outcome);
    // Put back before the check, as the bound is shared by the whole process; the messages
    // expected in OutcomeMessageTest rely on 64 MiB.
    quorvane::SetTextFileLimit(before);
    EXPECT_EQ(message, "quorvane-controlfile: dir/f.txt: holds more than " + std::string(c.said) +
                           " of plain text, the bound on input; --max-input SIZE raises it");
  }
}

}  // namespace
