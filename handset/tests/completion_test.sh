#!/usr/bin/env bash
# The bash completion file as a shell uses it: each case is a command line typed so far and
# what completion must offer for its last word (every word named must be among the answers;
# "-" names a word that must not be).
set -euo pipefail
HANDSET=$1
COMPLETION=$2
# shellcheck source=/dev/null
source "$COMPLETION"
complete -p handset >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$HANDSET" create "$WORK/phone" >/dev/null
failures=0

offers() {
  local line=$1
  shift
  read -r -a COMP_WORDS <<<"$line"
  [[ "$line" == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$HANDSET
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _handset || true
  local want
  for want in "$@"; do
    if [[ "$want" == -* && "$want" != --* ]]; then
      if printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "${want#-}"; then
        echo "FAIL: '$line' offers ${want#-}: ${COMPREPLY[*]}"
        failures=$((failures + 1))
      fi
    elif ! printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$want"; then
      echo "FAIL: '$line' does not offer $want: ${COMPREPLY[*]:-nothing}"
      failures=$((failures + 1))
    fi
  done
}

offers "handset " clock schedule log install -Europe/Berlin
offers "handset cl" clock -schedule
offers "handset --" --root --version --help
offers "handset --root $WORK/phone sch" schedule -clock
offers "handset clock " show set zone run
offers "handset clock run --" --rate
offers "handset schedule x " add set remove on off import
offers "handset schedule x add " weekly once next24h monthly yearly -add
offers "handset schedule x add monthly last --" --months --off
offers "handset clock zone Europe/Be" Europe/Berlin -show
offers "handset create --zone America/New_" America/New_York
offers "handset schedule x --a" --armed --at -x
offers "handset schedule x --" --json --upcoming --help
offers "handset profile --" --history --json
offers "handset locale set Ger" German
offers "handset key En" Enter
offers "handset sto" stop -start
offers "handset registry HKEY_CU" HKEY_CURRENT_USER
offers "handset --root $WORK/phone uninstall " -clock

[ "$failures" = 0 ] || exit 1
echo "completion offers what each case wants"
