// Runs Ansible plays against this machine (connection local) with the collection from the
// source tree and quorvane-controlfile from the build tree, and reads the play's recap.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "build_path.h"
#include "run_process.h"
#include "temp_dir.h"

// Where the build put what this test runs and reads.
inline const std::string kCliPath = qvtest::BuildPath(QV_CLI_PATH);
inline const std::string kAnsibleDir = qvtest::BuildPath(QV_ANSIBLE_DIR);

namespace qvtest {

struct PlayResult {
  ProcessResult process;
  int ok = -1;  // the recap's counts for localhost; -1 when there is no recap
  int changed = -1;
  int failed = -1;
};

// `tasks` indented to sit under the play's `tasks:`.
inline std::string IndentTasks(const std::string& tasks) {
  std::string out = "    ";
  for (char c : tasks) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

// Writes `tasks` (a YAML task list starting in column 0) as a play on localhost into
// folder/play.yml and runs ansible-playbook there with `options` (e.g. "--check --diff")
// and `environment` (shell assignments) before the defaults. The folder is the play's
// HOME, so Ansible keeps its temporary files in it; no bytecode of the collection's plugins
// is written into the source tree. Ansible runs only under a UTF-8 locale, which the tests'
// C locale is not.
inline PlayResult RunPlay(const std::string& folder, const std::string& tasks,
                          const std::string& options = {}, const std::string& environment = {}) {
  // Settings of this machine's user or system stay out of the play.
  WriteBytes(folder + "/ansible.cfg", "[defaults]\n");
  WriteBytes(folder + "/play.yml",
             "- hosts: localhost\n  connection: local\n  gather_facts: false\n  tasks:\n" +
                 IndentTasks(tasks) + "\n");
  const std::string tools = std::filesystem::path(kCliPath).parent_path().string();
  ProcessOptions process;
  process.folder = folder;
  const std::string script =
      "PATH='" + tools + "':$PATH HOME='" + folder + "' ANSIBLE_COLLECTIONS_PATH='" + kAnsibleDir +
      "' ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_LOCALHOST_WARNING=0 "
      "ANSIBLE_INVENTORY_UNPARSED_WARNING=0 ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 "
      "ANSIBLE_CONFIG=ansible.cfg LC_ALL=C.UTF-8 PYTHONDONTWRITEBYTECODE=1 " +
      environment + " ansible-playbook -i localhost, " + options + " play.yml";
  PlayResult result;
  result.process = RunProcess({"/bin/sh", "-c", script}, process);
  std::smatch recap;
  static const std::regex kRecap(
      R"(localhost\s+: ok=(\d+)\s+changed=(\d+)\s+unreachable=\d+\s+failed=(\d+))");
  if (std::regex_search(result.process.out, recap, kRecap)) {
    result.ok = std::stoi(recap[1]);
    result.changed = std::stoi(recap[2]);
    result.failed = std::stoi(recap[3]);
  }
  return result;
}

}  // namespace qvtest
