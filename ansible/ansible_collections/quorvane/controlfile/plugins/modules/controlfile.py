#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 The Quorvane control file tool authors
# MIT License (see LICENSE at the top of the source tree)
"""Ansible module: puts an encrypted Quorvane control file on a host.

Self-contained on purpose (no module_utils of its own), so that the same file works from
the collection and from a plain library/ folder beside a playbook.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: controlfile
short_description: Put an encrypted Quorvane control file on a host
description:
  - Encrypts a plain Quorvane control file with C(quorvane-controlfile) on the host and
    writes it to C(dest). The plain text reaches the tool on its standard input and is
    never written to a file on the host.
  - The file is written only when what it holds differs from what the plain text encrypts
    to (encryption is deterministic), so a second run reports no change.
  - In check mode nothing is written. In diff mode the diff shows the clear lines as the
    tool decrypts them and, in place of the network entries, how many there are and how
    many of them change; the entries themselves only with C(show_entries). The hexadecimal
    block never shows.
  - From the collection, C(src) is read on the controller by the collection's action
    plugin, which also sends the module without a file on the host (pipelining). From a
    plain C(library/) folder there is no action plugin; give the text in C(content) and
    turn pipelining on, or Ansible writes the module's arguments, the plain text among
    them, to a temporary file on the host.
version_added: "1.0.0"
requirements:
  - C(quorvane-controlfile) on the host (Debian package C(quorvane-controlfile)), on the
    PATH or named by C(executable); C(wait) needs a version that takes C(--wait).
notes:
  - The module travels to the host on the connection's standard input (pipelining). The
    action plugin turns pipelining on for the task and fails the task when the connection
    or the C(become_method) cannot do it (for example C(su), or C(sudo) with C(requiretty)),
    since Ansible would otherwise write the plain text to a temporary file on the host.
    With C(ANSIBLE_KEEP_REMOTE_FILES) set the task fails for the same reason.
  - C(content) is never logged. A diff holds network entries only with C(show_entries);
    CI and AWX logs of C(--diff) runs see the clear lines and counts alone.
  - A failed task never reports a change.
options:
  src:
    description:
      - A plain control file on the controller, its first line the key comment. Found as
        the M(ansible.builtin.copy) module finds it (a role's C(files/) folder first).
      - Only with the collection (its action plugin reads it). Exclusive with C(content).
    type: path
  content:
    description:
      - The plain control file's text, exactly as it is to be encrypted (no newline is
        added or taken away). Exclusive with C(src).
    type: str
  dest:
    description: The encrypted control file on the host. Its folder must exist.
    type: path
    required: true
  state:
    description:
      - C(present) writes the file; it needs C(src) or C(content). C(absent) removes it.
    type: str
    choices: [present, absent]
    default: present
  show_entries:
    description:
      - Show the network entries themselves in the diff, in plain text. Off, the diff
        shows only how many entries there are and how many change.
    type: bool
    default: false
  wait:
    description:
      - Seconds to wait for C(dest) while another program uses it (an operator's
        C(quorvane-controlfile edit), a check that reads it) before the task fails. C(0)
        fails at once.
    type: int
    default: 0
  executable:
    description: The C(quorvane-controlfile) program on the host, by name or path.
    type: str
    default: quorvane-controlfile
extends_documentation_fragment:
  - ansible.builtin.files
attributes:
  check_mode:
    description: Says whether the file would change, and writes nothing.
    support: full
  diff_mode:
    description: Shows the clear lines and counts of network entries that change.
    support: full
author: The Quorvane control file tool authors (!UNKNOWN)
"""

EXAMPLES = r"""
- name: Encrypted control file from a plain one kept beside the playbook
  quorvane.controlfile.controlfile:
    src: QuorvaneControlFile_In.txt
    dest: /srv/quorvane/QuorvaneControlFile.txt
    owner: quorvane
    group: quorvane
    mode: "0640"
    wait: 30

- name: From a template (and from a plain library/ folder, where src is not available)
  quorvane.controlfile.controlfile:
    content: "{{ lookup('ansible.builtin.template', 'QuorvaneControlFile_In.txt.j2') }}"
    dest: /srv/quorvane/QuorvaneControlFile.txt
"""

RETURN = r"""
dest:
  description: The encrypted control file.
  returned: always
  type: str
  sample: /srv/quorvane/QuorvaneControlFile.txt
entries:
  description: Network entries in the file as it is (or, in check mode, would be) after the task.
  returned: when state is present and the task succeeded
  type: int
  sample: 12
entries_changed:
  description:
    - Network entries added, removed or altered by the task (or, in check mode, that would
      be); all of them for a new file, all of the old ones for a removed one.
  returned: success
  type: int
  sample: 1
"""

import difflib
import os

from ansible.module_utils.basic import AnsibleModule


class ToolError(Exception):
    """The tool failed; the message is its own, from standard error."""


def run_tool(module, args, data=None):
    """Runs the tool with args and the bytes data on standard input; returns its standard
    output as bytes. Raises ToolError with the tool's message when it fails."""
    rc, out, err = module.run_command(
        [module.params["executable"]] + args,
        data=data,
        binary_data=True,
        encoding=None,
        environ_update={"LC_ALL": "C"},
    )
    if rc != 0:
        raise ToolError(err.decode("utf-8", "replace").strip() or "exit status %d" % rc)
    return out


def waiting(module):
    """The option that makes the tool wait for a file in use, when the task asks for it."""
    wait = module.params["wait"]
    return ["--wait", str(wait)] if wait > 0 else []


def lines_of(plain):
    """The lines of a plain text as the diff shows them: text, without the file's CR."""
    return plain.replace(b"\r\n", b"\n").decode("utf-8", "replace").splitlines(True)


def is_entry(line):
    return line.startswith("NetworkEntry")


def entries_of(lines):
    return [line for line in lines if is_entry(line)]


def changed_entries(before, after):
    """How many entries differ between two lists of them: added, removed or altered."""
    count = 0
    matcher = difflib.SequenceMatcher(None, before, after, autojunk=False)
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag != "equal":
            count += max(i2 - i1, j2 - j1)
    return count


def shown(lines, summary, show_entries):
    """The text a diff shows for a file of these lines: every line with show_entries, else
    the clear lines and, where the entries were, one line that counts them."""
    if show_entries:
        return "".join(lines)
    clear = [line for line in lines if not is_entry(line)]
    if summary:
        clear.append(summary + "\n")
    return "".join(clear)


def hidden(count, changed=None):
    """The line that stands for the entries in a diff without them."""
    if count == 0 and not changed:
        return ""
    text = "(%d network entries" % count
    if changed is not None:
        text += ", %d changed" % changed
    return text + "; not shown, show_entries shows them)"


def decrypted(module, dest):
    """The plain lines of the file on the host, or one line that says why there are none."""
    try:
        return lines_of(run_tool(module, ["decrypt"] + waiting(module) +
                                 ["--input", dest, "--output", "-"])), None
    except ToolError as e:
        # A damaged file is replaced; the diff says why it has no lines.
        return [], "(not readable: %s)" % e


def present(module, result):
    dest = module.params["dest"]
    show = module.params["show_entries"]
    wanted = module.params["content"].encode("utf-8", "surrogateescape")
    # What the file should hold, made in memory: the tool writes to standard output.
    encrypted = run_tool(module, ["encrypt", "--input", "-", "--output", "-"], wanted)
    after = lines_of(run_tool(module, ["decrypt", "--input", "-", "--output", "-"], encrypted))

    current = None
    if os.path.lexists(dest):
        if os.path.isdir(dest):
            raise ToolError("%s is a folder; dest names the encrypted file" % dest)
        with open(dest, "rb") as f:
            current = f.read()

    changed = current != encrypted
    entries_changed = 0
    if changed:
        before, unreadable = ([], None) if current is None else decrypted(module, dest)
        entries_changed = changed_entries(entries_of(before), entries_of(after))
        if module._diff:
            result["diff"] = {
                "before_header": dest,
                "after_header": dest,
                "before": unreadable + "\n" if unreadable else
                shown(before, hidden(len(entries_of(before))), show),
                "after": shown(after, hidden(len(entries_of(after)), entries_changed), show),
            }
        if not module.check_mode:
            # The tool writes beside the old file, reads the new one back and only then
            # replaces it, so a failure leaves the previous file as it was.
            run_tool(module, ["encrypt"] + waiting(module) + ["--input", "-", "--output", dest],
                     wanted)

    result["entries"] = len(entries_of(after))
    result["entries_changed"] = entries_changed
    if current is None and module.check_mode:
        result["changed"] = changed
        return
    file_args = module.load_file_common_arguments(module.params, path=dest)
    result["changed"] = module.set_fs_attributes_if_different(file_args, changed)


def absent(module, result):
    dest = module.params["dest"]
    if not os.path.lexists(dest):
        return
    if os.path.isdir(dest):
        raise ToolError("%s is a folder; dest names the encrypted file" % dest)
    before, unreadable = [], "(not decrypted: no quorvane-controlfile here)"
    if module.params["executable"]:
        before, unreadable = decrypted(module, dest)
    result["entries_changed"] = len(entries_of(before))
    if module._diff:
        result["diff"] = {
            "before_header": dest,
            "after_header": dest,
            "before": unreadable + "\n" if unreadable else
            shown(before, hidden(len(entries_of(before))), module.params["show_entries"]),
            "after": "",
        }
    if not module.check_mode:
        os.remove(dest)
    result["changed"] = True


def main():
    module = AnsibleModule(
        argument_spec=dict(
            src=dict(type="path"),
            content=dict(type="str", no_log=True),
            dest=dict(type="path", required=True),
            state=dict(type="str", choices=["present", "absent"], default="present"),
            show_entries=dict(type="bool", default=False),
            wait=dict(type="int", default=0),
            executable=dict(type="str", default="quorvane-controlfile"),
        ),
        mutually_exclusive=[["src", "content"]],
        required_if=[["state", "present", ["src", "content"], True]],
        add_file_common_args=True,
        supports_check_mode=True,
    )
    dest = module.params["dest"]
    if module.params["state"] == "present" and module.params["src"] is not None:
        module.fail_json(
            msg="src is read on the controller by the collection's action plugin; "
            "run the module as quorvane.controlfile.controlfile, or give the text in content",
            dest=dest, changed=False)
    if module.params["wait"] < 0:
        module.fail_json(msg="wait is a number of seconds, 0 or more", dest=dest, changed=False)
    # Removing needs the tool only to show what goes in diff mode.
    module.params["executable"] = module.get_bin_path(
        module.params["executable"], required=module.params["state"] == "present")
    result = {"changed": False, "dest": dest}
    try:
        if module.params["state"] == "present":
            present(module, result)
        else:
            absent(module, result)
    except (ToolError, OSError) as e:
        # Whatever the task had done by then, it failed: it reports no change, and no diff
        # of a change that did not happen.
        module.fail_json(msg=str(e), dest=dest, changed=False)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
