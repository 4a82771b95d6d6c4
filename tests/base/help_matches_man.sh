#!/usr/bin/env bash
# A program's --help and its manual page list the same options, each taking a value in both or
# in neither: the options of the help (built from the program's table) beside the options of
# the page (each .TP entry that names one). No line of the help is wider than 86 columns.
#
# usage: help_matches_man.sh PROGRAM MAN_PAGE
set -u
program=${1:?usage: help_matches_man.sh PROGRAM MAN_PAGE}
page=${2:?usage: help_matches_man.sh PROGRAM MAN_PAGE}

# One option a line: its name, then "VALUE" when it takes one.
options_of_help() {
  "$program" --help | grep -E '^  -' | sed -E 's/^  //; s/  .*$//' | tr ',' '\n' |
    sed -E 's/^ +//; s/ +$//' | awk 'NF { print $1 (NF > 1 ? " VALUE" : "") }' | sort -u
}
options_of_page() {
  awk 'taken { print; taken = 0 } /^\.TP/ { taken = 1 }' "$page" |
    sed -E 's/^\.(B|BI|BR|IR|I) //; s/\\f[BIRP]//g; s/\\-/-/g; s/"//g; s/ +,/,/g' |
    grep -E '^-' | tr ',' '\n' | sed -E 's/^ +//; s/ +$//' |
    awk 'NF { print $1 (NF > 1 ? " VALUE" : "") }' | sort -u
}

help_list=$(options_of_help)
page_list=$(options_of_page)
if [[ -z $help_list ]]; then
  echo "FAIL: $program --help lists no option"
  exit 1
fi
if [[ $help_list != "$page_list" ]]; then
  echo "FAIL: $program --help and $(basename "$page") list different options"
  echo "--help (left) beside the page (right):"
  diff -y -W 60 <(echo "$help_list") <(echo "$page_list")
  exit 1
fi
wide=$("$program" --help | awk 'length > 86')
if [[ -n $wide ]]; then
  echo "FAIL: $program --help has lines wider than 86 columns:"
  echo "$wide"
  exit 1
fi
echo "PASS: $(echo "$help_list" | wc -l) options in both"
