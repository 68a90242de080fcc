import clsx from 'clsx';
import { AnimatePresence, LazyMotion, m, useReducedMotion } from 'framer-motion';
import {
  Activity,
  ChevronLeft,
  ChevronRight,
  History,
  Images,
  Map as MapIcon,
  MessageSquare,
  Settings,
  Smartphone,
  Users,
  type LucideIcon,
} from 'lucide-react';
import type { MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useLocation } from 'react-router-dom';
import logo from '../assets/logo.png';
import { useAppStore } from '../stores/appStore';
import { DeviceStrip } from './DeviceStrip';

export const MAP_RESET_EVENT = 'tovrin-map-reset';

interface NavEntry {
  path: string;
  icon: LucideIcon;
  label: string;
}

const GROUPS: { title?: string; divider?: boolean; entries: NavEntry[] }[] = [
  {
    entries: [
      { path: '/activity', icon: Activity, label: 'nav.activity' },
      { path: '/devices', icon: Smartphone, label: 'nav.devices' },
      { path: '/sync-history', icon: History, label: 'nav.syncHistory' },
    ],
  },
  {
    title: 'nav.group.library',
    entries: [
      { path: '/library', icon: Images, label: 'nav.library' },
      { path: '/people', icon: Users, label: 'nav.people' },
      { path: '/map', icon: MapIcon, label: 'nav.map' },
      { path: '/chat', icon: MessageSquare, label: 'nav.chat' },
    ],
  },
  { divider: true, entries: [{ path: '/settings', icon: Settings, label: 'nav.settings' }] },
];

export function isEntryActive(entryPath: string, pathname: string): boolean {
  return pathname === entryPath || (entryPath === '/activity' && pathname === '/') || pathname.startsWith(entryPath);
}

// The animation code loads on its own after the start; until then the sidebar changes without animating.
const loadMotionFeatures = () => import('./motionFeatures').then((m) => m.default);

const INSTANT = { duration: 0 };
const fadeIn = { initial: { opacity: 0 }, animate: { opacity: 1 }, exit: { opacity: 0 } };

export function Sidebar() {
  const { t } = useTranslation('common');
  const { pathname } = useLocation();
  const collapsed = useAppStore((s) => s.sidebarCollapsed);
  const toggle = useAppStore((s) => s.toggleSidebar);
  const fontSize = useAppStore((s) => s.fontSize);
  const processing = useAppStore((s) => s.backgroundProcessing);
  const paused = useAppStore((s) => s.backgroundPaused);
  const appName = t('app.name');
  // The stylesheet's reduced-motion rule does not reach these script-driven animations.
  const still = useReducedMotion() === true;
  const fade = { ...fadeIn, transition: still ? INSTANT : { duration: 0.15 } };

  const onEntry = (path: string) => (e: MouseEvent) => {
    if (path === '/map' && pathname === '/map') {
      e.preventDefault();
      window.dispatchEvent(new Event(MAP_RESET_EVENT));
    }
  };

  return (
    <LazyMotion features={loadMotionFeatures} strict>
      <m.aside
        className="flex h-full shrink-0 flex-col overflow-hidden border-r border-border bg-surface"
        initial={false}
        animate={{ width: collapsed ? 56 : 240 }}
        transition={still ? INSTANT : { duration: 0.2, ease: 'easeOut' }}
        data-testid="sidebar"
        data-focus-region="sidebar"
        data-collapsed={collapsed}
      >
        <div className="flex h-14 shrink-0 items-center gap-2 px-3.5">
          <img src={logo} alt={appName} className="h-7 w-7 shrink-0 rounded-md" />
          <AnimatePresence initial={false}>
            {!collapsed && (
              <m.span
                key="name"
                className="overflow-hidden whitespace-nowrap text-lg font-semibold text-text-primary"
                initial={{ opacity: 0, width: 0 }}
                animate={{ opacity: 1, width: 'auto' }}
                exit={{ opacity: 0, width: 0 }}
                transition={fade.transition}
              >
                {appName}
              </m.span>
            )}
          </AnimatePresence>
        </div>
        <DeviceStrip collapsed={collapsed} />
        <nav className="flex-1 overflow-y-auto overflow-x-hidden py-2">
          {GROUPS.map((group, gi) => (
            <div key={gi} className="mb-2">
              {group.divider && <div className="mx-3 mb-2 border-t border-border" />}
              <AnimatePresence initial={false}>
                {group.title && !collapsed && (
                  <m.div key="title" {...fade} className="px-4 pb-1 pt-2 text-xs font-medium uppercase tracking-wide text-text-tertiary">
                    {t(group.title)}
                  </m.div>
                )}
              </AnimatePresence>
              {group.entries.map(({ path, icon: Icon, label }) => {
                const active = isEntryActive(path, pathname);
                const text = t(label);
                const dot = path === '/activity' && processing;
                return (
                  <Link
                    key={path}
                    to={path}
                    onClick={onEntry(path)}
                    title={collapsed ? text : undefined}
                    aria-label={collapsed ? text : undefined}
                    aria-current={active ? 'page' : undefined}
                    data-testid={`nav-${path.slice(1)}`}
                    className={clsx(
                      'relative mx-2 flex h-9 items-center gap-3 rounded-md px-2.5 transition-colors',
                      fontSize === 'small' ? 'text-base' : 'text-lg',
                      active
                        ? 'bg-accent-subtle text-accent before:absolute before:inset-y-1.5 before:left-0 before:w-0.5 before:rounded-full before:bg-accent'
                        : 'text-text-secondary hover:bg-surface-raised hover:text-text-primary',
                    )}
                  >
                    <Icon size={16} className="shrink-0" aria-hidden="true" />
                    {!collapsed && <span className="min-w-0 flex-1 truncate">{text}</span>}
                    {dot && (
                      <span
                        aria-hidden="true"
                        data-testid="activity-dot"
                        data-paused={paused}
                        className={clsx(
                          'h-2.5 w-2.5 shrink-0 rounded-full',
                          paused ? 'bg-status-yellow' : 'bg-accent',
                          collapsed && 'absolute right-1 top-1',
                        )}
                      />
                    )}
                  </Link>
                );
              })}
            </div>
          ))}
        </nav>
        <button
          type="button"
          onClick={toggle}
          aria-label={collapsed ? t('sidebar.expand') : t('sidebar.collapse')}
          title={collapsed ? t('sidebar.expand') : t('sidebar.collapse')}
          className="flex h-10 w-full shrink-0 items-center justify-center border-t border-border text-text-secondary hover:bg-surface-raised hover:text-text-primary"
          data-testid="sidebar-toggle"
        >
          {collapsed ? <ChevronRight size={16} aria-hidden="true" /> : <ChevronLeft size={16} aria-hidden="true" />}
        </button>
      </m.aside>
    </LazyMotion>
  );
}
