import { Component, type ErrorInfo, type ReactNode } from 'react';
import { subscribeErrorIds } from '../lib/errors/errorIds';

interface Props {
  onError?: (error: Error, info: ErrorInfo) => void;
  children: ReactNode;
}

interface State {
  failed: boolean;
  referenceId: string | null;
}

const buttonClass = 'rounded-full px-5 py-2 text-sm font-semibold';

// Catches render errors and failed page chunks below it. The crash reaches the
// server through the error reporter (onError logs it); the id the server gives
// that report is shown so the user can quote it.
export class ErrorBoundary extends Component<Props, State> {
  state: State = { failed: false, referenceId: null };
  private unsubscribe: (() => void) | null = null;

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  componentDidMount() {
    this.unsubscribe = subscribeErrorIds((ids) => {
      if (!this.state.failed || this.state.referenceId !== null || ids.length === 0) return;
      this.setState({ referenceId: ids[ids.length - 1] });
    });
  }

  componentWillUnmount() {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    this.props.onError?.(error, info);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div
        role="alert"
        className="flex h-full min-h-screen flex-col items-center justify-center gap-4 bg-black p-6 text-center text-white"
      >
        <h1 className="text-xl font-semibold">Something went wrong</h1>
        <p className="max-w-md text-sm text-neutral-300">
          We ran into an unexpected issue and automatically reported it. You can reload the app or return to a safe
          screen.
        </p>
        <div className="flex gap-3">
          <button
            type="button"
            className={`${buttonClass} bg-white text-black hover:bg-neutral-200`}
            onClick={() => window.location.reload()}
          >
            Reload
          </button>
          <button
            type="button"
            className={`${buttonClass} border border-neutral-600 text-white hover:bg-neutral-800`}
            onClick={() => window.location.assign('/')}
          >
            Go home
          </button>
        </div>
        <p className="text-sm text-neutral-400">Sorry about that. The app should be back to normal shortly.</p>
        {this.state.referenceId !== null && (
          <p className="font-mono text-xs text-neutral-400">Reference ID: {this.state.referenceId}</p>
        )}
        <footer className="text-xs text-neutral-500">You can safely continue using the app</footer>
      </div>
    );
  }
}
