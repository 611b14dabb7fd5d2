// The version is set once, in project(... VERSION) of the top-level CMakeLists.txt, and
// generated into everything that shows it: these cases check that the built tool, the man
// pages' headers and the About box show that one version, so that a number written by
// hand again somewhere is caught when the version moves on.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "build_path.h"
#include "qv_version.h"
#include "run_process.h"
#ifdef QV_WITH_DIALOG
#include "quorvanecontrolfile_setup/dialog_templates.h"
#endif

// Where the build put what this test runs and reads.
const std::string kCliPath = qvtest::BuildPath(QV_CLI_PATH);
const std::string kManDir = qvtest::BuildPath(QV_MAN_DIR);

namespace {

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

TEST(Version, ToolPrintsTheProjectVersion) {
  const auto result = qvtest::RunProcess({kCliPath, "--version"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(WithoutCarriageReturns(result.out), "quorvane-controlfile " QV_VERSION "\n");
}

struct ManPage {
  const char* name;    // the case's name
  const char* file;    // in the build's docs/ folder
  const char* source;  // the header's fourth field, before the version: the source package
  const char* title;   // the header's first field, the page's name
};

class ManPageVersionTest : public testing::TestWithParam<ManPage> {};

TEST_P(ManPageVersionTest, HeaderCarriesTheProjectVersion) {
  const ManPage& page = GetParam();
  std::ifstream file(std::string(kManDir) + "/" + page.file);
  ASSERT_TRUE(file) << page.file << " was not configured into " << kManDir;
  std::string header;
  std::getline(file, header);
  EXPECT_EQ(header.rfind(".TH ", 0), 0u) << header;
  EXPECT_NE(header.find('"' + std::string(page.source) + " " + QV_VERSION + '"'), std::string::npos)
      << header;
}

#ifndef _WIN32
// man(1) on an 80-column terminal: the footer's source, date and title stay apart, each
// whole, at least two blanks between them. (The Windows packages render the same pages on
// the build machine, so the Linux build's check covers them.)
TEST_P(ManPageVersionTest, FooterFieldsStayApartAt80Columns) {
  const ManPage& page = GetParam();
  const std::string path = kManDir + "/" + page.file;
  std::ifstream file(path);
  std::string header;
  std::getline(file, header);
  const auto open = header.find('"');
  ASSERT_NE(open, std::string::npos) << header;
  const std::string date = header.substr(open + 1, header.find('"', open + 1) - open - 1);

  const auto shown = qvtest::RunProcess(
      {"/usr/bin/env", "MANWIDTH=80", "MAN_KEEP_FORMATTING=", "man", "-l", path});
  ASSERT_EQ(shown.exitStatus, 0) << shown.err;
  std::string text = WithoutCarriageReturns(shown.out);
  while (text.ends_with("\n")) text.pop_back();
  const std::string footer = text.substr(text.rfind('\n') + 1);
  const std::string source = std::string(page.source) + " " + QV_VERSION;
  const std::string title = std::string(page.title) + "(1)";
  EXPECT_LE(footer.size(), 80u) << footer;
  ASSERT_TRUE(footer.starts_with(source + "  ")) << footer;
  ASSERT_TRUE(footer.ends_with("  " + title)) << footer;
  const std::string middle =
      footer.substr(source.size(), footer.size() - source.size() - title.size());
  const auto first = middle.find_first_not_of(' ');
  EXPECT_EQ(middle.substr(first, middle.find_last_not_of(' ') + 1 - first), date) << footer;
}
#endif

// The dialog's page exists only where the dialog is built.
const ManPage kManPages[] = {
    {"Tool", "quorvane-controlfile.1", "quorvane-controlfile", "QUORVANE-CONTROLFILE"},
#ifdef QV_WITH_DIALOG
    {"Dialog", "QuorvaneControlFile_Setup.1", "quorvane-controlfile", "QUORVANECONTROLFILE_SETUP"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Pages, ManPageVersionTest, testing::ValuesIn(kManPages),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef QV_WITH_DIALOG
TEST(Version, AboutBoxShowsMajorAndMinor) {
  // "1.0.0.1" is shown as "1.0": the version up to its second dot.
  const std::string version = QV_VERSION;
  const std::string majorMinor = version.substr(0, version.find('.', version.find('.') + 1));
  bool found = false;
  for (const auto& control : qvsetup::AboutDialogTemplate().controls) {
    if (control.text.starts_with("QuorvaneControlFile_Setup Version ")) {
      EXPECT_EQ(control.text, "QuorvaneControlFile_Setup Version " + majorMinor);
      found = true;
    }
  }
  EXPECT_TRUE(found) << "the About box has no name-and-version text";
}
#endif

}  // namespace
