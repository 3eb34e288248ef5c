import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useRequiredContext } from './guard';

export const undoToastDurationMs = 4500;

interface Toast {
  id: number;
  message: string;
  onUndo: (() => void) | null;
}

export interface UndoToastValue {
  showUndoToast: (message: string, onUndo?: () => void) => void;
}

const UndoToastContext = createContext<UndoToastValue | null>(null);

export function UndoToastProvider({ children }: { children: ReactNode }) {
  const [toast, setToast] = useState<Toast | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clearTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  useEffect(() => clearTimer, []);

  const showUndoToast = useCallback((message: string, onUndo?: () => void) => {
    const id = Date.now();
    clearTimer();
    setToast({ id, message, onUndo: onUndo ?? null });
    // Only this toast is hidden: a newer one replaced the timer.
    timer.current = setTimeout(() => setToast((current) => (current?.id === id ? null : current)), undoToastDurationMs);
  }, []);

  const hide = () => {
    clearTimer();
    setToast(null);
  };

  const value = useMemo(() => ({ showUndoToast }), [showUndoToast]);
  return (
    <UndoToastContext.Provider value={value}>
      {children}
      {toast && (
        <div
          role="status"
          className="fixed bottom-28 left-1/2 z-[60] flex -translate-x-1/2 items-center gap-4 rounded-lg bg-neutral-800 px-4 py-3 text-sm text-white shadow-lg"
        >
          <span>{toast.message}</span>
          {toast.onUndo && (
            <button
              type="button"
              className="font-semibold text-green-400 hover:text-green-300"
              onClick={() => {
                toast.onUndo?.();
                hide();
              }}
            >
              Undo
            </button>
          )}
          <button type="button" className="text-neutral-400 hover:text-white" onClick={hide}>
            Close
          </button>
        </div>
      )}
    </UndoToastContext.Provider>
  );
}

export function useUndoToast(): UndoToastValue {
  return useRequiredContext(UndoToastContext, 'useUndoToast must be used within UndoToastProvider');
}
