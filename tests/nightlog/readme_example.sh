#!/usr/bin/env bash
# The README's examples of tuning (under "Your own night") are what the programs print: each
# block's commands run in one shell, from the examples' folder (the repository's test data) and
# with a home of its own, and the last command's output is compared with the lines after it.
#
# usage: readme_example.sh README DATA_DIR PROGRAM_DIR
set -u
readme=${1:?usage: readme_example.sh README DATA_DIR PROGRAM_DIR}
data=$(cd "${2:?}" && pwd)
programs=$(cd "${3:?}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/somni-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

# The blocks of the section, each into its commands and the output shown after the last.
awk -v out="$work/block" '
  /^### Your own night/ { inside = 1; next }
  /^## / && inside { exit }
  inside && /^```/ { if (open) { open = 0 } else { open = 1; ++n }; next }
  inside && open && /^\$ / { print substr($0, 3) > (out n ".commands"); last[n] = 1; printf "" > (out n ".expected"); next }
  inside && open { print > (out n ".expected") }
' "$readme"
blocks=$(ls "$work"/block*.commands 2> /dev/null | wc -l)
[[ $blocks -ge 2 ]] || { echo "FAIL: $blocks example blocks found in $readme"; exit 1; }

# One shell for all the blocks, as a reader types them one after the other.
{
  echo "set -e"
  echo "export HOME='$work/home' PATH='$programs':\$PATH"
  for ((i = 1; i <= blocks; i++)); do
    sed -e "s|^cd /usr/share/doc/somnilumina/examples.*|cd '$data'|" "$work/block$i.commands" |
      sed -e '$s|$| > '"'$work/block$i.got'"'|'
  done
} > "$work/run.sh"
bash "$work/run.sh" 2> "$work/err" || { echo "FAIL: the commands failed: $(cat "$work/err")"; exit 1; }
status=0
for ((i = 1; i <= blocks; i++)); do
  if ! cmp -s "$work/block$i.got" "$work/block$i.expected"; then
    echo "FAIL: block $i of the README prints otherwise:"
    diff "$work/block$i.expected" "$work/block$i.got" | head -20
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "PASS: $blocks README examples"
exit $status
