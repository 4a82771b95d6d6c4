#!/usr/bin/env bash
# Lints manual pages: mandoc -T lint and groff -ww must both say nothing about any of them.
#   scripts/pkg/lint_man.sh PAGE...
# Exit 0 when every page is clean, 1 when one is not, 77 (skipped) without mandoc or groff.
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "lint_man.sh: no manual pages given" >&2
  exit 1
fi
for tool in mandoc groff; do
  if ! command -v "$tool" >/dev/null; then
    echo "lint_man.sh: $tool is not installed: manual pages not linted (skipped)" >&2
    exit 77
  fi
done

status=0
for page in "$@"; do
  if [ ! -r "$page" ]; then
    echo "$page: cannot read" >&2
    status=1
    continue
  fi
  # mandoc: every message, the style hints included.
  from_mandoc=$(mandoc -T lint -W style "$page" 2>&1)
  # groff: every warning, as man(1) renders the page on a terminal.
  from_groff=$(LC_ALL=C.UTF-8 groff -ww -z -man -K utf8 -T utf8 "$page" 2>&1)
  if [ -n "$from_mandoc$from_groff" ]; then
    [ -z "$from_mandoc" ] || printf '%s\n' "$from_mandoc" >&2
    [ -z "$from_groff" ] || printf '%s\n' "$from_groff" >&2
    status=1
  else
    echo "$page: clean"
  fi
done
exit $status
