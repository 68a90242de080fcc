export { ChatPage } from '../features/chat/ChatPage';
