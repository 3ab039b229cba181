#!/usr/bin/env bash
# Prints the path of a Python 3.13 interpreter found on this machine, or fails.
# pyenv shims are skipped: they depend on the shell's pyenv settings.
set -u
candidates=()
for root in "${PYENV_ROOT:-}" "$HOME/.pyenv" /root/.pyenv /opt/pyenv; do
  [ -n "$root" ] || continue
  for p in "$root"/versions/3.13*/bin/python3.13; do [ -x "$p" ] && candidates+=("$p"); done
done
while IFS= read -r p; do
  case "$p" in */shims/*) ;; *) candidates+=("$p") ;; esac
done < <(type -ap python3.13 python3 2>/dev/null)
candidates+=(/usr/local/bin/python3.13 /usr/bin/python3.13)
for p in "${candidates[@]}"; do
  if [ -x "$p" ] && "$p" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 13))' 2>/dev/null; then
    echo "$p"
    exit 0
  fi
done
echo "no Python 3.13 interpreter found (looked on the PATH and under pyenv's versions folder)" >&2
exit 1
