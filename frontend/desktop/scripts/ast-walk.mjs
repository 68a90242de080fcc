// A walk over an ESLint syntax tree for the project's own rules: `visit` sees each node below
// `node`, the node itself first; it answers false to keep the walk out of that node's children.
export function walkTree(node, visit) {
  if (!node || typeof node.type !== 'string') return;
  if (visit(node) === false) return;
  for (const [k, v] of Object.entries(node)) {
    if (k === 'parent') continue;
    for (const child of Array.isArray(v) ? v : [v]) if (child && typeof child === 'object') walkTree(child, visit);
  }
}
