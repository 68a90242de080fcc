// A face group's card: its menu, its refusals, and hiding, trimming, naming or dismissing the group.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../api/errorText';
import { requestJson, requestOk } from '../../api/request';
import type { PersonProfile } from '../../api/records';
import { seg, toAssignedProfile, type ClusterSuggestion, type SampleFile } from './model';

const post = (body: unknown): RequestInit => ({ method: 'POST', body: JSON.stringify(body) });

export interface SuggestionCardEvents {
  onNamed: (profile: PersonProfile) => void;
  onFaceRemoved: (faceId: SampleFile['faceId']) => void;
  onDismissed: () => void;
  onHidden: () => void;
}

export function useSuggestionCard(clusterId: ClusterSuggestion['clusterId'], { onNamed, onFaceRemoved, onDismissed, onHidden }: SuggestionCardEvents) {
  const { t } = useTranslation('people');
  const [menuOpen, setMenuOpen] = useState(false);
  const [cardError, setCardError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const [assigning, setAssigning] = useState(false);
  const [assignError, setAssignError] = useState(false);
  const [dismissing, setDismissing] = useState(false);

  const refused = (what: string, e: unknown) => {
    console.warn(what, e);
    setCardError(t('common:error.saveFailed', { error: errorText(e) }));
  };

  const hide = async () => {
    setMenuOpen(false);
    setCardError(null);
    try {
      await requestOk(`/api/faces/clusters/${seg(clusterId)}/hide`, { method: 'POST' });
      onHidden();
    } catch (e) {
      refused('[PEOPLE] hide cluster failed:', e);
    }
  };

  const removeFace = async (faceId: SampleFile['faceId']) => {
    setCardError(null);
    try {
      await requestOk(`/api/faces/clusters/${seg(clusterId)}/remove-face`, post({ faceId }));
      onFaceRemoved(faceId);
    } catch (e) {
      refused('[PEOPLE] remove face failed:', e);
    }
  };

  const assign = async (profileId: PersonProfile['id']) => {
    setAssigning(true);
    setAssignError(false);
    try {
      const profile = toAssignedProfile(await requestJson(`/api/faces/clusters/${seg(clusterId)}/assign-to-profile`, post({ profileId })));
      onNamed(profile);
    } catch (e) {
      console.warn('[PEOPLE] assign cluster failed:', e);
      setAssignError(true);
      setAssigning(false);
    }
  };

  const dismiss = async () => {
    setDismissing(true);
    setCardError(null);
    try {
      await requestOk(`/api/faces/clusters/${seg(clusterId)}`, { method: 'DELETE' });
      onDismissed();
    } catch (e) {
      refused('[PEOPLE] dismiss cluster failed:', e);
      setDismissing(false);
    }
  };


  return { menuOpen, setMenuOpen, cardError, expanded, setExpanded, showAll, setShowAll, assigning, assignError, dismissing, hide, removeFace, assign, dismiss };
}
