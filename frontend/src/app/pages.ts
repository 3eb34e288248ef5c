import { lazy } from 'react';

// Every page is a chunk of its own, loaded on first visit.
export const HomePage = lazy(() => import('../features/pages/HomePage'));
export const SearchPage = lazy(() => import('../features/pages/SearchPage'));
export const LibraryPage = lazy(() => import('../features/pages/LibraryPage'));
export const RecentPage = lazy(() => import('../features/pages/RecentPage'));
export const PlaylistPage = lazy(() => import('../features/pages/PlaylistPage'));
export const AlbumPage = lazy(() => import('../features/pages/AlbumPage'));
export const ArtistPage = lazy(() => import('../features/pages/ArtistPage'));
export const LoginPage = lazy(() => import('../features/auth/LoginPage'));
export const OnboardingPage = lazy(() => import('../features/pages/OnboardingPage'));
export const SettingsPage = lazy(() => import('../features/pages/SettingsPage'));
export const InsightsPage = lazy(() => import('../features/pages/InsightsPage'));
export const AdminPage = lazy(() => import('../features/pages/AdminPage'));
export const DebugPage = lazy(() => import('../features/pages/DebugPage'));
export const DebugErrorPage = lazy(() => import('../features/pages/DebugErrorPage'));
export const MobileApp = lazy(() => import('../features/mobile/MobileApp'));
