// Process entry: started by the shell as `tovrin-sync-server tovrin-sync-server.js`.
import { randomBytes } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { FILES, takeFailStart, writeAtomic, writeStartupFailure } from './data-files.js';
import { startGrandchild, startLlamaServer, startPortKeeper } from './keepers.js';
import { OptionsError, readOptions } from './options.js';
import { chosenSyncPort } from './settings-store.js';
import { ensureSampleLibrary } from './sample/generate.js';
import { findMediaTools } from './sample/media.js';
import { createReferenceServer } from './server.js';
import { createState } from './state.js';

const TAG = '[reference-server]';

function fail(options, cause, occupant, port) {
  writeStartupFailure(options.appSupport, {
    instanceId: options.reportedInstanceId ?? options.instanceId,
    cause,
    port,
    occupant,
  });
  console.error(`${TAG} startup failure: ${cause} (port ${port}); report written to ${FILES.startupFailure}`);
  process.exit(1);
}

async function main() {
  let options;
  try {
    options = readOptions();
  } catch (err) {
    if (!(err instanceof OptionsError)) throw err;
    console.error(`${TAG} ${err.message}`);
    process.exit(2);
  }
  if (options.exitAtStart) {
    console.error(`${TAG} exiting at start with code ${options.exitCode} (TOVRIN_REFERENCE_EXIT_AT_START)`);
    process.exit(options.exitCode);
  }
  for (const warning of options.warnings) console.error(`${TAG} ${warning}`);
  mkdirSync(options.appSupport, { recursive: true });
  if (takeFailStart(options.appSupport)) {
    console.error(`${TAG} exiting at start with code 1 (${FILES.failStarts})`);
    process.exit(1);
  }

  if (options.failCause) fail(options, options.failCause, options.occupant, options.port);

  writeAtomic(options.appSupport, FILES.serverPid, String(process.pid));
  // The installed sidecar first, as the server runs it; then the bundle the shell names.
  const mediaTools = () => {
    const found = findMediaTools({ appSupport: options.appSupport, resourcesBin: options.ffmpegBin });
    console.log(`${TAG} ffmpeg for the sample media: ${found ? `${found.ffmpeg} (${found.from})` : 'none found'}`);
    return found;
  };
  ensureSampleLibrary(options.sampleLibrary, { ffmpeg: mediaTools, log: (line) => console.error(`${TAG} ${line}`) });
  const state = createState({
    libraryDir: options.sampleLibrary,
    appSupport: options.appSupport,
    instanceId: options.instanceId,
    reportedInstanceId: options.reportedInstanceId,
    statusCode: options.statusCode,
    syntheticFiles: options.syntheticFiles,
    sampleHistory: options.sampleHistory,
  });

  const token = randomBytes(32).toString('hex');
  const actions = {
    exit(code, afterMs = 0) {
      console.error(`${TAG} exiting with code ${code} in ${afterMs} ms (requested)`);
      setTimeout(() => process.exit(code), afterMs);
    },
    fail: (cause, occupant) => fail(options, cause, occupant, port),
    startGrandchild: () => startGrandchild(options.appSupport),
    startLlamaServer: () => startLlamaServer(options.appSupport),
    startPortKeeper: () => startPortKeeper(port),
  };
  const app = createReferenceServer({ state, token, actions, control: options.control });

  // A port the user chose in the settings wins over the default, as on the real server.
  const wanted = chosenSyncPort(options.appSupport) ?? options.port;
  let port;
  try {
    port = await app.listen(wanted);
  } catch (err) {
    if (err.code === 'EADDRINUSE') fail(options, 'port_owned_by_other', options.occupant, wanted);
    throw err;
  }
  const stop = (signal) => {
    console.log(`${TAG} ${signal}: shutting down`);
    app.close().finally(() => process.exit(0));
  };
  if (options.ignoreTerm) {
    // A server that will not stop when asked: only SIGKILL ends it.
    process.on('SIGTERM', () => console.log(`${TAG} SIGTERM ignored`));
    process.on('SIGINT', () => console.log(`${TAG} SIGINT ignored`));
  } else {
    process.once('SIGTERM', () => stop('SIGTERM'));
    process.once('SIGINT', () => stop('SIGINT'));
  }

  // Everything is in place once .port appears: signal handlers, kept children, the token.
  writeAtomic(options.appSupport, FILES.token, token, 0o600);
  const grandchildPid = options.grandchild ? actions.startGrandchild() : null;
  const llamaPid = options.llama ? actions.startLlamaServer() : null;
  console.log(`${TAG} listening on http://127.0.0.1:${port} (pid ${process.pid}, instance ${options.instanceId || '-'})`);
  console.log(`${TAG} data folder ${options.appSupport}; sample library ${state.libraryDir}`);
  // Shows in the shell's server log which environment the server actually received.
  console.log(
    `${TAG} cache ${options.appCache ?? '-'}; logs ${options.appLogs ?? '-'}; ffmpeg ${options.ffmpegBin ?? '-'}; cwd ${process.cwd()}`,
  );
  if (options.control) console.log(`${TAG} control endpoints enabled under /__control/`);
  if (grandchildPid !== null) console.log(`${TAG} grandchild pid ${grandchildPid}`);
  if (llamaPid !== null) console.log(`${TAG} llama-server stand-in pid ${llamaPid}`);
  writeAtomic(options.appSupport, FILES.port, String(port));
  if (options.exitAfterMs !== null) actions.exit(options.exitCode, options.exitAfterMs);
}

main().catch((err) => {
  console.error(`${TAG} fatal:`, err);
  process.exit(1);
});
