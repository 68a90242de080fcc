// Faces and people: named profiles, the groups of unnamed faces the server proposes,
// pairs of groups that may be one person, hidden groups, and the face rebuild status.
import * as clusters from './clusters.js';
import * as detection from './detection.js';
import * as profiles from './profiles.js';

export { registerControl } from './control.js';

export function register(router) {
  detection.register(router);
  profiles.register(router);
  clusters.register(router);
}
