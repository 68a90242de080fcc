// Response helpers. Bodies always carry Content-Length: the shell's resolver reads raw HTTP/1.1
// and cannot undo chunked coding.
import { createReadStream, statSync } from 'node:fs';

export class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export function sendJson(res, status, body, headers = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
    ...headers,
  });
  res.end(text);
}

export function sendError(res, status, message, headers) {
  sendJson(res, status, { error: message }, headers);
}

const RANGE = /^bytes=(\d*)-(\d*)$/;

// Serves a file, honouring one byte range so audio and video elements can seek.
export function sendFile(req, res, path, mimeType, { cache = 'no-store' } = {}) {
  let size;
  try {
    size = statSync(path).size;
  } catch {
    throw new HttpError(404, 'file is missing from the library folder');
  }
  const headers = { 'Content-Type': mimeType, 'Accept-Ranges': 'bytes', 'Cache-Control': cache };
  let start = 0;
  let end = size - 1;
  let status = 200;
  const range = req.headers.range;
  const m = range && RANGE.exec(range.trim());
  if (range && m && (m[1] !== '' || m[2] !== '')) {
    if (m[1] === '') {
      start = Math.max(0, size - Number(m[2]));
    } else {
      start = Number(m[1]);
      if (m[2] !== '') end = Math.min(end, Number(m[2]));
    }
    if (start >= size || start > end) {
      res.writeHead(416, { 'Content-Range': `bytes */${size}`, 'Content-Length': 0 });
      res.end();
      return;
    }
    status = 206;
    headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
  }
  headers['Content-Length'] = size === 0 ? 0 : end - start + 1;
  res.writeHead(status, headers);
  if (size === 0) {
    res.end();
    return;
  }
  createReadStream(path, { start, end })
    .on('error', () => res.destroy())
    .pipe(res);
}

/** Every endpoint here takes a JSON object (or no body, read as an empty object). */
export async function readJsonObject(req, limit = 1 << 20) {
  const value = await readJson(req, limit);
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, 'expected a JSON object');
  return value;
}

/** The whole request body; an HTTP 413 once it grows past `limit` bytes. */
export async function readBody(req, limit) {
  const chunks = [];
  let total = 0;
  for await (const chunk of req) {
    total += chunk.length;
    if (total > limit) throw new HttpError(413, 'request body too large');
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

export async function readJson(req, limit = 1 << 20) {
  const text = (await readBody(req, limit)).toString('utf8');
  if (text.trim() === '') return {};
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(400, 'request body is not valid JSON');
  }
}
