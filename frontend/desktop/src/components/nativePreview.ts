import { callShell } from '../shell/bridge';
import { isHeic, mediaKind, type MediaLike } from './media';

// Native previews exist only in macOS builds; elsewhere the web viewers are used.

export type NativePreviewReason = 'unsupported-platform' | 'not-heic' | 'not-media' | 'disabled' | 'native-error';
export type NativePreviewResult = { shown: true } | { shown: false; reason: NativePreviewReason };

export interface PreviewFile extends MediaLike {
  id: number | string;
}

declare const __TOVRIN_HEIC_NATIVE_PREVIEW_MACOS__: string | undefined;
declare const __TOVRIN_MEDIA_NATIVE_AV_PREVIEW_MACOS__: string | undefined;

type SwitchName = 'TOVRIN_HEIC_NATIVE_PREVIEW_MACOS' | 'TOVRIN_MEDIA_NATIVE_AV_PREVIEW_MACOS';

const BUILD_SWITCHES: Record<SwitchName, string | undefined> = {
  TOVRIN_HEIC_NATIVE_PREVIEW_MACOS:
    typeof __TOVRIN_HEIC_NATIVE_PREVIEW_MACOS__ === 'string' ? __TOVRIN_HEIC_NATIVE_PREVIEW_MACOS__ : undefined,
  TOVRIN_MEDIA_NATIVE_AV_PREVIEW_MACOS:
    typeof __TOVRIN_MEDIA_NATIVE_AV_PREVIEW_MACOS__ === 'string' ? __TOVRIN_MEDIA_NATIVE_AV_PREVIEW_MACOS__ : undefined,
};

const switchCache = new Map<SwitchName, boolean>();

/** "1" on; "0", empty or unset off; anything else off with a warning. Read once. */
export function readPreviewSwitch(name: SwitchName, value: string | undefined = BUILD_SWITCHES[name]): boolean {
  const cached = switchCache.get(name);
  if (cached !== undefined) return cached;
  let on = false;
  if (value === '1') on = true;
  else if (value !== undefined && value !== '' && value !== '0') {
    console.warn(`[HEIC_PREVIEW] invalid ${name}='${value}', using current web path`);
  }
  switchCache.set(name, on);
  return on;
}

function onMac(): boolean {
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  const platform = nav.userAgentData?.platform || nav.platform || '';
  return /mac/i.test(platform);
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

async function runNative(command: string, tag: string, file: PreviewFile): Promise<NativePreviewResult> {
  console.info(`${tag} attempt fileId=${file.id}`);
  const started = performance.now();
  try {
    await callShell(command, { fileId: file.id });
    console.info(`${tag} shown fileId=${file.id} elapsedMs=${Math.round(performance.now() - started)}`);
    return { shown: true };
  } catch (e) {
    console.warn(`${tag} fallback to web viewer fileId=${file.id}: ${messageOf(e)}`);
    return { shown: false, reason: 'native-error' };
  }
}

export async function tryNativeHeicPreview(file: PreviewFile): Promise<NativePreviewResult> {
  if (!onMac()) return { shown: false, reason: 'unsupported-platform' };
  if (!isHeic(file)) return { shown: false, reason: 'not-heic' };
  if (!readPreviewSwitch('TOVRIN_HEIC_NATIVE_PREVIEW_MACOS')) {
    console.info(`[HEIC_PREVIEW] native disabled platform=macos fileId=${file.id}`);
    return { shown: false, reason: 'disabled' };
  }
  return runNative('preview_heic_file', '[HEIC_PREVIEW]', file);
}

export async function tryNativeMediaPreview(file: PreviewFile): Promise<NativePreviewResult> {
  if (!onMac()) return { shown: false, reason: 'unsupported-platform' };
  const kind = mediaKind(file);
  if (kind !== 'video' && kind !== 'audio') return { shown: false, reason: 'not-media' };
  if (!readPreviewSwitch('TOVRIN_MEDIA_NATIVE_AV_PREVIEW_MACOS')) {
    console.info(`[MEDIA_PREVIEW_NATIVE] disabled platform=macos kind=${kind} fileId=${file.id}`);
    return { shown: false, reason: 'disabled' };
  }
  return runNative('preview_media_file', '[MEDIA_PREVIEW_NATIVE]', file);
}

export function resetPreviewSwitchesForTests(): void {
  switchCache.clear();
}
