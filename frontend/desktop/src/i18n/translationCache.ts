const MAX_ENTRIES = 500;

const entries = new Map<string, string>();

function keyOf(text: string, language: string): string {
  return `${text}:${language}`;
}

export const translationCache = {
  get(text: string, language: string): string | undefined {
    return entries.get(keyOf(text, language));
  },
  set(text: string, language: string, translation: string): void {
    // Evict the oldest insertion first, even when the key is already present.
    if (entries.size >= MAX_ENTRIES) {
      const oldest = entries.keys().next();
      if (!oldest.done) entries.delete(oldest.value);
    }
    entries.set(keyOf(text, language), translation);
  },
  get size(): number {
    return entries.size;
  },
  clear(): void {
    entries.clear();
  },
};
