// The man page of quorvane-controlfile held against what it describes. The JSON of --json
// is an interface that scripts are written against, and the page is where it is written
// down: its JSON OUTPUT section is compared with the code both ways, the statuses with the
// tool's own table of status names and the members with what real runs print, so that a
// member or status added to one and not the other fails here. Every document printed also
// keeps the one convention for what does not apply: the member is left out, never null and
// never a line 0. The documents the page points to are the ones the package installs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_path.h"
#include "cli/write_report.h"
#include "in_process.h"
#include "json_reader.h"

namespace {

using qvtest::Json;
using Names = std::set<std::string>;

// Where the source's man page and debian/ folder are.
const std::string kManPage = qvtest::BuildPath(QV_MAN_PAGE);
const std::string kDebian = qvtest::BuildPath(QV_DEBIAN_DIR);

// The names that the man page's JSON OUTPUT section lists under the subsection whose
// heading starts with `heading`: the bold word of each tagged paragraph (.TP, then .B).
Names Documented(const std::string& heading) {
  std::ifstream page(kManPage);
  EXPECT_TRUE(page) << kManPage;
  Names names;
  bool inSection = false, inSubsection = false, tagNext = false;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with(".SH ")) inSection = line == ".SH JSON OUTPUT";
    if (!inSection) continue;
    if (line.starts_with(".SS ")) {
      std::string title = line.substr(4);
      std::erase(title, '"');
      inSubsection = title.starts_with(heading);
      continue;
    }
    if (inSubsection && tagNext && line.starts_with(".B ")) {
      std::string name = line.substr(3);
      name = name.substr(0, name.find(' '));
      names.insert(name);
    }
    tagNext = line == ".TP";
  }
  return names;
}

// Adds the member names of `object` to `names`, a nested object's as "outer.inner", and
// checks the convention for what does not apply.
void CollectMembers(const Json& object, Names& names, const std::string& prefix = {}) {
  ASSERT_EQ(object.type, Json::Type::object);
  for (const auto& key : object.keys) {
    const Json& value = object[key];
    EXPECT_NE(value.type, Json::Type::null) << prefix << key << " is null, not left out";
    if (key == "line" && value.type == Json::Type::number) {
      EXPECT_NE(value.number, 0u) << prefix << key << " is 0, not left out";
    }
    names.insert(prefix + key);
    if (value.type == Json::Type::object) CollectMembers(value, names, prefix + key + ".");
  }
}

class ManPageJsonTest : public qvtest::InProcessTest {
 protected:
  // Runs the tool, which must print one JSON document, and returns it.
  Json RunJson(const std::vector<std::string>& args) {
    const auto result = Run(args);
    EXPECT_NE(result.status, 2) << result.err;
    return qvtest::ParseJson(result.out);
  }
};

TEST_F(ManPageJsonTest, StatusesAreTheToolsOwn) {
  Names code;
  for (const auto name : qvcli::FailureStatusNames()) code.insert(std::string(name));
  EXPECT_EQ(Documented("Values of error.status"), code);
}

// The write commands' runs that print every member between them: a success with the key's
// member, a failure that names a file and a line, and edit's own failure.
TEST_F(ManPageJsonTest, WriteCommandMembersAreWhatTheCommandsPrint) {
  const std::string sample = EncryptSample();
  Names printed;
  CollectMembers(RunJson({"rekey", "--json", "--comment", "// Harbour-3, rev. 2", Encrypted()}),
                 printed);
  qvtest::WriteBytes(Path("marker.txt"), "// Station\r\nNetwork\r\nNetworkEntry 1\r\n");
  const Json marker = RunJson({"encrypt", "--json", "-o", Path("out.txt"), Path("marker.txt")});
  EXPECT_EQ(marker["error"]["status"].string, "marker_line");
  CollectMembers(marker, printed);
  // Without an editor nor a terminal, edit fails before it reads the file.
  unsetenv("VISUAL");
  unsetenv("EDITOR");
  const Json edit = RunJson({"edit", "--json", Encrypted()});
  EXPECT_EQ(edit["error"]["status"].string, qvcli::kNoEditorStatus);
  CollectMembers(edit, printed);
  EXPECT_EQ(Documented("encrypt, decrypt, edit, rekey"), printed);
}

// One run over a sound file, a damaged one that is not up to date and one that is missing
// prints every member of verify.
TEST_F(ManPageJsonTest, VerifyMembersAreWhatVerifyPrints) {
  std::string damaged = EncryptSample();
  damaged[damaged.find("Network\r\n") + 9] ^= 1;
  qvtest::WriteBytes(Path("damaged.txt"), damaged);
  const Json report = RunJson(
      {"verify", "--json", "--against", Plain(), Encrypted(), Path("damaged.txt"), Path("none")});
  ASSERT_EQ(report.type, Json::Type::array);
  ASSERT_EQ(report.items.size(), 3u);
  Names printed;
  for (const auto& file : report.items) CollectMembers(file, printed);
  EXPECT_FALSE(report.items[2].has("line")) << "a missing file is about no line";
  EXPECT_EQ(Documented("verify"), printed);
}

// The page's lines as they are, escapes and all.
std::string PageSource() {
  std::ifstream page(kManPage);
  std::ostringstream text;
  text << page.rdbuf();
  return text.str();
}

// The names a debhelper list (debian/PACKAGE.docs, .examples) installs, without folders.
Names Installed(const std::string& list) {
  std::ifstream file(kDebian + "/" + list);
  EXPECT_TRUE(file) << list;
  Names names;
  for (std::string line; std::getline(file, line);) {
    if (line.empty()) continue;
    EXPECT_TRUE(std::ifstream(kDebian + "/../" + line)) << list << ": " << line;
    names.insert(line.substr(line.rfind('/') + 1));
  }
  return names;
}

// Each document the page names under /usr/share/doc/quorvane-controlfile/ is installed there
// by the package: its documents at the top, its examples under examples/.
TEST(ManPageTest, PointsToDocumentsThePackageInstalls) {
  const std::string page = PageSource();
  const std::string folder = "/usr/share/doc/quorvane\\-controlfile/";
  const Names docs = Installed("quorvane-controlfile.docs");
  const Names examples = Installed("quorvane-controlfile.examples");
  Names named;
  for (auto at = page.find(folder); at != std::string::npos; at = page.find(folder, at + 1)) {
    const auto start = at + folder.size();
    const auto end = page.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./\\-", start);
    std::string path = page.substr(start, end - start);
    while (!path.empty() && !std::isalnum(static_cast<unsigned char>(path.back()))) path.pop_back();
    for (auto dash = path.find("\\-"); dash != std::string::npos; dash = path.find("\\-"))
      path.erase(dash, 1);
    named.insert(path);
    if (path.starts_with("examples/")) {
      EXPECT_TRUE(examples.contains(path.substr(9))) << path << " is no example of the package";
    } else {
      EXPECT_TRUE(docs.contains(path)) << path << " is no document of the package";
    }
  }
  EXPECT_TRUE(named.contains("recipes.md")) << "the page does not point to the recipes";
}

}  // namespace
