// At most one reload per window: the first request runs at once, later ones
// fold into a single reload at the end of the window.
export const RELOAD_THROTTLE_MS = 5_000;

export class ReloadThrottle {
  private last = -Infinity;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly run: () => void,
    private readonly windowMs = RELOAD_THROTTLE_MS,
    private readonly now: () => number = () => Date.now(),
  ) {}

  request(): void {
    const elapsed = this.now() - this.last;
    if (elapsed >= this.windowMs) {
      this.last = this.now();
      this.run();
      return;
    }
    if (this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.last = this.now();
      this.run();
    }, this.windowMs - elapsed);
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
