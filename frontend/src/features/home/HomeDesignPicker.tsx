import clsx from 'clsx';
import { useCallback, useState } from 'react';
import { useSearchParams } from 'react-router-dom';
import { homeDesignStorageKey, resolveHomeDesign, type HomeDesign } from './homeRules';

function readStored(): string | null {
  try {
    return window.localStorage.getItem(homeDesignStorageKey);
  } catch {
    return null;
  }
}

export function useHomeDesign(fallback: HomeDesign) {
  const [params, setParams] = useSearchParams();
  const [stored, setStored] = useState(readStored);
  const design = resolveHomeDesign(params.get('home'), stored, fallback);
  const setDesign = useCallback(
    (value: HomeDesign, { persist = true, updateUrl = true }: { persist?: boolean; updateUrl?: boolean } = {}) => {
      if (persist) {
        try {
          window.localStorage.setItem(homeDesignStorageKey, value);
        } catch {
          // The choice still applies through the URL.
        }
        setStored(value);
      }
      if (updateUrl) {
        setParams(
          (current) => {
            const next = new URLSearchParams(current);
            next.set('home', value);
            return next;
          },
          { replace: true },
        );
      }
    },
    [setParams],
  );
  return { design, setDesign };
}

const choices: [HomeDesign, string][] = [
  ['classic', 'Classic'],
  ['hero', 'Hero'],
  ['minimal', 'Minimal'],
];

export function HomeDesignPicker({
  value,
  onChange,
  className,
}: {
  value: HomeDesign;
  onChange: (design: HomeDesign) => void;
  className?: string;
}) {
  return (
    <div role="group" aria-label="Home design" className={clsx('flex gap-1 rounded-full bg-neutral-800 p-1', className)}>
      {choices.map(([design, text]) => (
        <button
          key={design}
          type="button"
          aria-pressed={value === design}
          onClick={() => onChange(design)}
          className={clsx('rounded-full px-3 py-1 text-xs', value === design ? 'bg-white text-black' : 'text-neutral-300 hover:text-white')}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
