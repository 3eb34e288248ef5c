import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Root } from './app/Root';
import { unlockAudioOnFirstGesture } from './features/player/audioChain';
import { createQueryClient } from './lib/queries/queryClient';
import './index.css';

function rootElement(): HTMLElement {
  const element = document.getElementById('root');
  if (!element) throw new Error('non-null assertion failed');
  return element;
}

const queryClient = createQueryClient();
unlockAudioOnFirstGesture();

createRoot(rootElement()).render(
  <StrictMode>
    <Root queryClient={queryClient} />
  </StrictMode>,
);
