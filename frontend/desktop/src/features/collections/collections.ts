import { isPlainObject } from '../../api/records';

export interface Collection {
  id: string;
  name: string;
  type: string;
  coverFileId: number | null;
  fileCount: number;
}

export interface CollectionFile {
  id: number;
  filename: string;
  mimeType: string | null;
}

export interface CollectionDetail {
  id: string;
  type: string;
  name: string;
  total: number;
  files: CollectionFile[];
}

const TYPE_MARKS: Record<string, string> = {
  year: '📅',
  month: '🗓',
  event: '🎉',
  place: '📍',
  people: '👥',
  smart: '✨',
};

export const FOLDER_MARK = '📁';

/** The mark before a name; none for a type outside the table. */
export function typeMark(type: string): string | null {
  return Object.prototype.hasOwnProperty.call(TYPE_MARKS, type) ? TYPE_MARKS[type]! : null;
}

const idText = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : null);
const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.floor(v) : 0);

export function toCollections(body: unknown): Collection[] {
  const list = isPlainObject(body) && Array.isArray(body.collections) ? body.collections : [];
  const out: Collection[] = [];
  for (const c of list) {
    if (!isPlainObject(c)) continue;
    const id = idText(c.id);
    if (id === null) continue;
    out.push({
      id,
      name: typeof c.name === 'string' ? c.name : '',
      type: typeof c.type === 'string' ? c.type : '',
      coverFileId: typeof c.coverFileId === 'number' && Number.isInteger(c.coverFileId) && c.coverFileId >= 0 ? c.coverFileId : null,
      fileCount: count(c.fileCount),
    });
  }
  return out;
}

export function toCollectionDetail(id: string, body: unknown, max = 100): CollectionDetail {
  const o = isPlainObject(body) ? body : {};
  const c = isPlainObject(o.collection) ? o.collection : {};
  const files = Array.isArray(o.files) ? o.files : [];
  return {
    id,
    type: typeof c.type === 'string' ? c.type : '',
    name: typeof c.name === 'string' ? c.name : '',
    total: count(o.total),
    files: files
      .filter(isPlainObject)
      .filter((f) => typeof f.id === 'number' && Number.isInteger(f.id))
      .slice(0, max)
      .map((f) => ({ id: f.id as number, filename: typeof f.filename === 'string' ? f.filename : '', mimeType: typeof f.mimeType === 'string' ? f.mimeType : null })),
  };
}
