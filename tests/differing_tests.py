#!/usr/bin/env python3
"""Lists the CTest tests of one build tree that may behave otherwise than in a reference tree.

    python3 tests/differing_tests.py REFERENCE_BUILD BUILD

Both trees are CMake trees made with the Makefile generator (compile_commands.json on) from
sources with the same content, possibly in another folder. A test is listed when anything it
runs was made otherwise: its executable compiled or linked with other flags, a library it
links compiled otherwise, or a program or configured file of the build differing (then every
test is listed, as tests run the programs and read the configured files). Paths are compared
with each tree's source and build folders taken out, so that a tree in another place with the
same flags lists nothing. CI runs the whole suite once in the reference tree and, in the
others, only what this lists. Prints one CTest regular expression (empty when nothing
differs) on standard output, and the reasons on standard error.
"""

import hashlib
import json
import os
import re
import subprocess
import sys


def cache_value(build, name):
    """The value of one entry of the tree's CMakeCache.txt."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"{build}: no {name} in CMakeCache.txt")


class Tree:
    """One build tree: its compile and link commands with its own folders taken out."""

    def __init__(self, build):
        self.build = os.path.realpath(build)
        self.source = os.path.realpath(cache_value(build, "CMAKE_HOME_DIRECTORY"))
        self.compiles = {}  # (target folder, target, object) -> command
        with open(os.path.join(self.build, "compile_commands.json"), encoding="utf-8") as f:
            for entry in json.load(f):
                folder = os.path.relpath(entry["directory"], self.build)
                output = entry.get("output") or re.search(r" -o (\S+)", entry["command"])[1]
                target = re.match(r"CMakeFiles/(.+?)\.dir/", output)[1]
                self.compiles[(folder, target, output)] = self.normal(entry["command"])
        self.links = {}  # (target folder, target) -> link command
        self.archives = {}  # archive path relative to the build -> (folder, target)
        for folder, _, files in os.walk(self.build):
            if "link.txt" not in files or not folder.endswith(".dir"):
                continue
            target = os.path.basename(folder)[: -len(".dir")]
            owner = os.path.relpath(os.path.dirname(os.path.dirname(folder)), self.build)
            with open(os.path.join(folder, "link.txt"), encoding="utf-8") as f:
                command = f.read()
            self.links[(owner, target)] = self.normal(command)
            archive = re.match(r"\S*ar \w+ (\S+\.a) ", command)
            if archive:
                path = os.path.normpath(os.path.join(owner, archive[1]))
                self.archives[path] = (owner, target)

    def normal(self, command):
        """The command with this tree's folders and the compiler launcher taken out."""
        command = command.replace(self.build, "@BUILD@").replace(self.source, "@SOURCE@")
        return re.sub(r"^\S*ccache ", "", command.strip())

    def targets(self):
        return {(folder, target) for folder, target, _ in self.compiles} | set(self.links)

    def linked_archives(self, owner, target):
        """The static libraries of this tree that the target's link command names."""
        words = self.links.get((owner, target), "").split()
        paths = {os.path.normpath(os.path.join(owner, w)) for w in words if w.endswith(".a")}
        return {self.archives[p] for p in paths if p in self.archives}

    def configured_files(self):
        """Content hashes of the files configured into the tree (headers, man pages)."""
        hashes = {}
        for sub in ("generated", "docs"):
            top = os.path.join(self.build, sub)
            for folder, _, files in os.walk(top):
                for name in files:
                    path = os.path.join(folder, name)
                    with open(path, "rb") as f:
                        data = f.read().replace(self.build.encode(), b"@BUILD@")
                    hashes[os.path.relpath(path, self.build)] = hashlib.sha256(data).hexdigest()
        return hashes


def tests_of(build):
    """CTest's tests of the tree: name -> the executable it runs."""
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    return {test["name"]: os.path.realpath(test["command"][0])
            for test in json.loads(listing)["tests"] if test.get("command")}


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    reference, tree = Tree(sys.argv[1]), Tree(sys.argv[2])
    tests = tests_of(tree.build)

    differing = set()
    for key, command in tree.compiles.items():
        if reference.compiles.get(key) != command:
            differing.add(key[:2])
    for key, command in tree.links.items():
        if reference.links.get(key) != command:
            differing.add(key)

    # The executables the tests run, by target; any other target is a program or library.
    executables = {}
    for owner, target in tree.links:
        path = os.path.realpath(os.path.join(tree.build, owner, target))
        executables[path] = (owner, target)
    test_targets = {executables[c] for c in tests.values() if c in executables}

    everything = False
    reference_files = reference.configured_files()
    for path, digest in tree.configured_files().items():
        if reference_files.get(path) != digest:
            print(f"configured file {path} differs", file=sys.stderr)
            everything = True
    # A program (the tool the tests run) differs when it or a library it links does.
    for owner, target in tree.links:
        key = (owner, target)
        if key in test_targets or key in tree.archives.values():
            continue
        if key in differing or tree.linked_archives(owner, target) & differing:
            print(f"program {owner}/{target} differs", file=sys.stderr)
            everything = True

    selected = []
    for name, command in sorted(tests.items()):
        key = executables.get(command)
        if everything:
            selected.append(name)
        elif key is None:
            # A script test (not one of the tree's executables) runs the tree's programs and
            # libraries: it runs when any of them differs.
            if any(d not in test_targets for d in differing):
                selected.append(name)
        elif key in differing or tree.linked_archives(*key) & differing:
            selected.append(name)
    for owner, target in sorted(differing):
        print(f"differs: {owner}/{target}", file=sys.stderr)
    print(regex(selected, tests, executables))


def regex(selected, tests, executables):
    """A short CTest expression for the selected tests: "." for all of them; otherwise the
    name prefix of each executable whose tests all carry it and are all selected (the
    discovered GoogleTest cases are named <executable>.<suite>.<case>), and exact names."""
    if len(selected) == len(tests):
        return "."
    chosen = set(selected)
    parts, covered = [], set()
    for command in sorted({tests[name] for name in selected}):
        key = executables.get(command)
        same = [n for n, c in tests.items() if c == command]
        if key and all(n.startswith(key[1] + ".") and n in chosen for n in same) and not any(
                n.startswith(key[1] + ".") for n, c in tests.items() if c != command):
            parts.append("^" + re.escape(key[1] + "."))
            covered.update(same)
    parts += ["^" + re.escape(name) + "$" for name in selected if name not in covered]
    return "|".join(parts)


if __name__ == "__main__":
    main()
