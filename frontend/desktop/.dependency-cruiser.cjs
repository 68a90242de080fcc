// The interface's layers, lowest first (docs/architecture.md): a module may
// import from its own layer and the ones below it, never from one above.
const LAYERS = [
  { name: 'base', path: '^src/(i18n|theme|assets)/|^src/platform\\.ts$' },
  { name: 'native bridge', path: '^src/shell/bridge\\.ts$' },
  { name: 'server client', path: '^src/api/' },
  { name: 'shell services', path: '^src/shell/(?!bridge\\.ts$)' },
  { name: 'shared parts', path: '^src/components/' },
  { name: 'stores', path: '^src/stores/' },
  { name: 'frame', path: '^src/layout/|^src/boot/(?!boot\\.tsx$)' },
  { name: 'features', path: '^src/features/' },
  { name: 'app', path: '^src/(main|App|routes)\\.tsx$|^src/boot/boot\\.tsx$|^src/[^/]+\\.css$' },
];

const upward = LAYERS.slice(0, -1).map((layer, i) => ({
  name: `no-upward-from-${layer.name.replace(/ /g, '-')}`,
  comment: `${layer.name} imports only from its own layer and the ones below it`,
  severity: 'error',
  from: { path: layer.path },
  to: { path: LAYERS.slice(i + 1).map((l) => `(${l.path})`).join('|') },
}));

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    ...upward,
    {
      name: 'no-layer',
      comment: 'every module of src/ belongs to a layer of docs/architecture.md',
      severity: 'error',
      from: { path: '^src/', pathNot: LAYERS.map((l) => `(${l.path})`).join('|') },
      to: {},
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: '\\.test\\.tsx?$' },
    tsConfig: { fileName: 'tsconfig.json' },
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { extensions: ['.ts', '.tsx', '.js', '.json'] },
  },
};
