// Stands in for the native shell inside the test browser: window.__TOVRIN__
// in the top frame, answering the commands the way the shell does (port
// and token read from the reference server's data folder, arguments checked
// as the shell's dispatcher checks them, URLs and folders checked and opened
// or refused as the shell does) and the host operations with settable
// answers. Every call is recorded.
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { checkArguments, describeValue } from './command-args.mjs';

const DEFAULT_PORT = 7826;

function readBackendPort(dataDir) {
  const path = join(dataDir, '.port');
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch (e) {
    if (e.code === 'ENOENT') return DEFAULT_PORT;
    throw `Cannot read .port at ${path}: ${e.message}`;
  }
  const t = text.trim();
  if (t === '') return DEFAULT_PORT;
  if (!/^\+?\d+$/.test(t) || Number(t) > 65535) throw `Invalid port value in .port file: ${t}`;
  return Number(t);
}

function readToken(dataDir) {
  const path = join(dataDir, '.session_token');
  try {
    statSync(path);
    return readFileSync(path, 'utf8').trim();
  } catch (e) {
    throw `Cannot read token at ${path}: ${e.message}`;
  }
}

function tokenOrNull(dataDir) {
  try {
    return readToken(dataDir);
  } catch {
    return null;
  }
}

/**
 * As the shell reads a URL (platform/outbound_url): as a browser will, without tabs and line
 * breaks, with compatibility letters folded (full-width to ASCII) and in one case; the token
 * anywhere in it, percent-encoded any number of times.
 */
function asRead(text) {
  return text.replace(/[\t\n\r]/g, '').toLowerCase().normalize('NFKC').toLowerCase();
}

function percentDecode(text) {
  const bytes = Buffer.from(text, 'utf8');
  const out = [];
  const hex = (b) => (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x46) || (b >= 0x61 && b <= 0x66);
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] === 0x25 && i + 2 < bytes.length && hex(bytes[i + 1]) && hex(bytes[i + 2])) {
      out.push(parseInt(String.fromCharCode(bytes[i + 1], bytes[i + 2]), 16));
      i += 2;
    } else out.push(bytes[i]);
  }
  return Buffer.from(out).toString('utf8');
}

function carriesToken(url, token) {
  if (!token) return false;
  const wanted = asRead(token);
  let text = asRead(url);
  for (let round = 0; round <= url.length; round++) {
    if (text.includes(wanted)) return true;
    const next = asRead(percentDecode(text));
    if (next === text) return false;
    text = next;
  }
  return true;
}

// GIO's text when no application handles a URL or folder.
const RESOLVER_RECORD = 'struct NativePreviewFileResponse';
const RESOLVER_FIELDS = ['path', 'filename', 'mimeType', 'size'];

/** Why the shell refuses one field's value, or null (the size a whole number of 0 or more, the rest texts). */
function resolverFieldReason(index, value) {
  if (index < 3) return typeof value === 'string' ? null : `invalid type: ${describeValue(value)}, expected a string`;
  if (typeof value === 'number' && Number.isInteger(value)) return value >= 0 ? null : `invalid value: ${describeValue(value)}, expected u64`;
  return `invalid type: ${describeValue(value)}, expected u64`;
}

/**
 * The resolver's answer read as the shell reads it: an object with the four fields, or a
 * list of their four values; the record, or the shell's reason (without the place in the
 * answer that the shell adds).
 */
function readResolverRecord(body) {
  // The shell's JSON reader would skip a byte order mark; it refuses one as a JSON text never starts with it.
  if (body.startsWith('\uFEFF')) return { reason: 'expected value at line 1 column 1' };
  let value;
  try {
    value = JSON.parse(body);
  } catch (e) {
    return { reason: e.message };
  }
  if (Array.isArray(value)) {
    for (let i = 0; i < Math.min(value.length, 4); i++) {
      const reason = resolverFieldReason(i, value[i]);
      if (reason) return { reason };
    }
    if (value.length !== 4) return { reason: `invalid length ${value.length}, expected ${RESOLVER_RECORD} with 4 elements` };
    return { record: Object.fromEntries(RESOLVER_FIELDS.map((k, i) => [k, value[i]])) };
  }
  if (value === null || typeof value !== 'object') return { reason: `invalid type: ${describeValue(value)}, expected ${RESOLVER_RECORD}` };
  for (const [key, v] of Object.entries(value)) {
    const index = RESOLVER_FIELDS.indexOf(key);
    const reason = index < 0 ? null : resolverFieldReason(index, v);
    if (reason) return { reason };
  }
  const missing = RESOLVER_FIELDS.find((k) => !Object.prototype.hasOwnProperty.call(value, k));
  if (missing) return { reason: `missing field \`${missing}\`` };
  return { record: value };
}

export const NO_HANDLER = 'No application is registered as handling this file';

/** Whether the server answers its status read now (what the shell's health check sees). */
async function answers200(server) {
  if (!existsSync(join(server.dataDir, '.port'))) return false;
  try {
    return (await fetch(`${server.base}/api/status`, { signal: AbortSignal.timeout(500) })).ok;
  } catch {
    return false;
  }
}

export function createShellDouble(server) {
  const calls = [];
  const answers = new Map();
  // Calls that needed an answer from the test and had none.
  const unanswered = [];

  /** Hands a URL or folder to the desktop; the reason it could not, or null. */
  const desktopOpen = (target) => {
    if (!double.desktopHasHandler) return NO_HANDLER;
    double.opened.push(target);
    return null;
  };

  const double = {
    calls,
    /** Replaces the answer of one command or host operation. */
    answer(name, fn) {
      answers.set(name, fn);
    },
    names: () => calls.map((c) => c.name),
    /** Whether the desktop has a default handler for URLs and folders (none on a bare system). */
    desktopHasHandler: true,
    /** What was handed to the desktop to open. */
    opened: [],
    /** Starts a test over: no custom answers, no recorded calls, a desktop with handlers. */
    reset() {
      answers.clear();
      calls.length = 0;
      unanswered.length = 0;
      double.opened.length = 0;
      double.desktopHasHandler = true;
    },
    /** Throws when a call needed an answer the test did not give. */
    checkAnswered() {
      if (unanswered.length > 0) throw new Error(`the test gave no answer for: ${unanswered.map((c) => `${c.name} ${JSON.stringify(c.args)}`).join('; ')}`);
    },
    /** The server start a restart left running; the shell does not wait for it either. */
    restarting: null,
    /** The restarted child that has not yet answered a health read: the shell says "starting" for it. */
    unproven: null,
    async handle(name, args) {
      calls.push({ name, args });
      // A custom answer stands for the command's body: the arguments are checked first, as the shell does.
      checkArguments(name, args);
      const custom = answers.get(name);
      if (custom) return custom(args);
      switch (name) {
        case 'get_backend_port':
          return readBackendPort(server.dataDir);
        case 'get_api_token':
          return readToken(server.dataDir);
        case 'get_backend_status':
          // As the shell: a restarted child is "starting" until the server has answered.
          if (server.child && double.unproven === server.child && (await answers200(server))) double.unproven = null;
          return {
            alive: server.child !== null,
            pid: server.child?.pid ?? null,
            error: null,
            state: !server.child ? 'down' : double.unproven === server.child ? 'starting' : 'healthy',
            cause: null,
            attempts: 0,
            sinceMs: null,
            port: server.port,
            instanceId: 'pages-test',
            occupant: null,
          };
        case 'restart_backend':
          // The shell stops the old server and spawns the new one, then answers: the new one may not listen yet.
          await server.stop();
          double.restarting = server.start().catch((e) => {
            console.warn(`[shell double] restarted server failed to start: ${e.message}`);
          });
          double.unproven = server.child;
          return null;
        case 'open_url': {
          if (!args.url.startsWith('https://') && !args.url.startsWith('http://')) throw 'Only http/https URLs are supported';
          if (carriesToken(args.url, tokenOrNull(server.dataDir))) throw "Refused to open a URL that carries this app's session token";
          const reason = desktopOpen(args.url);
          if (reason) throw `Failed to open URL: The desktop could not open the target (${reason})`;
          return null;
        }
        case 'open_media_file': {
          const paths = { 'edit-image': 'photo-editor', 'edit-video': 'video-editor' };
          if (!paths[args.kind]) throw `Unknown native preview endpoint kind: ${args.kind}`;
          const unknown = (reason) => `The file's place on this computer is not known: ${reason}`;
          // As the shell: the server found by the data folder's .port and token, each wait bounded by 10 s.
          let res;
          try {
            res = await fetch(`http://127.0.0.1:${readBackendPort(server.dataDir)}/api/${paths[args.kind]}/source/${args.fileId}`, {
              headers: { 'X-Tovrin-Token': readToken(server.dataDir) },
              signal: AbortSignal.timeout(10000),
            });
          } catch (e) {
            throw unknown(typeof e === 'string' ? e : `Could not connect to local resolver: ${e.message}`);
          }
          // As the shell: bytes that are not UTF-8 are refused, and a byte order mark is kept (JSON has none).
          let body;
          try {
            body = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(await res.arrayBuffer());
          } catch {
            throw unknown('Could not read resolver response: stream did not contain valid UTF-8');
          }
          if (res.status !== 200) throw unknown(`Resolver rejected native preview: ${body}`);
          const { record, reason } = readResolverRecord(body);
          if (reason) throw unknown(`Could not parse resolver response: ${reason}`);
          const { path } = record;
          // Only a file on this computer is opened: not a relative path, a URL or a folder.
          let isFile = false;
          try {
            isFile = path.startsWith('/') && statSync(path).isFile();
          } catch {
            isFile = false;
          }
          if (!isFile) throw `The file is not on this computer: ${path}`;
          const failed = desktopOpen(path);
          if (failed) throw `Failed to open file: The desktop could not open the target (${failed})`;
          return null;
        }
        case 'open_folder': {
          try {
            statSync(args.path);
          } catch {
            throw `Folder does not exist: ${args.path}`;
          }
          const reason = desktopOpen(args.path);
          if (reason) throw `Failed to open folder ${args.path}: ${reason}`;
          return null;
        }
        case 'open_data_folder': {
          try {
            mkdirSync(server.dataDir, { recursive: true });
          } catch (e) {
            throw `Cannot create data folder ${server.dataDir}: ${e.message}`;
          }
          const reason = desktopOpen(server.dataDir);
          if (reason) throw `Failed to open folder: ${reason}`;
          return null;
        }
        case 'get_wifi_ssid':
          return null;
        case 'preview_heic_file':
        case 'preview_media_file':
          throw 'Native preview is not available on this platform';
        case 'list_photo_editors':
        case 'list_video_editors':
          return [];
        case 'choose_photo_editor':
        case 'choose_video_editor':
          return null;
        case 'edit_copy_with_photo_editor':
        case 'edit_copy_with_video_editor':
          return { status: 'unavailable', copyPath: null, editorName: null };
        case 'edit_copy_with_vimbrel':
          return { status: 'notInstalled', copyPath: null };
        case 'host:dialog:message':
          // Only the test knows what the user answers.
          unanswered.push({ name, args });
          throw `the test gave no answer for ${name}`;
        case 'host:dialog:open':
        case 'host:dialog:save':
          return null;
        case 'host:window:is_focused':
          return true;
        case 'host:window:request_user_attention':
          return null;
        case 'host:notification:is_permission_granted':
          return true;
        case 'host:notification:request_permission':
          return 'granted';
        case 'host:notification:notify':
          return null;
        default:
          throw `Unknown command: ${name}`;
      }
    },
  };
  return double;
}

/** Installs the double into every page of `context`. */
export async function installShellDouble(context, double) {
  await context.exposeBinding('__tovrinDoubleInvoke', async (_source, name, args) => {
    try {
      return { ok: true, value: (await double.handle(name, args)) ?? null };
    } catch (e) {
      return { ok: false, error: typeof e === 'string' ? e : String(e?.message ?? e) };
    }
  });
  await context.addInitScript(() => {
    if (window.top !== window) return;
    const listeners = new Map();
    window.__tovrinDoubleEmit = (event, payload) => {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    };
    window.__TOVRIN__ = {
      invoke(name, args) {
        return window.__tovrinDoubleInvoke(name, args ?? {}).then((r) => {
          if (!r.ok) throw r.error; // the shell rejects with the error text
          return r.value;
        });
      },
      async listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(handler);
        return () => listeners.get(event)?.delete(handler);
      },
    };
  });
}
