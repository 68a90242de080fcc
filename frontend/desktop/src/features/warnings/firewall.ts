import { requestOk } from '../../api/request';
import type { FirewallActions } from './DiscoveryWarningCard';

/** Recheck and repair of the firewall rule; `reload` reads the status again after either. */
export function firewallActions(reload: () => void): FirewallActions {
  return {
    async recheck() {
      try {
        await requestOk('/api/status/recheck-firewall', { method: 'POST' });
        reload();
      } catch (e) {
        console.warn('[FIREWALL] recheck failed:', e);
      }
    },
    async repair() {
      try {
        await requestOk('/api/status/retry-firewall-repair', { method: 'POST' });
        reload();
      } catch (e) {
        console.warn('[FIREWALL] retry repair failed:', e);
      }
    },
  };
}
