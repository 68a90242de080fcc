import './index.css';
import './i18n';
import './stores/appStore';
import { installClientErrorReporter } from './boot/ClientErrorReporter';
import { bootInterface } from './boot/boot';
import { blockWebContextMenu } from './layout/contextMenu';

installClientErrorReporter();
blockWebContextMenu();
bootInterface(document.getElementById('root')!);
