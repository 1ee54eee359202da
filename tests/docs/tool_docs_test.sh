#!/bin/bash
# The man page, the bash completion and `tarnwick --help` describe the same
# tool: the same commands, the same options (with or without a value), and
# for each command the completion offers exactly the options the tool
# accepts for it.
#   tool_docs_test.sh TOOL MAN_PAGE COMPLETION [PENDING]
# PENDING: command and option names left out of every comparison while the
# tool and its documents are being brought together (normally empty).
set -u
tool=$1 man_page=$2 completion=$3 pending=${4:-}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Drops pending names from a sorted list on standard input.
unpend() {
  local p
  local filter=""
  for p in $pending; do filter="$filter -e ^${p}\$ -e ^${p}:"; done
  if [[ -z "$filter" ]]; then cat; else grep -v $filter || true; fi
}
same() {  # same WHAT LEFT_NAME LEFT RIGHT_NAME RIGHT
  local l r
  l=$(printf '%s\n' "$3" | sed '/^$/d' | sort -u | unpend)
  r=$(printf '%s\n' "$5" | sed '/^$/d' | sort -u | unpend)
  if [[ "$l" != "$r" ]]; then
    fail "$1 differ between $2 and $4:"
    diff <(printf '%s\n' "$l") <(printf '%s\n' "$r") | sed -n 's/^</  only in '"$2"':/p; s/^>/  only in '"$4"':/p'
  fi
}

help=$("$tool" --help) || fail "'tarnwick --help' failed"
version=$("$tool" --version) || fail "'tarnwick --version' failed"

# ---- The man page is well formed and carries the tool's version ----
warnings=$(groff -man -Tascii -ww -z "$man_page" 2>&1)
[[ -z "$warnings" ]] || fail "groff warns about the man page: $warnings"
th_version=$(sed -n 's/^\.TH [^"]*"[^"]*" "\([^"]*\)".*/\1/p' "$man_page")
[[ "$th_version" == "$version" ]] || fail "man page says '$th_version', the tool '$version'"
# One line per paragraph, no hyphenation: every option stays one word.
man_text=$(groff -man -Tascii -rLL=4000n -rHY=0 -P-cbou "$man_page" 2>/dev/null)

# ---- Options: defined with the same arity, and mentioned alike ----
# --help defines an option on a line "  --name VALUE   text" (or "  -h, --help").
help_defs=$(printf '%s\n' "$help" |
  sed -n -E 's/^ +(-h, )?(--[a-z][a-z0-9-]*)( [A-Z]+)?( .*)?$/\2:\3/p' | sed -E 's/:$/:flag/; s/: [A-Z]+$/:value/')
# The man page defines one in the tag of a .TP item: .B for a flag, .BI with
# the value's name after it.
man_defs=$(awk '
  tag { tag = 0
        if ($0 ~ /\\-\\-[a-z]/) {
          line = $0; gsub(/\\-/, "-", line)
          match(line, /--[a-z][a-z0-9-]*/); name = substr(line, RSTART, RLENGTH)
          print name ":" ($1 == ".BI" ? "value" : "flag") } }
  $0 == ".TP" { tag = 1 }' "$man_page")
same "option definitions" "--help" "$help_defs" "the man page" "$man_defs"
mentions() { grep -o -E -- '--[a-z][a-z0-9-]*' | sort -u; }
same "options mentioned" "--help" "$(printf '%s\n' "$help" | mentions)" \
  "the man page" "$(printf '%s\n' "$man_text" | mentions)"

# ---- Commands ----
help_commands=$(printf '%s\n' "$help" | awk '
  /^Commands:/ { on = 1; next }
  on && /^[^ ]/ { on = 0 }
  on && /^  [a-z]+ / { print $1 }')
man_commands=$(awk '
  /^\.SH / { on = ($2 == "COMMANDS"); next }
  on && tag { print $2; tag = 0 }
  on && $0 == ".TP" { tag = 1 }' "$man_page")
same "commands" "--help" "$help_commands" "the man page" "$man_commands"

complete_words() {  # the completions of the last word, one per line
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tarnwick
           printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@" | sed '/^$/d' | sort -u
}
same "commands" "--help" "$help_commands" "the completion" "$(complete_words tarnwick "")"
same "commands after a valued option" "--help" "$help_commands" "the completion" \
  "$(complete_words tarnwick --kernel fallback "")"
kernels=$("$tool" kernels | awk 'NR > 1 { sub(/^\*/, ""); print $1 }')
same "kernel names" "'tarnwick kernels'" "$kernels" "the completion" \
  "$(complete_words tarnwick validate --kernel "")"

# ---- Per command: the completion offers what the tool accepts ----
all_options=$(printf '%s\n' "$help_defs" | unpend)
for command in $(printf '%s\n' "$help_commands" | unpend); do
  accepted="--help
--version"
  for def in $all_options; do
    option=${def%%:*}
    case "$option" in --help | --version) continue ;; esac
    args=("$command" "$option")
    if [[ ${def#*:} == value ]]; then
      case "$option" in
        --kernel) args+=(fallback) ;;
        --table-similarity) args+=(0.5) ;;
        *) args+=(1) ;;
      esac
    fi
    [[ "$command" == get ]] && args+=(/a)
    err=$(timeout 20 "$tool" "${args[@]}" </dev/null 2>&1 >/dev/null)
    if [[ "$err" != *"does not apply"* && "$err" != *"unknown option"* ]]; then
      accepted="$accepted
$option"
    fi
  done
  same "options of '$command'" "the tool" "$accepted" "the completion" \
    "$(complete_words tarnwick "$command" --)"
done

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "man page, completion and --help agree ($(printf '%s\n' "$help_defs" | wc -l) options)"
