// Translated city names for the map views.

export function register(router) {
  router.get('/api/map/city-names', ({ state, query }) => ({
    lang: query.get('lang') ?? '',
    ready: state.cityNamesInstalled,
    installed: state.cityNamesInstalled,
  }));
  router.post('/api/map/city-names', ({ state }) => {
    state.cityNamesInstalled = true;
    return { ok: true, ready: true, installed: true };
  });
}
