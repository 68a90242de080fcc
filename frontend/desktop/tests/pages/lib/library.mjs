// Steps shared by the specs that open the library and people pages.
import { until } from './fixture.mjs';

/** The ids of the library tiles on screen, in order. */
export const tileIds = (f) => f.page.locator('[data-media-id]').evaluateAll((els) => els.map((e) => Number(e.getAttribute('data-media-id'))));

/** Opens a library route with a fresh request log and waits for its first tiles. */
export async function openLibrary(f, route = 'library') {
  await f.server.control('DELETE', '/__control/requests');
  await f.open(route);
  await f.page.getByTestId('library-page').waitFor();
  await until(async () => (await tileIds(f)).length > 0, { what: 'tiles' });
}

/** The cluster ids of the face-group suggestion cards, in order. */
export const groups = (f) => f.page.getByTestId('suggestion-card').evaluateAll((els) => els.map((e) => e.getAttribute('data-cluster-id')));

/** Opens a people route and waits for its suggestion cards. */
export async function openPeople(f, route = 'people') {
  await f.open(route);
  await f.page.getByTestId('people-page').waitFor();
  await until(async () => (await groups(f)).length > 0, { what: 'suggestion cards' });
}

/** Whether the focused element draws a mark one can see: an outline with width and colour, or a ring. */
export const showsFocusMark = (locator) =>
  locator.evaluate((el) => {
    if (document.activeElement !== el) return false;
    const s = getComputedStyle(el);
    const outline = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0 && !/rgba\(.*,\s*0\)$|transparent/.test(s.outlineColor);
    return outline || (s.boxShadow !== 'none' && s.boxShadow !== '');
  });
