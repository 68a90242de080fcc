// A node:test reporter that writes one line per test that ran (not a suite,
// not skipped, not a todo) with its file, for run.mjs to count.
export default async function* ranTests(source) {
  for await (const event of source) {
    if (event.type !== 'test:pass' && event.type !== 'test:fail') continue;
    const { data } = event;
    if (data.details?.type === 'suite' || data.skip !== undefined || data.todo !== undefined) continue;
    yield `${JSON.stringify({ file: data.file ?? null, name: data.name, failed: event.type === 'test:fail' })}\n`;
  }
}
