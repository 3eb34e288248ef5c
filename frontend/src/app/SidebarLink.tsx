import clsx from 'clsx';
import type { ReactNode } from 'react';
import { Link, useLocation } from 'react-router-dom';

export function SidebarLink({
  to,
  icon,
  label,
  alsoActiveOn = [],
}: {
  to: string;
  icon: ReactNode;
  label: string;
  alsoActiveOn?: string[];
}) {
  const { pathname } = useLocation();
  const active = pathname === to || alsoActiveOn.includes(pathname);
  return (
    <Link
      to={to}
      aria-current={active ? 'page' : undefined}
      className={clsx(
        'flex items-center gap-3 rounded-md px-3 py-2 text-sm font-medium transition-colors',
        active ? 'bg-neutral-800 text-white' : 'text-neutral-400 hover:text-white',
      )}
    >
      {icon}
      {label}
    </Link>
  );
}
