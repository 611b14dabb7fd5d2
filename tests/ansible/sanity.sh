#!/usr/bin/env bash
# ansible-test sanity on the collection, as far as it runs without a network. The tests that
# need no virtual environment run through ansible-test itself; those that it runs only in
# environments it fills from the Python package index (ansible-doc, pep8, yamllint,
# validate-modules) run here on Debian's packages of the same tools, with ansible-test's own
# settings and the collection's ignore file. Usage: sanity.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
# The tools come from debian/control's Build-Depends (tests/run.sh installs them); a test
# installs nothing itself.
python=/usr/bin/python3
missing=()
command -v ansible-test >/dev/null || missing+=(ansible-core)
command -v ansible-doc >/dev/null || missing+=(ansible-core)
"$python" -c 'import voluptuous' 2>/dev/null || missing+=(python3-voluptuous)
"$python" -c 'import pycodestyle' 2>/dev/null || missing+=(python3-pycodestyle)
"$python" -c 'import yamllint' 2>/dev/null || missing+=(yamllint)
if ((${#missing[@]})); then
  echo "sanity.sh: missing Debian packages: $(printf '%s\n' "${missing[@]}" | sort -u | paste -sd' ' -)" >&2
  echo "sanity.sh: install debian/control's Build-Depends (tests/run.sh does so) and run again" >&2
  exit 1
fi

sanity=/usr/lib/python3/dist-packages/ansible_test/_util/controller/sanity
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# ansible-test wants the collection at ansible_collections/NAMESPACE/NAME and writes its
# results beside it: a copy keeps the source tree clean.
mkdir -p "$work/ansible_collections/quorvane"
cp -r "$source_dir/ansible/ansible_collections/quorvane/controlfile" \
  "$work/ansible_collections/quorvane/"
cd "$work/ansible_collections/quorvane/controlfile"
export HOME="$work" ANSIBLE_COLLECTIONS_PATH="$work" LC_ALL=C.UTF-8 ANSIBLE_NOCOLOR=1
failed=0

offline=(action-plugin-docs compile empty-init future-import-boilerplate ignores line-endings
         metaclass-boilerplate no-assert no-basestring no-dict-iteritems no-dict-iterkeys
         no-dict-itervalues no-get-exception no-illegal-filenames no-main-display
         no-smart-quotes no-unicode-literals replace-urlopen shebang symlinks
         use-argspec-type-path use-compat-six)
tests=()
for test in "${offline[@]}"; do tests+=(--test "$test"); done
echo "== ansible-test sanity ${offline[*]}"
ansible-test sanity --color no --python 3.11 "${tests[@]}" || failed=1

python_files=$(find plugins -name '*.py' | sort)
echo "== ansible-doc"
for module in $(find plugins/modules -name '*.py' -printf '%f\n' | sed 's/\.py$//'); do
  ansible-doc -t module --json "quorvane.controlfile.$module" >/dev/null || failed=1
done

echo "== pep8 (pycodestyle, as ansible-test runs it)"
ignore=$(grep -v '^#' "$sanity/pep8/current-ignore.txt" | grep . | sort | paste -sd, -)
# shellcheck disable=SC2086
"$python" -m pycodestyle --max-line-length 160 --config /dev/null --ignore "$ignore" \
  $python_files || failed=1

echo "== yamllint (ansible-test's linter, its YAML files and the YAML in the modules' docs)"
report=$( (find . -name '*.yml' -not -path './tests/output/*'; echo "$python_files") |
  "$python" "$sanity/yamllint/yamllinter.py")
echo "$report" | "$python" -c '
import json, sys
messages = json.load(sys.stdin)["messages"]
for m in messages:
    print("%s:%s:%s: %s: %s" % (m["path"], m["line"], m["column"], m["code"], m["message"]))
sys.exit(1 if messages else 0)' || failed=1

echo "== validate-modules"
ignored=$(sed -n 's/^\([^ ]*\) validate-modules:\([^ ]*\).*/\1 \2/p' tests/sanity/ignore-2.14.txt)
# --arg (argparse takes the option abbreviated) has each module's argument table checked too.
# shellcheck disable=SC2086
PYTHONPATH="$sanity/validate-modules" "$python" "$sanity/validate-modules/validate.py" \
  --format json --arg --collection ansible_collections/quorvane/controlfile \
  --collection-version "$(sed -n 's/^version: *//p' galaxy.yml)" $(find plugins/modules -name '*.py') \
  >"$work/validate.json" || true
IGNORED="$ignored" "$python" -c '
import json, os, sys
ignored = set(tuple(line.split()) for line in os.environ["IGNORED"].splitlines() if line)
found = 0
for path, result in json.load(open(sys.argv[1])).items():
    for error in result.get("errors", []):
        if (path, error["code"]) in ignored:
            continue
        found += 1
        print("%s: %s: %s" % (path, error["code"], error["msg"]))
sys.exit(1 if found else 0)' "$work/validate.json" || failed=1

exit "$failed"
