import { LONG_REQUEST_TIME_LIMIT_MS, requestAnyStatus, requestJson } from '../api/request';
import { isPlainObject } from '../api/records';

export type CityNameEntry = Partial<Record<'zh-CN' | 'zh-TW' | 'zh-Hant' | 'zh', string>>;
export type CityNameTable = Record<string, CityNameEntry>;

export function isChineseLanguage(language: string | null | undefined): boolean {
  return language === 'zh-CN' || language === 'zh-TW' || language === 'zh-HK';
}

/** True when the server has the translated names for `language`. */
export async function cityNamesReady(language: string, signal?: AbortSignal): Promise<boolean> {
  const body = await requestJson(`/api/map/city-names?lang=${encodeURIComponent(language)}`, { signal });
  if (!isPlainObject(body)) return false;
  const flag = body.ready !== undefined ? body.ready : body.installed;
  return flag === true;
}

export async function installCityNames(): Promise<Response> {
  // The download runs before the answer.
  return requestAnyStatus('/api/map/city-names', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
}

function pick(entry: unknown, keys: readonly (keyof CityNameEntry)[]): string | undefined {
  if (!isPlainObject(entry)) return undefined;
  for (const k of keys) {
    const v = entry[k];
    if (typeof v === 'string' && v !== '') return v;
  }
  return undefined;
}

/** The Chinese name of a city, or undefined when the caller should keep the name it has. */
export function translatedCityName(
  name: string | null | undefined,
  table: CityNameTable | null | undefined,
  language: string | null | undefined,
): string | undefined {
  if ((language !== 'zh-CN' && language !== 'zh-TW') || !table || typeof name !== 'string') return undefined;
  const comma = name.indexOf(',');
  const key = (comma === -1 ? name : name.slice(0, comma)).trim();
  if (!key || !Object.prototype.hasOwnProperty.call(table, key)) return undefined;
  const entry = table[key];
  const text = language === 'zh-TW' ? pick(entry, ['zh-TW', 'zh-Hant', 'zh']) : pick(entry, ['zh-CN', 'zh']);
  return text && text !== key ? text : undefined;
}
