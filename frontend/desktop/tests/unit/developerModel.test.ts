import { describe, expect, it } from 'vitest';
import { nextResetStep, toDeletedSessions, toResetAnswer, type ResetStep } from '../../src/features/developer/model';

describe('developer tools: reset and history answers', () => {
  it.each<[ResetStep, ResetStep | null]>([
    ['idle', 'confirming'],
    ['confirming', 'confirming2'],
    ['confirming2', 'running'],
    ['running', null],
    ['done', 'confirming'],
    ['error', 'confirming'],
  ])('a press of the reset button at %s leads to %s', (step, next) => {
    expect(nextResetStep(step)).toBe(next);
  });

  it.each<[string, unknown, ReturnType<typeof toResetAnswer>]>([
    ['a clean reset', { ok: true }, { diskCleanupError: null, computerSyncPaused: false }],
    ['a reset that paused computer sync', { computerSyncPaused: true }, { diskCleanupError: null, computerSyncPaused: true }],
    ['a failed disk clean-up with its reason', { diskCleanupFailed: true, diskCleanupError: 'EACCES' }, { diskCleanupError: 'EACCES', computerSyncPaused: false }],
    ['a failed disk clean-up without a reason', { diskCleanupFailed: true, diskCleanupError: 7 }, { diskCleanupError: '', computerSyncPaused: false }],
    ['a truthy flag that is not true', { diskCleanupFailed: 'yes', computerSyncPaused: 1 }, { diskCleanupError: null, computerSyncPaused: false }],
    ['no object', null, { diskCleanupError: null, computerSyncPaused: false }],
    ['a list', [{ diskCleanupFailed: true }], { diskCleanupError: null, computerSyncPaused: false }],
  ])('reset answer: %s', (_, raw, answer) => {
    expect(toResetAnswer(raw)).toEqual(answer);
  });

  it.each<[unknown, number]>([
    [{ deletedSessions: 4 }, 4],
    [{ deletedSessions: '4' }, 0],
    [{ deletedSessions: Number.NaN }, 0],
    [{ deletedSessions: Number.POSITIVE_INFINITY }, 0],
    [{}, 0],
    ['4', 0],
    [null, 0],
  ])('deleted sessions in %j: %d', (raw, n) => {
    expect(toDeletedSessions(raw)).toBe(n);
  });
});
