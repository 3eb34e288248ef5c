import { Component, type ErrorInfo, type ReactNode } from 'react';

interface Props {
  onError?: (error: Error, info: ErrorInfo) => void;
  children: ReactNode;
}

interface State {
  error: Error | null;
}

// Catches render errors and failed page chunks below it and offers a reload.
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    this.props.onError?.(error, info);
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div role="alert" className="flex h-full flex-col items-center justify-center gap-4 bg-black p-6 text-center text-white">
        <h1 className="text-xl font-semibold">Something went wrong</h1>
        <p className="max-w-md break-words text-sm text-neutral-400">{this.state.error.message}</p>
        <button
          type="button"
          className="rounded-full bg-white px-5 py-2 text-sm font-semibold text-black hover:bg-neutral-200"
          onClick={() => window.location.reload()}
        >
          Reload
        </button>
      </div>
    );
  }
}
