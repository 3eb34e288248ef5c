import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Root } from './app/Root';
import { unlockAudioOnFirstGesture } from './features/player/audioChain';
import { startErrorReporter } from './lib/errors/startReporter';
import { registerServiceWorker } from './lib/offline/serviceWorker';
import { createQueryClient } from './lib/queries/queryClient';
import './index.css';

function rootElement(): HTMLElement {
  const element = document.getElementById('root');
  if (!element) throw new Error('non-null assertion failed');
  return element;
}

unlockAudioOnFirstGesture();
startErrorReporter();
const queryClient = createQueryClient();
registerServiceWorker();

createRoot(rootElement()).render(
  <StrictMode>
    <Root queryClient={queryClient} />
  </StrictMode>,
);
