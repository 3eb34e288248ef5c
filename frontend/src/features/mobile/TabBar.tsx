import clsx from 'clsx';
import { Link, useLocation } from 'react-router-dom';
import { HomeIcon, LibraryIcon, SearchIcon } from '../../components/icons';

export const mobileTabs = [
  { label: 'Home', to: '/', Icon: HomeIcon, isActive: (path: string) => path === '/' },
  { label: 'Search', to: '/search', Icon: SearchIcon, isActive: (path: string) => path.startsWith('/search') },
  {
    label: 'Library',
    to: '/library',
    Icon: LibraryIcon,
    isActive: (path: string) => path === '/library' || path.startsWith('/playlist') || path.startsWith('/album'),
  },
];

export function TabBar() {
  const { pathname } = useLocation();
  return (
    <nav
      aria-label="Tabs"
      className="flex border-t border-neutral-800 bg-black"
      style={{ paddingBottom: 'max(8px, env(safe-area-inset-bottom))' }}
    >
      {mobileTabs.map(({ label, to, Icon, isActive }) => {
        const active = isActive(pathname);
        return (
          <Link
            key={to}
            to={to}
            aria-current={active ? 'page' : undefined}
            className={clsx(
              'flex flex-1 flex-col items-center gap-0.5 pt-2 text-[11px]',
              active ? 'text-white' : 'text-neutral-500',
            )}
          >
            <Icon className="h-6 w-6" />
            {label}
          </Link>
        );
      })}
    </nav>
  );
}
