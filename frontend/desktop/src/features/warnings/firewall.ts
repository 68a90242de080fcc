import { requestOk } from '../../api/request';
import type { FirewallActions } from './DiscoveryWarningCard';

/**
 * Recheck and repair of the firewall rule; `reload` reads the status again after
 * either. A refusal throws, to be said on the card where the user asked.
 */
export function firewallActions(reload: () => void): FirewallActions {
  return {
    async recheck() {
      await requestOk('/api/status/recheck-firewall', { method: 'POST' });
      reload();
    },
    async repair() {
      await requestOk('/api/status/retry-firewall-repair', { method: 'POST' });
      reload();
    },
  };
}
