// The objects the server sends, as far as the client reads them.

export interface User {
  id: string;
  username: string;
  isAdmin: boolean;
  createdAt: number;
}

export interface SongArtistRef {
  id: string;
  name: string;
  isPrimary: boolean;
}

export interface SongItem {
  id: string;
  title: string;
  artist: string;
  album: string;
  albumId: string;
  duration: number;
  playable?: boolean;
  coverUrl?: string;
  lufsIntegrated?: number;
  lufsTruePeak?: number;
  artists?: SongArtistRef[];
  genres?: string[];
  playlistIds?: string[];
  artistUuid?: string;
  artistId?: string;
  position?: number;
  playedAt?: number;
}

export interface AlbumCard {
  id?: string;
  album: string;
  artist: string;
  sampleId: string;
  songCount: number;
  coverUrl?: string;
  lastPlayed?: number;
}

export interface PlaylistCard {
  id: string;
  name: string;
  description: string;
  createdAt: number;
  songCount: number;
  orderId?: number;
  lastListenedAt?: number;
  pinnedAt?: number;
  defaultType?: string;
  coverUrl?: string;
  isPinned?: boolean;
}

export interface PlaylistDetail extends PlaylistCard {
  songs?: SongItem[];
  [key: string]: unknown;
}

export interface LibraryCollections {
  playlists: PlaylistCard[];
  albums: AlbumCard[];
}

export interface AuthStatus {
  hasUsers: boolean;
  registrationOpen: boolean;
}

export type HintAction = 'more' | 'less' | 'clear';

export interface SongHint {
  songId: string;
  action: HintAction;
  weight: number;
}

export interface ArtistHint {
  artistId: string;
  source: 'explicit' | 'inferred' | string;
  weight: number;
}

export interface RecommendationHintsReply {
  songHints?: SongHint[];
  artistHints?: ArtistHint[];
}

export interface UserPreferences {
  normalizeVolume: boolean;
  boostQuietSongs: boolean;
  normalizationEnabled: boolean;
  targetLufs: number;
  recEnabled: boolean;
  recFamiliarity: number;
  recExploration: number;
  recRecency: number;
  listeningMode: string;
  recResetAt: number;
  spotifyEnabled: boolean;
}

// The body of POST /api/listen.
export interface SkipRange {
  startMs: number;
  endMs: number;
}

export interface RecordListenRequest {
  songId: string;
  [key: string]: unknown;
}
