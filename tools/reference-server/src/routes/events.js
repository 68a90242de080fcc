// Tickets for the event stream at /ws.

export function register(router) {
  router.get('/api/ws-ticket', ({ tickets }) => ({ ticket: tickets.issue() }), { auth: 'public' });
}
