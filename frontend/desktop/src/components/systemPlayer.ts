import { callShell } from '../shell/bridge';
import { mediaKind, type MediaLike } from './media';

/**
 * Opens a library file in the desktop's default player: the shell asks the server for the
 * file's path and hands the player a file: link. Never a URL of the local API: that would
 * carry the session token to another program's command line and a browser's history.
 */
export async function openInSystemPlayer(file: MediaLike & { id: number }): Promise<void> {
  await callShell('open_media_file', { fileId: file.id, kind: mediaKind(file) === 'image' ? 'edit-image' : 'edit-video' });
}
