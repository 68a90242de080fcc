#!/usr/bin/env bash
# A real peer finds the announced service: two network namespaces joined by a veth pair,
# the publisher on one side, python3-zeroconf and dig on the other. Also: two publishers with
# one instance name end with two names; closing standard input sends the goodbye.
# Exit 77 (skipped) where namespaces or the peer tools are not available.
set -uo pipefail
PUBLISHER="$1"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PY=/usr/bin/python3
TAG="tv$$"
NS_A="${TAG}a"
NS_B="${TAG}b"
WORK="$(mktemp -d)"
PIDS=()

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; for f in "$WORK"/*.out "$WORK"/*.err; do echo "== $f"; cat "$f"; done; exit 1; }

cleanup() {
  exec 7>&- 8>&- 2>/dev/null
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  ip netns del "$NS_A" 2>/dev/null
  ip netns del "$NS_B" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

[[ $(id -u) -eq 0 ]] || skip "needs root for network namespaces"
command -v ip >/dev/null || skip "ip (iproute2) is missing"
"$PY" -c "import zeroconf" 2>/dev/null || skip "python3-zeroconf is missing"
command -v dig >/dev/null || skip "dig (dnsutils) is missing"
ip netns add "$NS_A" 2>/dev/null || skip "cannot create network namespaces here"
ip netns add "$NS_B" || skip "cannot create network namespaces here"
# Not named veth*: such adapters are left out of the address choice on purpose.
ip link add "${TAG}x" type veth peer name "${TAG}y" || skip "cannot create a veth pair here"
ip link set "${TAG}x" netns "$NS_A"
ip link set "${TAG}y" netns "$NS_B"
ip -n "$NS_A" addr add 10.77.0.1/24 dev "${TAG}x"
ip -n "$NS_B" addr add 10.77.0.2/24 dev "${TAG}y"
for ns in "$NS_A" "$NS_B"; do
  ip -n "$ns" link set lo up
done
ip -n "$NS_A" link set "${TAG}x" up
ip -n "$NS_B" link set "${TAG}y" up
ip -n "$NS_B" route add 224.0.0.0/4 dev "${TAG}y"
sleep 1  # IPv6 link-local addresses settle

wait_for() {  # file pattern seconds
  local deadline=$((SECONDS + $3))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    ((SECONDS >= deadline)) && return 1
    sleep 0.1
  done
}

# Browser on side B, for the whole test.
ip netns exec "$NS_B" "$PY" "$HERE/peer_browse.py" _tovrin._tcp.local. 25 > "$WORK/browse.out" 2> "$WORK/browse.err" &
PIDS+=($!)
sleep 1

mkfifo "$WORK/in_a" "$WORK/in_b"
ip netns exec "$NS_A" "$PUBLISHER" -R Studio _tovrin._tcp local 8080 host=studio-a path=/x \
  < "$WORK/in_a" > "$WORK/pub_a.out" 2> "$WORK/pub_a.err" &
PUB_A=$!
PIDS+=($PUB_A)
exec 7> "$WORK/in_a"
wait_for "$WORK/pub_a.out" "Name now registered and active" 5 || fail "publisher A did not register"

wait_for "$WORK/browse.out" '"name": "Studio._tovrin._tcp.local."' 10 || fail "the peer did not find the service"
line="$(grep '"name": "Studio._tovrin._tcp.local."' "$WORK/browse.out" | head -1)"
for want in '"server": "studio-a.local."' '"port": 8080' '"path": "/x"' '"host": "studio-a"' '"10.77.0.1"'; do
  [[ "$line" == *"$want"* ]] || fail "resolved service lacks $want: $line"
done
echo "peer resolved: $line"

# One-shot queries with dig. Debian's dig connects its socket to the server it asks, so a
# question sent to 224.0.0.251 can never see the unicast answer; ask the responder directly.
answer="$(ip netns exec "$NS_B" dig -p 5353 @10.77.0.1 studio-a.local A +short +time=2 +tries=2)"
[[ "$answer" == "10.77.0.1" ]] || fail "dig A answered '$answer'"
answer="$(ip netns exec "$NS_B" dig -p 5353 @10.77.0.1 Studio._tovrin._tcp.local SRV +short +time=2 +tries=2)"
[[ "$answer" == "0 0 8080 studio-a.local." ]] || fail "dig SRV answered '$answer'"
echo "dig: $answer"
ip netns exec "$NS_B" dig -p 5353 @224.0.0.251 studio-a.local A +time=1 +tries=1 > "$WORK/dig_multicast.out" 2>&1
echo "dig to 224.0.0.251 (informational): $(grep -c 'ANSWER SECTION' "$WORK/dig_multicast.out") answer section(s)"

# A second publisher on side B with the same instance name: both must end up distinct.
ip netns exec "$NS_B" "$PUBLISHER" -R Studio _tovrin._tcp local 9090 host=studio-b \
  < "$WORK/in_b" > "$WORK/pub_b.out" 2> "$WORK/pub_b.err" 7>&- &
PUB_B=$!
PIDS+=($PUB_B)
exec 8> "$WORK/in_b"
wait_for "$WORK/pub_b.out" "Name now registered and active" 5 || fail "publisher B did not register"
wait_for "$WORK/browse.out" '"name": "Studio (2)._tovrin._tcp.local."' 10 || fail "no second name appeared"
grep -q '"port": 9090' <(grep '"Studio (2)' "$WORK/browse.out") || fail "the renamed service is not B's"
grep -q 'now announced as "Studio (2)"' "$WORK/pub_b.err" || fail "publisher B did not report its new name"
echo "second publisher renamed to: Studio (2)"

# Closing standard input: status 0, and the peer sees the service go.
exec 7>&-
for _ in $(seq 50); do kill -0 "$PUB_A" 2>/dev/null || break; sleep 0.1; done
kill -0 "$PUB_A" 2>/dev/null && fail "publisher A still runs 5 s after its input closed"
wait "$PUB_A"
status=$?
[[ $status -eq 0 ]] || fail "publisher A exited with $status"
wait_for "$WORK/browse.out" "REMOVED Studio._tovrin._tcp.local." 5 || fail "the peer did not see the goodbye"
echo "goodbye seen by the peer"

exec 8>&-
wait "$PUB_B"
[[ $? -eq 0 ]] || fail "publisher B exited with an error"
echo "peer discovery: all checks passed"
exit 0
