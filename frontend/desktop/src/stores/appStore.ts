import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { sendConfig } from '../api/serverConfig';
import { isPlainObject } from '../api/records';
import { storedChoice, systemLanguage } from '../i18n/language';
import { applyColorMode, applyFontSize, followSystemColorScheme, type ColorMode, type FontSize } from '../theme/theme';
import { safeJsonStorage } from './persistStorage';

export const APP_STORE_KEY = 'tovrin-app-store';

export interface AppSettings {
  sidebarCollapsed: boolean;
  colorMode: ColorMode;
  fontSize: FontSize;
  onboardingComplete: boolean;
  showSearchReasonBadges: boolean;
  backgroundProcessing: boolean;
  backgroundPaused: boolean;
}

export interface AppState extends AppSettings {
  toggleSidebar(): void;
  setSidebarCollapsed(value: boolean): void;
  setColorMode(mode: ColorMode): void;
  setFontSize(size: FontSize): void;
  setOnboardingComplete(value: boolean): void;
  toggleSearchReasonBadges(): void;
  setBackgroundProcessing(value: boolean): void;
  setBackgroundPaused(value: boolean): void;
}

export const APP_DEFAULTS: AppSettings = {
  sidebarCollapsed: false,
  colorMode: 'auto',
  fontSize: 'medium',
  onboardingComplete: false,
  showSearchReasonBadges: true,
  backgroundProcessing: false,
  backgroundPaused: false,
};

const COLOR_MODES: readonly string[] = ['light', 'auto', 'dark'];
const FONT_SIZES: readonly string[] = ['small', 'medium', 'large'];
const BOOLEAN_FIELDS = [
  'sidebarCollapsed',
  'onboardingComplete',
  'showSearchReasonBadges',
  'backgroundProcessing',
  'backgroundPaused',
] as const;

/** What the last rehydration found in storage, before defaults. */
interface StoredFacts {
  colorModeFromLegacy: boolean;
  fontSizeStored: boolean;
}
let lastFacts: StoredFacts = { colorModeFromLegacy: false, fontSizeStored: false };

/** Stored fields win over the defaults; unreadable values count as absent. */
export function mergeStoredAppState(stored: unknown): { settings: AppSettings; facts: StoredFacts } {
  const s = isPlainObject(stored) ? stored : {};
  const settings: AppSettings = { ...APP_DEFAULTS };
  for (const f of BOOLEAN_FIELDS) if (typeof s[f] === 'boolean') settings[f] = s[f];

  let colorModeFromLegacy = false;
  if (typeof s.colorMode === 'string' && COLOR_MODES.includes(s.colorMode)) {
    settings.colorMode = s.colorMode as ColorMode;
  } else if (typeof s.darkMode === 'boolean') {
    settings.colorMode = s.darkMode ? 'dark' : 'light';
    colorModeFromLegacy = true;
  }

  const fontSizeStored = s.fontSize !== undefined && s.fontSize !== null;
  if (fontSizeStored) {
    settings.fontSize = typeof s.fontSize === 'string' && FONT_SIZES.includes(s.fontSize) ? (s.fontSize as FontSize) : 'large';
  }
  return { settings, facts: { colorModeFromLegacy, fontSizeStored } };
}

function afterRehydrate(): void {
  const state = useAppStore.getState();
  if (lastFacts.colorModeFromLegacy) useAppStore.setState({ colorMode: state.colorMode });

  applyColorMode(state.colorMode);
  followSystemColorScheme(() => useAppStore.getState().colorMode);
  sendConfig({ colorMode: state.colorMode });
  // The shell's dialogs speak the language the server keeps: a choice it did
  // not take before (restarting, busy), "System" as well, reaches it now.
  const chosen = storedChoice();
  if (chosen) sendConfig({ language: chosen });

  if (lastFacts.fontSizeStored) {
    applyFontSize(state.fontSize);
    return;
  }
  const lang = systemLanguage();
  if (lang === 'zh-CN' || lang === 'zh-TW') {
    useAppStore.setState({ fontSize: 'large' });
    applyFontSize('large');
    sendConfig({ fontSize: 'large' });
  }
}

export const useAppStore = create<AppState>()(
  persist(
    (set, get) => ({
      ...APP_DEFAULTS,
      toggleSidebar: () => set({ sidebarCollapsed: !get().sidebarCollapsed }),
      setSidebarCollapsed: (value) => set({ sidebarCollapsed: value }),
      setColorMode: (mode) => {
        set({ colorMode: mode });
        applyColorMode(mode);
        sendConfig({ colorMode: mode });
      },
      setFontSize: (size) => {
        set({ fontSize: size });
        applyFontSize(size);
        sendConfig({ fontSize: size });
      },
      setOnboardingComplete: (value) => set({ onboardingComplete: value }),
      toggleSearchReasonBadges: () => set({ showSearchReasonBadges: !get().showSearchReasonBadges }),
      setBackgroundProcessing: (value) => set({ backgroundProcessing: value }),
      setBackgroundPaused: (value) => set({ backgroundPaused: value }),
    }),
    {
      name: APP_STORE_KEY,
      version: 0,
      storage: safeJsonStorage<AppSettings>(),
      partialize: (s): AppSettings => ({
        sidebarCollapsed: s.sidebarCollapsed,
        colorMode: s.colorMode,
        fontSize: s.fontSize,
        onboardingComplete: s.onboardingComplete,
        showSearchReasonBadges: s.showSearchReasonBadges,
        backgroundProcessing: s.backgroundProcessing,
        backgroundPaused: s.backgroundPaused,
      }),
      // Older stored versions hold the same fields; the merge validates them.
      migrate: (persisted) => persisted as AppSettings,
      merge: (persisted, current) => {
        const { settings, facts } = mergeStoredAppState(persisted);
        lastFacts = facts;
        return { ...current, ...settings };
      },
    },
  ),
);

// Local storage is synchronous: the first hydration has already run inside
// `create`, before the first frame. Later rehydrations (tests) run it again.
useAppStore.persist.onFinishHydration(() => afterRehydrate());
if (useAppStore.persist.hasHydrated()) afterRehydrate();
