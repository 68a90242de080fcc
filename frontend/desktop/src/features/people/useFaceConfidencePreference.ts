import { useEffect, useState } from 'react';
import { FACE_CONFIDENCE_EVENT, readFaceConfidencePreference } from './model';

/** The face-confidence switch, read on mount and at every change announcement. */
export function useFaceConfidencePreference(): boolean {
  const [on, setOn] = useState(readFaceConfidencePreference);
  useEffect(() => {
    const reread = () => setOn(readFaceConfidencePreference());
    reread();
    window.addEventListener(FACE_CONFIDENCE_EVENT, reread);
    return () => window.removeEventListener(FACE_CONFIDENCE_EVENT, reread);
  }, []);
  return on;
}
