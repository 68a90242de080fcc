// Reads one file field of a multipart/form-data request body.
import { HttpError, readBody } from './respond.js';

const CRLF2 = Buffer.from('\r\n\r\n');

export function isMultipart(req) {
  return /^multipart\/form-data\s*;/i.test(req.headers['content-type'] ?? '');
}

function boundaryOf(req) {
  const m = /;\s*boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(req.headers['content-type'] ?? '');
  const b = m?.[1] ?? m?.[2];
  if (!b || b.length > 200) throw new HttpError(400, 'multipart body without a boundary');
  return b;
}

/** {filename, type, data} of the named field, or an HTTP 400 when it is missing or the body is malformed. */
export async function readMultipartFile(req, field, limit = 20 << 20) {
  const delimiter = Buffer.from(`--${boundaryOf(req)}`);
  const body = await readBody(req, limit);
  let at = body.indexOf(delimiter);
  while (at !== -1) {
    const start = at + delimiter.length;
    if (body.subarray(start, start + 2).toString() === '--') break;
    const headEnd = body.indexOf(CRLF2, start);
    if (headEnd === -1) break;
    const next = body.indexOf(delimiter, headEnd);
    if (next === -1) break;
    const head = body.subarray(start, headEnd).toString('utf8');
    const disposition = /content-disposition:\s*form-data([^\r\n]*)/i.exec(head)?.[1] ?? '';
    const name = /;\s*name="([^"]*)"/i.exec(disposition)?.[1];
    if (name === field) {
      const filename = /;\s*filename="([^"]*)"/i.exec(disposition)?.[1] ?? '';
      const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1]?.trim() ?? 'application/octet-stream';
      // The part's data ends with the CRLF that precedes the next delimiter.
      return { filename, type, data: body.subarray(headEnd + CRLF2.length, next - 2) };
    }
    at = next;
  }
  throw new HttpError(400, `multipart body has no "${field}" file`);
}
