// The platform the interface runs on, and which platform-only help applies.

export type Platform = 'macos' | 'windows' | 'linux';

/** From a reported platform: "mac" or "darwin" gives macOS, "win" Windows, anything else Linux. */
export function platformOf(reported: string | undefined): Platform {
  const p = String(reported ?? '').toLowerCase();
  if (p.includes('mac') || p.includes('darwin')) return 'macos';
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
 * The platform whose texts apply: the server's ("win32", "linux", "darwin")
 * when it named one, else the one the web view runs on.
 */
export function textPlatform(serverPlatform: string | null | undefined, host: () => Platform = hostPlatform): Platform {
  return serverPlatform ? platformOf(serverPlatform) : host();
}

/** Whether Windows-only help (PowerShell, netsh, Windows Settings, installers) applies. */
export function windowsHelpApplies(serverPlatform: string | null | undefined): boolean {
  return textPlatform(serverPlatform) === 'windows';
}
