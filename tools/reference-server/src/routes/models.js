// On-device AI state: the reference server has no models, so it reports the basic tier.

export function register(router) {
  router.get('/api/tier', () => ({
    tier: 'basic',
    capabilities: {
      photoSearch: false,
      peopleClustering: false,
      smartCollections: 'basic',
      ocrSearch: false,
      aiCaptions: false,
      aiChat: false,
    },
    t2: { available: false },
    t3: { enabled: false, ollamaInstalled: false, modelDownloaded: false, modelLoaded: false },
  }));

  router.get('/api/advanced-model/captioning', ({ state }) => ({
    running: false,
    paused: false,
    done: 0,
    total: state.files.filter((f) => f.mimeType.startsWith('image/')).length,
    captioned: 0,
  }));
}
