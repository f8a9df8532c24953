#!/usr/bin/env bash
# The handset command's package, installed into a temporary prefix as "cmake --install"
# would into /usr/local: the command and the programs it looks for beside itself, a manual
# page for it and for each of its commands, and the bash completion. The installed command
# works on its own, and every page reads without a warning.
set -euo pipefail
BUILD=$1
PREFIX=$(mktemp -d)
trap 'rm -rf "$PREFIX"' EXIT
cmake --install "$BUILD" --prefix "$PREFIX" --component handset >/dev/null

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for program in handset autoprof.exe; do
  [ -x "$PREFIX/bin/$program" ] || fail "no $program in bin"
done
[ -f "$PREFIX/share/bash-completion/completions/handset" ] || fail "no bash completion"
"$PREFIX/bin/handset" --version | grep -q '^handset (Belltide) ' || fail "--version"
"$PREFIX/bin/handset" create "$PREFIX/phone" >/dev/null || fail "the installed command cannot create a handset"
[ "$("$PREFIX/bin/handset" --root "$PREFIX/phone" profile)" = Normal ] || fail "no profiles"

MAN=$PREFIX/share/man/man1
[ -f "$MAN/handset.1" ] || fail "no handset.1"
commands=$("$PREFIX/bin/handset" --help | sed -n '/^commands:$/,$s/^  \([a-z-][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "handset --help lists no commands"
pages=0
for command in $commands; do
  page=$MAN/handset-$command.1
  [ -f "$page" ] || fail "no manual page for $command"
  grep -q "^\\.BR handset\\\\-$command (1)$" "$MAN/handset.1" || fail "handset.1 does not name $command"
  pages=$((pages + 1))
done
[ "$(ls "$MAN" | wc -l)" = $((pages + 1)) ] || fail "pages of no command: $(ls "$MAN")"
for page in "$MAN"/*.1; do
  # The synopsis is the help's usage line, the description its text.
  grep -q '^\.SH SYNOPSIS$' "$page" && grep -q '^\.SH DESCRIPTION$' "$page" || fail "$page lacks its parts"
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "$page: groff failed"
  [ -z "$warnings" ] || fail "$page: $warnings"
done
# What a page says is what the command's help says.
rendered=$(groff -man -Tutf8 -P-cbou "$MAN/handset-clock.1" 2>/dev/null | tr -s ' \n' ' ')
grep -qF "the time-change event" <<<"$rendered" || fail "handset-clock.1 is not the clock's help"
echo "installed: $pages command pages, handset.1, the completion and three programs"
