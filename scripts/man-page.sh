#!/bin/sh
# Writes a program's man page from TEMPLATE and the program's own --help, so that the page and
# --help cannot tell different stories. In TEMPLATE, a line @OPTIONS@ becomes the options of
# PROGRAM --help, @VERBS@ a section for each verb that PROGRAM --help lists (its usage, summary
# and options, from PROGRAM VERB --help), @EXIT@ the exit statuses --help gives, and @VERSION@
# what --version says.
# Usage: scripts/man-page.sh PROGRAM TEMPLATE OUTPUT
set -eu

program=$1
template=$2
output=$3

# troff text: backslashes shown as such, no line taken for a request.
escape() {
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

# The options of one --help text as tagged paragraphs: "  -o, --output=PKG   text" (or
# "  --device DIR   text"), the text perhaps going on on lines indented further.
options() {
  sed -n '/^Options:$/,/^$/p' | sed '1d;/^$/d' | escape | awk '
    {
      sub(/^ +/, "")
      if (substr($0, 1, 1) != "-") {
        print
        next
      }
      split($0, parts, /  +/)
      label = parts[1]
      text = substr($0, length(label) + 1)
      sub(/^ +/, "", text)
      value = ""
      if (match(label, /--[a-zA-Z-]+/)) {
        value = substr(label, RSTART + RLENGTH)
        label = substr(label, 1, RSTART + RLENGTH - 1)
      }
      gsub(/-/, "\\-", label)
      gsub(/, /, "\\fR, \\fB", label)
      printf ".TP\n\\fB%s\\fR", label
      if (value != "")
        printf "%s\\fI%s\\fR", substr(value, 1, 1), substr(value, 2)
      printf "\n%s\n", text
    }'
}

# "Exit status: ..." to the end of --help, as one paragraph.
exits() {
  sed -n '/^Exit status:/,$p' | sed 's/^Exit status: //' | escape
}

verbs() {
  "$program" --help | sed -n '/^Verbs:$/,/^$/p' | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p' |
  while read -r verb; do
    help=$("$program" "$verb" --help)
    usage=$(printf '%s\n' "$help" | sed -n 's/^Usage: //p' | escape | sed 's/-/\\-/g')
    summary=$(printf '%s\n' "$help" | sed -n '2p' | escape)
    printf '.SS %s\n.B %s\n.PP\n%s\n' "$verb" "$usage" "$summary"
    printf '%s\n' "$help" | options
  done
}

help=$("$program" --help)
version=$("$program" --version | sed 's/^[^ ]* //')
temporary="$output.tmp"
: > "$temporary"
while IFS= read -r line; do
  case $line in
    @OPTIONS@) printf '%s\n' "$help" | options >> "$temporary" ;;
    @VERBS@) verbs >> "$temporary" ;;
    @EXIT@) printf '%s\n' "$help" | exits >> "$temporary" ;;
    *) printf '%s\n' "$line" | sed "s/@VERSION@/$version/g" >> "$temporary" ;;
  esac
done < "$template"
mv "$temporary" "$output"
