# -*- coding: utf-8 -*-
# Copyright: 2026 The Quorvane control file tool authors
# MIT License (see LICENSE at the top of the source tree)
"""Action plugin of quorvane.controlfile.controlfile: reads src on the controller and hands
its text to the module as content, and sends the module over the connection's standard
input (pipelining), so that the plain text never lies in a file on the host."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):

    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = dict(self._task.args)

        src = args.pop("src", None)
        if src is not None:
            if "content" in args:
                return dict(result, failed=True, msg="src and content are exclusive")
            try:
                path = self._find_needle("files", src)
                with open(path, "rb") as f:
                    data = f.read()
            except (AnsibleError, OSError) as e:
                return dict(result, failed=True, msg="src %s: %s" % (src, to_text(e)))
            try:
                args["content"] = data.decode("utf-8")
            except UnicodeDecodeError as e:
                return dict(result, failed=True,
                            msg="src %s is not UTF-8 text (byte %d); save it as UTF-8"
                            % (src, e.start + 1))

        # Without pipelining Ansible writes the module and its arguments, the plain text
        # among them, into a temporary file on the host.
        try:
            previous = self._connection.get_option("pipelining")
        except (KeyError, AttributeError, ValueError):
            previous = None
        if previous is not None:
            self._connection.set_option("pipelining", True)
        try:
            if not self._is_pipelining_enabled("new", wrap_async=bool(self._task.async_val)):
                return dict(result, failed=True,
                            msg="this connection cannot take the module on its standard "
                            "input (pipelining), so the plain text would be written to a "
                            "file on the host; use another connection or become method")
            result.update(self._execute_module(module_name="quorvane.controlfile.controlfile",
                                               module_args=args, task_vars=task_vars))
        finally:
            if previous is not None:
                self._connection.set_option("pipelining", previous)
        return result
