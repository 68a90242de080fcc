// A plausible sync history: phone sessions of the two sample phones (with
// attempts, failed and skipped files) and computer-to-computer events, placed
// relative to `nowMs` so that the date filters have something on each side.

const HOUR = 3600;
const DAY = 86_400;

function phoneSession(device, id, startedAt, fields) {
  return {
    id,
    kind: 'phone',
    sourceDeviceId: device.id,
    sourceDeviceName: device.deviceName,
    startedAt,
    uploadedCount: 0,
    skippedCount: 0,
    failedCount: 0,
    pendingCount: 0,
    uploadedBytes: 0,
    durationSeconds: null,
    averageThroughputBytesPerSecond: null,
    transferSpeedBytesPerSecond: null,
    attempts: [],
    interruptionCauseCode: null,
    terminalReasonCode: null,
    ...fields,
  };
}

function computerEvent(id, startedAt, fields) {
  return {
    id,
    kind: 'computer',
    state: 'completed',
    startedAt,
    eventAt: startedAt,
    direction: 'sent',
    peerDisplayName: 'Study PC',
    peerDeviceId: 'P56IOI7-MZJNU2Y-IQGDREY-DM2MGTI-MGL3BXN-PQ6W5BM-TBBZ4TJ-XZWICQ2',
    bytesCount: 0,
    filesCount: 0,
    ...fields,
  };
}

function attempt(n, startedAt, finishedAt, uploadedBytes, averageThroughputBytesPerSecond) {
  return {
    attemptNumber: n,
    startedAt,
    finishedAt,
    uploadedBytes,
    durationSeconds: finishedAt === null ? null : finishedAt - startedAt,
    averageThroughputBytesPerSecond,
  };
}

/** { sessions (newest first), items: Map of session id to its file items } */
export function sampleHistory(nowMs, devices) {
  const now = Math.floor(nowMs / 1000);
  const [pixel, iphone] = devices;
  const sessions = [];
  const items = new Map();

  const t1 = now - 400;
  sessions.push(
    phoneSession(pixel, 'hs-1001', t1, {
      state: 'completed_with_failures',
      uploadedCount: 42,
      skippedCount: 3,
      failedCount: 2,
      uploadedBytes: 186_400_000,
      durationSeconds: 312,
      averageThroughputBytesPerSecond: 597_000,
      transferSpeedBytesPerSecond: 1_250_000,
      terminalReasonCode: 'network_error',
      attempts: [attempt(1, t1, t1 + 140, 80_000_000, 571_000), attempt(2, t1 + 200, t1 + 372, 106_400_000, 618_000)],
    }),
  );
  items.set('hs-1001', [
    { id: 'it-1', filename: 'IMG_4821.HEIC', state: 'failed', resolvedAt: null, reasonCode: 'network_error', safeErrorMessage: 'Connection reset while uploading' },
    { id: 'it-2', filename: 'VID_0193.MP4', state: 'failed', resolvedAt: null, reasonCode: 'unsupported_media', safeErrorMessage: null },
    { id: 'it-3', filename: 'IMG_4790.HEIC', state: 'failed', resolvedAt: t1 + 372, reasonCode: 'network_error', safeErrorMessage: null },
    { id: 'it-4', filename: 'IMG_4702.JPG', state: 'skipped', resolvedAt: null, reasonCode: 'already_uploaded', safeErrorMessage: null },
    { id: 'it-5', filename: 'IMG_4703.JPG', state: 'skipped', resolvedAt: null, reasonCode: 'duplicate_content', safeErrorMessage: null },
    { id: 'it-6', filename: 'IMG_4704.JPG', state: 'skipped', resolvedAt: null, reasonCode: null, safeErrorMessage: null },
    { id: 'it-7', filename: 'IMG_4822.HEIC', state: 'uploaded', resolvedAt: null, reasonCode: null, safeErrorMessage: null },
  ]);

  sessions.push(
    computerEvent('hc-2001', now - 3 * HOUR, {
      startedAt: now - 9 * DAY,
      eventAt: now - 3 * HOUR,
      direction: 'sent',
      bytesCount: 2_400_000_000,
      filesCount: 318,
    }),
  );

  const t2 = now - 26 * HOUR;
  sessions.push(
    phoneSession(iphone, 'hs-1002', t2, {
      state: 'caught_up',
      uploadedCount: 0,
      skippedCount: 12,
      durationSeconds: 4,
      attempts: [attempt(1, t2, t2 + 4, 0, null)],
    }),
  );
  items.set('hs-1002', []);

  const t3 = now - 3 * DAY;
  sessions.push(
    phoneSession(iphone, 'hs-1003', t3, {
      state: 'interrupted',
      uploadedCount: 7,
      failedCount: 1,
      pendingCount: 5,
      uploadedBytes: 21_000_000,
      durationSeconds: 95,
      interruptionCauseCode: 'mobile_background_silent',
      attempts: [attempt(1, t3, null, 21_000_000, null)],
    }),
  );
  items.set('hs-1003', [
    { id: 'it-8', filename: 'IMG_0077.HEIC', state: 'failed', resolvedAt: null, reasonCode: 'source_unavailable', safeErrorMessage: 'The phone stopped answering' },
  ]);

  sessions.push(computerEvent('hc-2002', now - 5 * DAY, { direction: 'role_change', peerDisplayName: null }));

  const t4 = now - 12 * DAY;
  sessions.push(
    phoneSession(pixel, 'hs-1004', t4, {
      state: 'completed',
      uploadedCount: 128,
      uploadedBytes: 512_000_000,
      durationSeconds: 3725,
      averageThroughputBytesPerSecond: 137_000,
      attempts: [attempt(1, t4, t4 + 3725, 512_000_000, 137_000)],
    }),
  );
  items.set('hs-1004', []);

  return { sessions, items };
}
