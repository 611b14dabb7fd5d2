#!/usr/bin/env python3
"""Checks that the source folders include one another only downwards.

    python3 tests/layers.py SOURCE_DIR

The folders are layers (docs/README.md): encryption/ at the bottom, quorvane/ on it, core/ on
that, and the two front ends on core/ side by side, cli/ and quorvanecontrolfile_setup/ (the
dialog), which never include each other. Inside the dialog, the Qt and Win32 views stand on its
toolkit-free logic and never include each other either. A file may include a header of its own
folder or of a layer below; a header named *_internal*.h only from its own folder, as it is that
folder's private business. The Qt headers belong to the Qt view and CLI11 to the command line,
so that the command line builds without Qt and the dialog without CLI11.

Prints one line for each include that breaks a rule, "file:line: what", and exits with 1 when
there is any; exits with 0 and prints nothing when all is well.
"""

import os
import re
import sys

# The layer of each folder; a folder may include those of a lower rank, and its own.
RANKS = {
    "encryption": 0,
    "quorvane": 1,
    "core": 2,
    "cli": 3,
    "quorvanecontrolfile_setup": 3,
    "quorvanecontrolfile_setup/qt": 4,
    "quorvanecontrolfile_setup/win32": 4,
}

# Third-party headers that only one folder may include, by the start of their names.
OWN_HEADERS = [
    (re.compile(r"Q[A-Za-z]*$|Qt[A-Za-z]*/"), "quorvanecontrolfile_setup/qt", "Qt"),
    (re.compile(r"CLI/"), "cli", "CLI11"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c")


def folder_of(path):
    """The layer folder that the repository-relative `path` lies in, or None."""
    best = None
    for folder in RANKS:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check_include(root, source, header, quoted):
    """What is wrong with `source` (a layer folder's file) including `header`, or None."""
    own = folder_of(source)
    for pattern, owner, name in OWN_HEADERS:
        if pattern.match(header) and own != owner:
            return f"{name} header {header} outside {owner}/"
    target = folder_of(header)
    if target is None:
        # A header of the system or of a library, or one generated into the build tree (a bare
        # name); a quoted path into another folder of this tree is no layer's to use.
        top = header.split("/", 1)[0]
        if quoted and "/" in header and os.path.isdir(os.path.join(root, top)):
            return f"includes {header}, which belongs to no layer below {own}/"
        return None
    if target != own:
        if "_internal" in os.path.basename(header):
            return f"includes {header}, the private header of {target}/"
        if not is_below(own, target):
            return f"{own}/ includes {header} of {target}/, which is not below it"
    return None


def is_below(own, target):
    """True when the folder `target` is a layer that `own` stands on."""
    if RANKS[target] >= RANKS[own]:
        return False
    # A view stands on the dialog's logic, not on the other front end.
    if RANKS[target] == RANKS["cli"]:
        return own.startswith(target + "/")
    return True


def main(root):
    violations = []
    for folder in RANKS:
        top = os.path.join(root, folder)
        for directory, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(directory, name)
                source = os.path.relpath(path, root).replace(os.sep, "/")
                if folder_of(source) != folder:
                    continue  # a subfolder with a layer of its own is walked on its own
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        why = check_include(root, source, match.group(2), match.group(1) == '"')
                        if why:
                            violations.append(f"{source}:{number}: {why}")
    for violation in violations:
        print(violation)
    return 1 if violations else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: layers.py SOURCE_DIR")
    sys.exit(main(sys.argv[1]))
