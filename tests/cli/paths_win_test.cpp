// quorvane-controlfile on Windows with folder names of every shape an operator's folders
// take: other scripts than the code page's, spaces, and more than MAX_PATH characters. The
// arguments reach the tool in UTF-16 and every file call is a wide one, so each command
// finds, writes and names the files as they are; --json reports are strict UTF-8 and name
// the path exactly; reports on standard output end their lines with CR LF.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "build_path.h"
#include "json_reader.h"
#include "quorvane/sysio_win.h"
#include "run_process.h"
#include "sample_control_file.h"
#include "temp_dir.h"

namespace {

using quorvane::sysio::Utf8;

const std::string kTool = qvtest::BuildPath(QV_CLI_PATH);

// True when `bytes` is well-formed UTF-8: no stray continuation byte, no overlong form,
// no surrogate, nothing past U+10FFFF.
bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = c < 0x80                ? 1
                               : c >= 0xC2 && c < 0xE0 ? 2
                               : c >= 0xE0 && c < 0xF0 ? 3
                               : c >= 0xF0 && c < 0xF5 ? 4
                                                       : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct PathShape {
  const char* name;
  std::wstring folder;
  bool startsThere;  // the tool can be started with the folder as its working folder
};

class PathShapeTest : public testing::TestWithParam<PathShape> {
 protected:
  PathShapeTest() : folder_(dir_.path() / GetParam().folder) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / L"QuorvaneControlFile_In.txt", std::ios::binary)
        << qvtest::kSamplePlain;
  }

  qvtest::ProcessResult Run(std::vector<std::string> args, bool inFolder = false) {
    args.insert(args.begin(), kTool);
    qvtest::ProcessOptions options;
    options.folder = inFolder ? Utf8(folder_.wstring()) : Utf8(dir_.path().wstring());
    return qvtest::RunProcess(args, options);
  }

  std::string In(const wchar_t* name) const { return Utf8((folder_ / name).wstring()); }

  qvtest::TempDir dir_;
  std::filesystem::path folder_;
};

TEST_P(PathShapeTest, EveryCommandFindsWritesAndNamesTheFiles) {
  const std::string folder = Utf8(folder_.wstring());
  auto result = Run({"encrypt", "--dir", folder});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(ReadAll(folder_ / L"QuorvaneControlFile.txt").starts_with("// Station"));

  // In the folder itself, with no path on the command line, where the system allows it.
  result = GetParam().startsThere ? Run({"decrypt"}, true) : Run({"decrypt", "--dir", folder});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadAll(folder_ / L"QuorvaneControlFile_Out.txt"), qvtest::kSampleDecrypted);

  const std::string encrypted = In(L"QuorvaneControlFile.txt");
  result = Run({"verify", encrypted});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  ASSERT_FALSE(result.out.empty());
  EXPECT_TRUE(result.out.ends_with("\r\n")) << result.out;
  EXPECT_EQ(result.out.find("\n"), result.out.find("\r\n") + 1) << "a line ends in LF alone";

  result = Run({"--json", "verify", encrypted});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(IsUtf8(result.out)) << result.out;
  const qvtest::Json report = qvtest::ParseJson(result.out);
  ASSERT_EQ(report.type, qvtest::Json::Type::array);
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.items[0]["path"].string, encrypted);

  // A message names a missing file as it is, in UTF-8.
  const std::string missing = In(L"\u0444\u0430\u0439\u043b.txt");
  result = Run({"verify", missing});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;

  const std::vector<std::wstring> names = qvtest::FolderNames(folder_);
  const std::vector<std::wstring> expected{
      L"QuorvaneControlFile.txt", L"QuorvaneControlFile_In.txt", L"QuorvaneControlFile_Out.txt"};
  EXPECT_EQ(names, expected) << "left behind or missing";
}

// Deeper than MAX_PATH: six folders of 50 characters. Windows (and wine) start no process
// in such a folder, so the tool is given it with --dir.
std::wstring LongFolder() {
  std::wstring folder;
  for (int i = 0; i < 6; ++i) folder += std::wstring(47, L'a' + i) + L"-\u0434\u0434\\";
  folder.pop_back();
  return folder;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PathShapeTest,
    testing::Values(PathShape{"Cyrillic", L"\u0421\u0442\u0430\u043d\u0446\u0438\u0438", true},
                    PathShape{"Japanese", L"\u5236\u5fa1\u30d5\u30a1\u30a4\u30eb", true},
                    PathShape{"Latin1", L"Esta\u00e7\u00e3o", true},
                    PathShape{"Spaces", L"station one\\with spaces", true},
                    PathShape{"Long", LongFolder(), false}),
    [](const auto& info) { return info.param.name; });

// A name that even the long form cannot take is said to be too long, not missing.
TEST(LongPathTest, NameTooLongIsSaidAsSuch) {
  qvtest::TempDir dir;
  const std::string path = Utf8((dir.path() / std::wstring(300, L'n')).wstring()) + ".txt";
  const auto result = qvtest::RunProcess({kTool, "verify", path});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("too long"), std::string::npos) << result.err;
}

}  // namespace
