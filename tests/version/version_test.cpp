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
  const char* name;   // the case's name
  const char* file;   // in the build's docs/ folder
  const char* title;  // the name in the header's fourth field
};

class ManPageVersionTest : public testing::TestWithParam<ManPage> {};

TEST_P(ManPageVersionTest, HeaderCarriesTheProjectVersion) {
  const ManPage& page = GetParam();
  std::ifstream file(std::string(kManDir) + "/" + page.file);
  ASSERT_TRUE(file) << page.file << " was not configured into " << kManDir;
  std::string header;
  std::getline(file, header);
  EXPECT_EQ(header.rfind(".TH ", 0), 0u) << header;
  EXPECT_NE(header.find('"' + std::string(page.title) + " " + QV_VERSION + '"'), std::string::npos)
      << header;
}

// The dialog's page exists only where the dialog is built.
const ManPage kManPages[] = {
    {"Tool", "quorvane-controlfile.1", "quorvane-controlfile"},
#ifdef QV_WITH_DIALOG
    {"Dialog", "QuorvaneControlFile_Setup.1", "QuorvaneControlFile_Setup"},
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
