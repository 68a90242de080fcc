import { Spinner } from '../components/Spinner';

/** Shown while the startup gate waits for the server. English only, like all startup texts. */
export function StartScreen({ text }: { text: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 bg-background" data-testid="start-screen">
      <Spinner />
      <p className="text-base text-text-secondary" role="status" aria-live="polite" data-testid="start-status">
        {text}
      </p>
    </div>
  );
}
