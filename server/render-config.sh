#!/bin/sh
# render-config.sh TEMPLATE OUTPUT NAME=VALUE...: writes TEMPLATE to OUTPUT with every @NAME@
# replaced by VALUE. A line whose text begins with the mark @?NAME@ is optional: written without
# the mark when NAME has a value that is not empty, left out otherwise. Fails, writing nothing,
# when a placeholder is left without a value.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: render-config.sh TEMPLATE OUTPUT NAME=VALUE..." >&2
  exit 2
fi
template=$1
output=$2
shift 2
[ -f "$template" ] || { echo "render-config.sh: no template $template" >&2; exit 2; }

given=' '
for pair in "$@"; do
  case $pair in
    *=*) ;;
    *) echo "render-config.sh: $pair is not NAME=VALUE" >&2; exit 2 ;;
  esac
  name=${pair%%=*}
  value=${pair#*=}
  case $value in
    *'
'* | *';'* | *'{'* | *'}'* | *'"'*)
      echo "render-config.sh: the value of $name must not hold a line break, a double quote, ';', '{' or '}'" >&2
      exit 2 ;;
  esac
  [ -z "$value" ] || given="$given$name "
done

text=$(awk -v given="$given" '
  match($0, /^[ \t]*@[?][A-Z_]+@/) {
    indent = $0
    sub(/@.*/, "", indent)
    name = substr($0, length(indent) + 3, RLENGTH - length(indent) - 3)
    if (index(given, " " name " ") == 0) next
    $0 = indent substr($0, RLENGTH + 1)
  }
  { print }
' "$template"; echo .)
text=${text%.}
for pair in "$@"; do
  name=${pair%%=*}
  value=${pair#*=}
  placeholder="@$name@"
  rest=$text
  text=
  while :; do
    case $rest in
      *"$placeholder"*)
        text=$text${rest%%"$placeholder"*}$value
        rest=${rest#*"$placeholder"} ;;
      *) text=$text$rest; break ;;
    esac
  done
done
left=$(printf '%s' "$text" | grep -o '@[A-Z_][A-Z_]*@' | sort -u | tr '\n' ' ' || true)
if [ -n "$left" ]; then
  echo "render-config.sh: no value for $left in $template" >&2
  exit 1
fi
printf '%s' "$text" > "$output.tmp.$$"
mv "$output.tmp.$$" "$output"
