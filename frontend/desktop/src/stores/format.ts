// Transfer figures. The keys name their namespace, whatever namespace `translate` is bound to.

export type Translate = (key: string, values?: Record<string, unknown>) => string;

const UNITS = ['KB', 'MB', 'GB'];

export function formatBytes(n: unknown): string {
  if (typeof n !== 'number' || !Number.isFinite(n) || n <= 0) return '0 B';
  if (n < 1024) return `${Math.round(n)} B`;
  let v = n / 1024;
  let i = 0;
  while (v >= 1024 && i < UNITS.length - 1) {
    v /= 1024;
    i += 1;
  }
  const shown = v >= 10 || Number.isInteger(v) ? String(Math.round(v)) : v.toFixed(1);
  return `${shown} ${UNITS[i]}`;
}

export function formatSpeed(bytesPerSecond: unknown): string {
  return `${formatBytes(bytesPerSecond)}/s`;
}

export function formatEta(seconds: unknown, translate: Translate): string {
  const s = typeof seconds === 'number' ? seconds : NaN;
  if (!Number.isFinite(s) || s < 60) return translate('activity:devices.lessThanOneMinuteLeft');
  if (s < 3600) return translate('activity:devices.minutesLeft', { count: Math.ceil(s / 60) });
  const minutes = Math.ceil(s / 60);
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (rest === 0) return translate('activity:devices.hoursLeft', { hours });
  return translate('activity:devices.hoursMinutesLeft', { hours, minutes: rest });
}

export interface ByteFigures {
  bytesReceived: number | null | undefined;
  bytesTotal: number | null | undefined;
  speedBytesPerSecond?: number | null;
  etaSeconds?: number | null;
}

export function formatByteProgress(figures: ByteFigures, translate: Translate): string {
  const received = formatBytes(figures.bytesReceived);
  const total = formatBytes(figures.bytesTotal);
  const speed = figures.speedBytesPerSecond;
  const eta = figures.etaSeconds;
  const hasSpeed = typeof speed === 'number' && speed > 0;
  const hasEta = typeof eta === 'number' && eta > 0;
  if (hasSpeed && hasEta) {
    return translate('activity:devices.byteProgressWithSpeedEta', {
      received,
      total,
      speed: formatSpeed(speed),
      eta: formatEta(eta, translate),
    });
  }
  if (hasSpeed) return translate('activity:devices.byteProgressWithSpeed', { received, total, speed: formatSpeed(speed) });
  if (hasEta) return translate('activity:devices.byteProgressWithEta', { received, total, eta: formatEta(eta, translate) });
  return translate('activity:devices.byteProgress', { received, total });
}
