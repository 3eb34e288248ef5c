import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useFlaggedSongs } from '../../src/contexts/FlaggedProvider';
import { usePlaylistContext } from '../../src/contexts/PlaylistProvider';
import { useSongActions } from '../../src/contexts/SongActionsProvider';
import { useUndoToast } from '../../src/contexts/UndoToastProvider';
import { useUserPreferences } from '../../src/contexts/UserPreferencesProvider';
import { useAuth } from '../../src/features/auth/AuthProvider';

describe('context hooks outside their providers', () => {
  it.each([
    [useUserPreferences, 'useUserPreferences must be used within a UserPreferencesProvider'],
    [usePlaylistContext, 'usePlaylistContext must be used within PlaylistProvider'],
    [useSongActions, 'useSongActions must be used within SongActionsProvider'],
    [useFlaggedSongs, 'useFlaggedSongs must be used within a FlaggedProvider'],
    [useUndoToast, 'useUndoToast must be used within UndoToastProvider'],
    [useAuth, 'useAuth must be used within an AuthProvider'],
  ] as const)('%o names the provider', (hook, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => hook())).toThrow(message);
  });
});
