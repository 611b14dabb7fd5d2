#!/usr/bin/env bash
# Turns a Markdown file on standard input into plain text for Notepad on standard output:
# pictures are dropped (the ZIP carries none), a link keeps its text and, when it leads to
# the web, its address in angle brackets; headings are underlined, code blocks indented,
# and backticks, bold and HTML comments removed. Line ends are left to the caller.
set -euo pipefail
awk '
  function inline(s,   out, m, text, url) {
    gsub(/!\[[^]]*\]\([^)]*\)/, "", s)
    out = ""
    while (match(s, /\[[^]]*\]\([^)]*\)/)) {
      m = substr(s, RSTART, RLENGTH)
      text = m; sub(/\]\(.*$/, "", text); sub(/^\[/, "", text)
      url = m; sub(/^\[[^]]*\]\(/, "", url); sub(/\)$/, "", url)
      out = out substr(s, 1, RSTART - 1) text (url ~ /^https?:/ ? " <" url ">" : "")
      s = substr(s, RSTART + RLENGTH)
    }
    s = out s
    gsub(/`/, "", s)
    gsub(/\*\*/, "", s)
    return s
  }
  function underline(s, c,   line, i) {
    line = ""
    for (i = 0; i < length(s); i++) line = line c
    return line
  }
  /^```/ { code = !code; next }
  code { print "    " $0; next }
  /^<!--.*-->$/ { next }
  /^!\[[^]]*\]\([^)]*\)$/ { dropped = 1; next }
  dropped && /^$/ { dropped = 0; next }
  { dropped = 0 }
  /^# / { s = inline(substr($0, 3)); print s; print underline(s, "="); next }
  /^## / { s = inline(substr($0, 4)); print s; print underline(s, "-"); next }
  /^###+ / { sub(/^#+ /, ""); print inline($0); next }
  { print inline($0) }
'
