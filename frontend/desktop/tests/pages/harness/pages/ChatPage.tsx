import { CaptionGenerationCard } from '../../../../src/features/captions/CaptionGenerationCard';
import { ChatPage } from '../../../../src/features/chat/ChatPage';

export const ChatHarnessPage = () => (
  <div className="bg-background" style={{ height: '100vh' }}>
    <ChatPage />
  </div>
);

export const CaptionsHarnessPage = () => (
  <div className="bg-background p-6" style={{ minHeight: '100vh' }}>
    <CaptionGenerationCard />
  </div>
);
