import { ESLint } from 'eslint';
import { beforeAll } from 'vitest';

/** Where the probes are linted from unless a case names another: a module of src/, so every rule of src/ applies. */
const PROBE_FILE = 'src/features/probe/Probe.tsx';

/**
 * Lints small sources as a module of src/. Loading the config and its plugins takes seconds,
 * many times that on a busy machine: it is done once, before the cases, under a limit of its own,
 * and each case then only lints a few lines.
 */
export function probeLinter(options: ESLint.Options = {}, filePath = PROBE_FILE): (source: string) => Promise<ESLint.LintResult['messages']> {
  const eslint = new ESLint({ cwd: process.cwd(), ...options });
  beforeAll(() => eslint.calculateConfigForFile(filePath), 180_000);
  return async (source) => (await eslint.lintText(source, { filePath }))[0]!.messages;
}
