// The platform the interface runs on, and which platform-only help applies.

export type Platform = 'macos' | 'windows' | 'linux';

/** From the browser's reported platform: "mac" gives macOS, "win" Windows, anything else Linux. */
export function platformOf(reported: string | undefined): Platform {
  const p = String(reported ?? '').toLowerCase();
  if (p.includes('mac')) return 'macos';
  if (p.includes('win')) return 'windows';
  return 'linux';
}

/** What the web view reports; the user agent when it gives no platform. */
export function hostPlatform(): Platform {
  if (typeof navigator === 'undefined') return 'linux';
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  return platformOf(nav.userAgentData?.platform || nav.platform || nav.userAgent);
}

/**
 * Whether Windows-only help (PowerShell, netsh, Windows Settings) applies: the
 * server's platform ("win32", "linux", "darwin") when it named one, else ours.
 */
export function windowsHelpApplies(serverPlatform: string | null | undefined): boolean {
  return serverPlatform ? serverPlatform === 'win32' : hostPlatform() === 'windows';
}
