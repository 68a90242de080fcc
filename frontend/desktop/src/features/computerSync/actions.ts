// Requests of the computers section. Each answers what the panel shows next;
// none of them throws for an HTTP failure.
import { requestAnyStatus, requestOk } from '../../api/request';
import { isPlainObject } from '../../api/records';
import { countOf, failedNames } from './model';
import type { Words } from '../../api/sharedAction';
import { Refused } from './refusal';

type Body = Record<string, unknown>;

export interface Answer {
  ok: boolean;
  status: number;
  body: Body;
}

const MAX_ERROR = 512;

/** The answer's `error` text, when it has one. */
export function errorOf(body: Body): string | null {
  if (typeof body.error !== 'string' || body.error.trim() === '') return null;
  const chars = Array.from(body.error);
  return chars.length > MAX_ERROR ? chars.slice(0, MAX_ERROR).join('') : body.error;
}

/** Sends the request; an answer that is not a JSON object counts as one without fields. */
export async function send(path: string, method: string, payload?: unknown): Promise<Answer> {
  const res = await requestAnyStatus(path, {
    method,
    ...(payload === undefined ? {} : { body: JSON.stringify(payload) }),
  });
  let body: Body = {};
  try {
    const parsed: unknown = await res.json();
    if (isPlainObject(parsed)) body = parsed;
  } catch {
    // not JSON: no fields
  }
  return { ok: res.ok, status: res.status, body };
}

const peerPath = (deviceId: string, action?: string) =>
  `/api/sync/devices/${encodeURIComponent(deviceId)}${action ? `/${action}` : ''}`;

/** null on success, else the text to show (the server's, else `fallback`). */
async function simple(path: string, method: string, fallback: string, payload?: unknown): Promise<string | null> {
  const a = await send(path, method, payload);
  return a.ok ? null : (errorOf(a.body) ?? fallback);
}

export const addComputer = (deviceId: string, name: string, fallback: string) =>
  simple('/api/sync/devices', 'POST', fallback, { deviceId, name });

export const removeComputer = (deviceId: string, fallback: string) => simple(peerPath(deviceId), 'DELETE', fallback);

/** Throws `Refused` when the server refuses: with its words, or with none (then `fallback` says it). */
async function orRefused(path: string, method: string, fallback: Words): Promise<void> {
  const a = await send(path, method);
  if (!a.ok) throw new Refused(errorOf(a.body), fallback);
}

export const resumeComputerSync = (fallback: Words) => orRefused('/api/sync/resume', 'POST', fallback);

export type RoleAction = 'self-demote' | 'keep-primary' | 'check-role';

/** null when there is nothing to ask (no peer for a peer action). */
export function roleActionPath(action: RoleAction, firstPeer: string | null): string | null {
  if (action === 'self-demote') return '/api/sync/self-demote';
  return firstPeer ? peerPath(firstPeer, action) : null;
}

export const runRoleAction = (path: string, fallback: Words) => orRefused(path, 'POST', fallback);

export async function rescanFolder(): Promise<void> {
  await requestOk('/api/sync/scan', { method: 'POST' });
}

export type PromoteOutcome =
  | { kind: 'done'; paused: boolean }
  | { kind: 'stillSyncing'; needFiles: number; needBytes: number }
  | { kind: 'failed'; error: string | null };

export async function promote(): Promise<PromoteOutcome> {
  const a = await send('/api/sync/promote', 'POST');
  if (a.ok) return { kind: 'done', paused: a.body.paused === true };
  if (a.body.code === 'STILL_SYNCING') {
    return { kind: 'stillSyncing', needFiles: countOf(a.body.needFiles), needBytes: countOf(a.body.needBytes) };
  }
  return { kind: 'failed', error: errorOf(a.body) };
}

/** null when the promotion is confirmed, else the text to show (null: the panel's own). */
export async function confirmPromotion(firstPeer: string): Promise<{ resumed: true } | { resumed: false; error: string | null }> {
  const a = await send(peerPath(firstPeer, 'confirm-promotion'), 'POST');
  if (a.ok && a.body.outcome === 'resumed') return { resumed: true };
  return { resumed: false, error: a.body.code === 'OTHER_PEER_EXISTS' ? errorOf(a.body) : null };
}

export const revertLocalChanges = (fallback: Words) => orRefused('/api/sync/local-changes/revert', 'POST', fallback);

export type ForceRemoveOutcome = { ok: true; failed: string[] } | { ok: false; error: string | null };

export async function forceRemoveLocalChanges(names: readonly string[]): Promise<ForceRemoveOutcome> {
  const a = await send('/api/sync/local-changes/force-remove', 'POST', { names });
  if (!a.ok) return { ok: false, error: errorOf(a.body) };
  return { ok: true, failed: failedNames(a.body) };
}
