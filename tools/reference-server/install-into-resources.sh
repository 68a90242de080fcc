#!/bin/sh
# Lays the reference server into a shell resources folder as `tovrin-sync-server` (a launcher
# that runs node) and `tovrin-sync-server.js` (an entry that loads this checkout's code).
set -eu

if [ "$#" -ne 1 ]; then
  echo "usage: $0 <resources-folder>" >&2
  exit 2
fi
dest=$1
here=$(cd "$(dirname "$0")" && pwd)
node_at_install=$(command -v node || true)
if [ -z "$node_at_install" ]; then
  echo "install-into-resources: node is not on PATH" >&2
  exit 1
fi
if [ ! -d "$here/node_modules/ws" ]; then
  echo "install-into-resources: run tools/setup.sh (npm ci in tools/reference-server) first" >&2
  exit 1
fi
mkdir -p "$dest"

# Quote for a single-quoted sh string.
sq() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

launcher="$dest/tovrin-sync-server"
tmp="$launcher.tmp.$$"
cat > "$tmp" <<LAUNCHER
#!/bin/sh
# Runs the reference local sync server: the shell passes the script as the first argument.
# Prefers the node on PATH; falls back to the one found when this launcher was installed.
if [ "\$#" -eq 0 ]; then
  echo "tovrin-sync-server: no script given" >&2
  exit 2
fi
node_bin=\$(command -v node || true)
[ -n "\$node_bin" ] || node_bin=$(sq "$node_at_install")
exec "\$node_bin" "\$@"
LAUNCHER
chmod 755 "$tmp"
mv -f "$tmp" "$launcher"

entry="$dest/tovrin-sync-server.js"
main_url=$(node -e 'process.stdout.write(JSON.stringify(require("url").pathToFileURL(process.argv[1]).href))' "$here/src/main.js")
tmp="$entry.tmp.$$"
cat > "$tmp" <<ENTRY
// Loads the reference local sync server from its checkout (written by install-into-resources.sh).
// Only import(), so it loads the same whether node reads this file as CommonJS or as a module.
'use strict';
import($main_url).catch((err) => {
  console.error('[reference-server] could not load:', err);
  process.exit(1);
});
ENTRY
mv -f "$tmp" "$entry"
echo "reference server laid into $dest"
