#!/usr/bin/env bash
# `tessera serve` on the example model for a few seconds, asked with curl as a user would.
# `make demo` runs it after examples/demo.py has written the shop's files to build/demo-data.
# Run from the repository's root folder, with `tessera` on the PATH.
set -euo pipefail

model=examples/model
data=build/demo-data
log=$(mktemp -t tessera-serve-demo.XXXXXX)
trap 'rm -f "$log"' EXIT

# Prints the command as it would be typed (arguments with spaces or quotes in single quotes), then runs it.
show() {
  printf '\n$'
  local arg
  for arg in "$@"; do
    if [[ "$arg" =~ [^A-Za-z0-9_./:@-] ]]; then
      printf " '%s'" "${arg//\'/\'\\\'\'}"
    else
      printf ' %s' "$arg"
    fi
  done
  echo
  "$@"
  echo
}

echo
echo "\$ tessera serve --model $model --data $data --port 0 &"
tessera serve --model "$model" --data "$data" --port 0 2> "$log" &
server=$!
stop() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
trap 'stop; rm -f "$log"' EXIT

url=""
for _ in $(seq 1 300); do
  url=$(sed -n 's/.*"event": *"listening".*"url": *"\([^"]*\)".*/\1/p' "$log" | head -n 1)
  [ -n "$url" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    cat "$log" >&2
    echo "serve_demo: the server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
[ -n "$url" ] || { cat "$log" >&2; echo "serve_demo: the server did not start" >&2; exit 1; }
echo "(listening on $url; the playground is $url/)"

question='{"query": {"dimensions": ["customers.region"], "measures": ["orders.revenue"], "order": [{"id": "orders.revenue", "desc": true}]}}'
show curl -sS "$url/healthz"
show curl -sS "$url/v1/dialects"
show curl -sS "$url/v1/sql" -H 'Content-Type: application/json' -d "$question"
show curl -sS "$url/v1/query" -H 'Content-Type: application/json' -d "$question"
show curl -sS "$url/v1/query" -H 'Content-Type: application/json' -H 'Accept: text/csv' -d "$question"
show curl -sS -X POST "$url/v1/query/saved/region_review?step=by_region" -H 'Accept: text/csv'
show curl -sS "$url/v1/query" -H 'Content-Type: application/json' -d '{"query": {"measures": ["orders.revenu"]}}'

stop
echo "the server's log, one JSON line per request:"
grep -E '"event": ?"request"' "$log"
