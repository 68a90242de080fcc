// One harness page per route. Later views add theirs here.
import type { ComponentType } from 'react';
import { CorePage } from './pages/CorePage';

export const routes: Record<string, ComponentType> = {
  core: CorePage,
};
