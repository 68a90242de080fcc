import './index.css';
import './i18n';
import './stores/appStore';
import { installClientErrorReporter } from './boot/ClientErrorReporter';
import { bootInterface, normalizeEntryPath } from './boot/boot';
import { installPageFocus } from './components/pageFocus';
import { blockWebContextMenu } from './layout/contextMenu';

normalizeEntryPath();
installClientErrorReporter();
blockWebContextMenu();
installPageFocus();
bootInterface(document.getElementById('root')!);
