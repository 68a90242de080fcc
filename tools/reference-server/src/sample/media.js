// Real video and audio for the sample library, made and read with ffmpeg and ffprobe
// the way the server treats what phones send: the clip, its duration and size, and a
// thumbnail cut from the video.
import { spawnSync } from 'node:child_process';
import { accessSync, constants, statSync } from 'node:fs';
import { join } from 'node:path';

// Names of the programs in the bundle that the shell hands over as TOVRIN_FFMPEG_RESOURCES_BIN.
const TRIPLES = { x64: 'x86_64-unknown-linux-gnu', arm64: 'aarch64-unknown-linux-gnu' };
const RUN_LIMIT_MS = 30_000;

export class MediaToolError extends Error {}

function isProgram(path) {
  try {
    if (!statSync(path).isFile()) return false;
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/**
 * The ffmpeg and ffprobe to use, or null: the copies installed in the data folder's bin,
 * then the bundle in the resources folder, then the ones on PATH (runs without the shell).
 */
export function findMediaTools({ appSupport = null, resourcesBin = null, pathVariable = process.env.PATH ?? '' } = {}) {
  const candidates = [];
  if (appSupport) candidates.push({ dir: join(appSupport, 'bin'), suffix: '', from: 'data folder' });
  const triple = TRIPLES[process.arch];
  if (resourcesBin && triple) candidates.push({ dir: resourcesBin, suffix: `-${triple}`, from: 'resources' });
  for (const dir of pathVariable.split(':')) if (dir.startsWith('/')) candidates.push({ dir, suffix: '', from: 'PATH' });
  for (const { dir, suffix, from } of candidates) {
    const ffmpeg = join(dir, `ffmpeg${suffix}`);
    const ffprobe = join(dir, `ffprobe${suffix}`);
    if (isProgram(ffmpeg) && isProgram(ffprobe)) return { ffmpeg, ffprobe, from };
  }
  return null;
}

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8', timeout: RUN_LIMIT_MS, killSignal: 'SIGKILL', stdio: ['ignore', 'pipe', 'pipe'] });
  if (r.error) throw new MediaToolError(`${program}: ${r.error.message}`);
  if (r.status !== 0) throw new MediaToolError(`${program} exited with ${r.status ?? r.signal}: ${r.stderr.trim().split('\n').pop() ?? ''}`);
  return r.stdout;
}

const QUIET = ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y'];

/** A test-pattern clip with a tone: H.264 and AAC in MP4, index at the front for streaming. */
export function makeVideo(tools, out, { seconds, width, height, frequency }) {
  run(tools.ffmpeg, [
    ...QUIET,
    '-f', 'lavfi', '-i', `testsrc2=size=${width}x${height}:rate=25:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=${frequency}:sample_rate=44100:duration=${seconds}`,
    '-c:v', 'libx264', '-preset', 'veryfast', '-profile:v', 'main', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', '-b:a', '64k', '-ac', '1',
    '-shortest', '-movflags', '+faststart', '-map_metadata', '-1',
    out,
  ]);
}

/** A voice-memo stand-in: a tone in AAC, in an M4A file as phones record them. */
export function makeAudio(tools, out, { seconds, frequency }) {
  run(tools.ffmpeg, [
    ...QUIET,
    '-f', 'lavfi', '-i', `sine=frequency=${frequency}:sample_rate=44100:duration=${seconds}`,
    '-c:a', 'aac', '-b:a', '48k', '-ac', '1', '-movflags', '+faststart', '-map_metadata', '-1',
    out,
  ]);
}

/** What ffprobe reports: duration in seconds, the picture size, the codecs. */
export function probeMedia(tools, file) {
  const text = run(tools.ffprobe, ['-v', 'error', '-show_entries', 'format=duration:stream=codec_type,codec_name,width,height,sample_rate,channels', '-of', 'json', file]);
  let info;
  try {
    info = JSON.parse(text);
  } catch {
    throw new MediaToolError(`ffprobe gave no JSON for ${file}`);
  }
  const duration = Number(info.format?.duration);
  if (!Number.isFinite(duration) || duration <= 0) throw new MediaToolError(`ffprobe found no duration in ${file}`);
  const streams = Array.isArray(info.streams) ? info.streams : [];
  const video = streams.find((s) => s.codec_type === 'video');
  const audio = streams.find((s) => s.codec_type === 'audio');
  return {
    durationSeconds: Math.round(duration * 1000) / 1000,
    width: video?.width ?? null,
    height: video?.height ?? null,
    videoCodec: video?.codec_name ?? null,
    audioCodec: audio?.codec_name ?? null,
    sampleRate: audio?.sample_rate ? Number(audio.sample_rate) : null,
    channels: audio?.channels ?? null,
  };
}

/** One frame from `atSeconds` into the video, scaled to width x height, as PNG. */
export function videoThumbnail(tools, file, out, { atSeconds, width, height }) {
  run(tools.ffmpeg, [...QUIET, '-ss', String(atSeconds), '-i', file, '-frames:v', '1', '-vf', `scale=${width}:${height}`, '-f', 'image2', '-c:v', 'png', out]);
}
