/** The turning ring shown while something loads; decorative, so screen readers skip it. */
export function Spinner({ size = 36 }: { size?: number }) {
  return (
    <div
      aria-hidden="true"
      className="animate-spin rounded-full border-[3px] border-accent border-t-transparent"
      style={{ width: size, height: size }}
    />
  );
}
