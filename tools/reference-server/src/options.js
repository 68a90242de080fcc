// Reads the server's settings and test switches from the environment.
import { join } from 'node:path';
import { tmpdir } from 'node:os';

export const DEFAULT_PORT = 7826;
export const FAILURE_CAUSES = ['exited', 'spawn_failed', 'port_owned_by_other', 'foreign_server'];

export class OptionsError extends Error {}

function flag(value) {
  return value === '1' || value === 'true';
}

function nonNegativeInt(name, value, max = Number.MAX_SAFE_INTEGER) {
  if (!/^\d+$/.test(value) || Number(value) > max) {
    throw new OptionsError(`${name} must be a whole number from 0 to ${max}, got "${value}"`);
  }
  return Number(value);
}

// "name:pid", e.g. "postgres:4242"; the pid is the text after the last colon.
export function parseOccupant(text) {
  const at = text.lastIndexOf(':');
  if (at <= 0) throw new OptionsError(`TOVRIN_REFERENCE_OCCUPANT must be "name:pid", got "${text}"`);
  return { pid: nonNegativeInt('occupant pid', text.slice(at + 1), 4294967295), name: text.slice(0, at) };
}

export function readOptions(env = process.env) {
  const warnings = [];
  let appSupport = env.TOVRIN_APP_SUPPORT;
  if (!appSupport) {
    appSupport = join(tmpdir(), 'tovrin-reference-server');
    warnings.push(`TOVRIN_APP_SUPPORT is not set; using ${appSupport}`);
  }
  const failCause = env.TOVRIN_REFERENCE_FAIL || null;
  if (failCause && !FAILURE_CAUSES.includes(failCause)) {
    throw new OptionsError(`TOVRIN_REFERENCE_FAIL must be one of ${FAILURE_CAUSES.join(', ')}, got "${failCause}"`);
  }
  const statusCode = env.TOVRIN_REFERENCE_STATUS_CODE
    ? nonNegativeInt('TOVRIN_REFERENCE_STATUS_CODE', env.TOVRIN_REFERENCE_STATUS_CODE, 599)
    : 200;
  if (statusCode < 200) throw new OptionsError('TOVRIN_REFERENCE_STATUS_CODE must be from 200 to 599');
  return {
    instanceId: env.TOVRIN_INSTANCE_ID ?? '',
    reportedInstanceId: env.TOVRIN_REFERENCE_INSTANCE_ID || null,
    appSupport,
    appCache: env.TOVRIN_APP_CACHE || null,
    appLogs: env.TOVRIN_APP_LOGS || null,
    ffmpegBin: env.TOVRIN_FFMPEG_RESOURCES_BIN || null,
    port:
      env.TOVRIN_REFERENCE_PORT === undefined || env.TOVRIN_REFERENCE_PORT === ''
        ? DEFAULT_PORT
        : nonNegativeInt('TOVRIN_REFERENCE_PORT', env.TOVRIN_REFERENCE_PORT, 65535),
    sampleLibrary: env.TOVRIN_SAMPLE_LIBRARY || join(appSupport, 'sample-library'),
    control: flag(env.TOVRIN_REFERENCE_CONTROL),
    failCause,
    occupant: env.TOVRIN_REFERENCE_OCCUPANT ? parseOccupant(env.TOVRIN_REFERENCE_OCCUPANT) : null,
    exitAtStart: flag(env.TOVRIN_REFERENCE_EXIT_AT_START),
    exitAfterMs: env.TOVRIN_REFERENCE_EXIT_AFTER_MS
      ? nonNegativeInt('TOVRIN_REFERENCE_EXIT_AFTER_MS', env.TOVRIN_REFERENCE_EXIT_AFTER_MS)
      : null,
    exitCode: env.TOVRIN_REFERENCE_EXIT_CODE
      ? nonNegativeInt('TOVRIN_REFERENCE_EXIT_CODE', env.TOVRIN_REFERENCE_EXIT_CODE, 255)
      : 1,
    grandchild: flag(env.TOVRIN_REFERENCE_GRANDCHILD),
    llama: flag(env.TOVRIN_REFERENCE_LLAMA),
    ignoreTerm: flag(env.TOVRIN_REFERENCE_IGNORE_TERM),
    statusCode,
    syntheticFiles: env.TOVRIN_REFERENCE_SYNTHETIC_FILES
      ? nonNegativeInt('TOVRIN_REFERENCE_SYNTHETIC_FILES', env.TOVRIN_REFERENCE_SYNTHETIC_FILES, 1_000_000)
      : 0,
    sampleHistory: flag(env.TOVRIN_REFERENCE_SAMPLE_HISTORY),
    warnings,
  };
}
