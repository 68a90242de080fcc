import type { PersistStorage, StorageValue } from 'zustand/middleware';
import { isPlainObject } from '../api/records';

/**
 * JSON in local storage, read defensively: anything that is not
 * `{ state: {...} }` counts as nothing stored.
 */
export function safeJsonStorage<S>(): PersistStorage<S> {
  return {
    getItem(name) {
      let raw: string | null;
      try {
        raw = window.localStorage.getItem(name);
      } catch {
        return null;
      }
      if (raw === null) return null;
      try {
        const parsed: unknown = JSON.parse(raw);
        if (!isPlainObject(parsed) || !isPlainObject(parsed.state)) return null;
        return { state: parsed.state as S, version: typeof parsed.version === 'number' ? parsed.version : 0 };
      } catch {
        return null;
      }
    },
    setItem(name, value: StorageValue<S>) {
      try {
        window.localStorage.setItem(name, JSON.stringify(value));
      } catch {
        // Storage full or blocked: the in-memory state still works.
      }
    },
    removeItem(name) {
      try {
        window.localStorage.removeItem(name);
      } catch {
        // ignore
      }
    },
  };
}
