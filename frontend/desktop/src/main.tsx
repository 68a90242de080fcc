import './index.css';
import './i18n';
import './stores/appStore';
import { installClientErrorReporter } from './boot/ClientErrorReporter';
import { bootInterface, normalizeEntryPath } from './boot/boot';
import { installFocusKeeper } from './components/focusKeeper';
import { blockWebContextMenu } from './layout/contextMenu';

normalizeEntryPath();
installClientErrorReporter();
blockWebContextMenu();
installFocusKeeper();
bootInterface(document.getElementById('root')!);
