/** Play mark over a video thumbnail; decoration only. */
export function VideoThumbMark() {
  return (
    <span
      aria-hidden="true"
      data-testid="video-thumb-mark"
      className="pointer-events-none absolute left-1/2 top-1/2 flex aspect-square -translate-x-1/2 -translate-y-1/2 items-center justify-center rounded-full"
      style={{ width: '30%', minWidth: '1rem', maxWidth: '2rem', backgroundColor: 'rgb(107 114 128 / 0.4)' }}
    >
      <svg viewBox="0 0 24 24" className="h-1/2 w-1/2" fill="white">
        <path d="M8 5.5v13l10.5-6.5z" />
      </svg>
    </span>
  );
}
