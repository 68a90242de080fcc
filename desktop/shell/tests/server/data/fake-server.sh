#!/bin/bash
# Stand-in for the local sync server. Its behaviour comes from fake-server.conf
# in the working folder (the server folder), sourced as shell variables:
#   LIFE_MS       -1 to run until killed, 0 to exit at once, N to live N ms
#   WRITE_FILES   1: write .port, .session_token and .server.pid
#   GRANDCHILD    1: start a child that outlives nothing; its pid in grandchild.pid
#   LLAMA         1: start a llama-server stand-in in its own session, not a
#                 descendant of the server (as a real server may leave it);
#                 its pid in .llama-server.pid
#   HELPER        1: start a helper in its own session whose parent ends at
#                 once, so it descends from nothing of ours; its pid in helper.pid
#   FAILURE_JSON  written to .startup-failure.json (@ID@ -> TOVRIN_INSTANCE_ID)
#   OUTPUT        1: write the line-rule sample to stdout and stderr
#                 2: a bad stderr line, then far more stderr, then a stdout line
#   IGNORE_TERM   1: ignore SIGTERM (so do its children)
LIFE_MS=-1
[ -f fake-server.conf ] && . ./fake-server.conf

echo "$$" >> starts.log
{
  echo "cwd=$PWD"
  echo "argc=$#"
  for a in "$@"; do echo "arg=$a"; done
  env | grep '^TOVRIN_' | sort
} > last-run.txt

[ "$IGNORE_TERM" = 1 ] && trap '' TERM
data="$TOVRIN_APP_SUPPORT"

if [ "$WRITE_FILES" = 1 ]; then
  echo 8123 > "$data/.port"
  echo "token-$$" > "$data/.session_token"
  echo "$$" > "$data/.server.pid"
fi
if [ -n "$FAILURE_JSON" ]; then
  printf '%s' "${FAILURE_JSON//@ID@/$TOVRIN_INSTANCE_ID}" > "$data/.startup-failure.json"
fi
if [ "$GRANDCHILD" = 1 ]; then
  sleep 100000 &
  echo "$!" > grandchild.pid
fi
if [ "$LLAMA" = 1 ]; then
  # The pid is written from inside the new session, so it is never seen early;
  # the subshell ends at once, so the stand-in is nobody's descendant here.
  ( setsid bash -c 'echo $$ > "$1"; exec -a llama-server sleep 100000' bash "$data/.llama-server.pid" \
    < /dev/null > /dev/null 2>&1 & )
fi
if [ "$HELPER" = 1 ]; then
  ( setsid bash -c 'echo $$ > helper.pid.new && mv helper.pid.new helper.pid; exec sleep 100000' \
    < /dev/null > /dev/null 2>&1 & )
fi
if [ "$OUTPUT" = 2 ]; then
  # Much more on stderr after its bad line than a pipe holds, then stdout.
  printf '\xff bad\n' >&2
  head -c 300000 /dev/zero | tr '\0' 'x' >&2
  printf 'still here\n'
fi
if [ "$OUTPUT" = 1 ]; then
  printf 'err one\n\xff\xfe not text\nerr after\n' >&2
  printf 'one\r\ntwo\n\nlast without newline'
fi

case "$LIFE_MS" in
  0) exit 3 ;;
  -1) while :; do sleep 1000 & wait $!; done ;;
  *) sleep "$(awk "BEGIN{print $LIFE_MS/1000}")"; exit 0 ;;
esac
