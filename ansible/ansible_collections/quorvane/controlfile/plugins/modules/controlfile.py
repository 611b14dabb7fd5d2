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
  - In check mode nothing is written. In diff mode the diff shows the plain lines as the
    tool decrypts them (network entries last), never the hexadecimal block.
  - From the collection, C(src) is read on the controller by the collection's action
    plugin, which also sends the module without a file on the host (pipelining). From a
    plain C(library/) folder there is no action plugin; give the text in C(content) and
    turn pipelining on, or Ansible writes the module's arguments, the plain text among
    them, to a temporary file on the host.
version_added: "1.0.0"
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
    description: C(present) writes the file, C(absent) removes it.
    type: str
    choices: [present, absent]
    default: present
  executable:
    description: The C(quorvane-controlfile) program on the host, by name or path.
    type: str
    default: quorvane-controlfile
extends_documentation_fragment:
  - ansible.builtin.files
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
author: The Quorvane control file tool authors
"""

EXAMPLES = r"""
- name: Encrypted control file from a plain one kept beside the playbook
  quorvane.controlfile.controlfile:
    src: QuorvaneControlFile_In.txt
    dest: /srv/quorvane/QuorvaneControlFile.txt
    owner: quorvane
    group: quorvane
    mode: "0640"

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
entries:
  description: Network entries in the file as it is after the task.
  returned: when state is present
  type: int
"""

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


def shown(plain):
    """The plain text as the diff shows it: text, without the file's CR."""
    return plain.replace(b"\r\n", b"\n").decode("utf-8", "replace")


def count_entries(plain):
    return sum(1 for line in plain.splitlines() if line.startswith(b"NetworkEntry"))


def present(module, result):
    dest = module.params["dest"]
    wanted = module.params["content"].encode("utf-8", "surrogateescape")
    # What the file should hold, made in memory: the tool writes to standard output.
    encrypted = run_tool(module, ["encrypt", "--input", "-", "--output", "-"], wanted)
    after = run_tool(module, ["decrypt", "--input", "-", "--output", "-"], encrypted)

    current = None
    if os.path.lexists(dest):
        if os.path.isdir(dest):
            module.fail_json(msg="%s is a folder; dest names the encrypted file" % dest, **result)
        with open(dest, "rb") as f:
            current = f.read()

    if current != encrypted:
        result["changed"] = True
        if module._diff:
            before = b""
            if current is not None:
                try:
                    before = run_tool(module, ["decrypt", "--input", dest, "--output", "-"])
                except ToolError as e:
                    # A damaged file is replaced; the diff says why it has no lines.
                    before = ("(not readable: %s)\n" % e).encode("utf-8")
            result["diff"] = {
                "before_header": dest,
                "after_header": dest,
                "before": shown(before),
                "after": shown(after),
            }
        if not module.check_mode:
            # The tool writes beside the old file, reads the new one back and only then
            # replaces it, so a failure leaves the previous file as it was.
            run_tool(module, ["encrypt", "--input", "-", "--output", dest], wanted)

    result["entries"] = count_entries(after)
    if current is None and module.check_mode:
        return
    file_args = module.load_file_common_arguments(module.params, path=dest)
    result["changed"] = module.set_fs_attributes_if_different(file_args, result["changed"])


def absent(module, result):
    dest = module.params["dest"]
    if not os.path.lexists(dest):
        return
    if os.path.isdir(dest):
        module.fail_json(msg="%s is a folder; dest names the encrypted file" % dest, **result)
    result["changed"] = True
    if module._diff:
        before = b"(not decrypted: no quorvane-controlfile here)\n"
        if module.params["executable"]:
            try:
                before = run_tool(module, ["decrypt", "--input", dest, "--output", "-"])
            except ToolError as e:
                before = ("(not readable: %s)\n" % e).encode("utf-8")
        result["diff"] = {"before_header": dest, "after_header": dest,
                          "before": shown(before), "after": ""}
    if not module.check_mode:
        os.remove(dest)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            src=dict(type="path"),
            content=dict(type="str", no_log=True),
            dest=dict(type="path", required=True),
            state=dict(type="str", choices=["present", "absent"], default="present"),
            executable=dict(type="str", default="quorvane-controlfile"),
        ),
        mutually_exclusive=[["src", "content"]],
        add_file_common_args=True,
        supports_check_mode=True,
    )
    result = {"changed": False, "dest": module.params["dest"]}
    state = module.params["state"]
    if state == "present" and module.params["src"] is not None:
        module.fail_json(
            msg="src is read on the controller by the collection's action plugin; "
            "run the module as quorvane.controlfile.controlfile, or give the text in content",
            **result
        )
    if state == "present" and module.params["content"] is None:
        module.fail_json(msg="state=present needs src or content", **result)
    # Removing needs the tool only to show what goes in diff mode.
    module.params["executable"] = module.get_bin_path(
        module.params["executable"], required=state == "present")
    try:
        if state == "present":
            present(module, result)
        else:
            absent(module, result)
    except ToolError as e:
        module.fail_json(msg=str(e), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
