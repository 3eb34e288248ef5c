// The administration replies as the console reads them.

export interface AdminSettings {
  unprocessedDir: string;
  processedDir: string;
  unprocessableDir: string;
  opusKbps: number;
  parallel: number;
  reconvertOpus: boolean;
  deleteAfterImport: boolean;
  registrationEnabled: boolean;
  allowUserFlags: boolean;
  spotifyEnabled: boolean;
  spotifyClientId: string;
  spotifyClientSecret: string;
  musicbrainzEnabled: boolean;
  normalizationEnabled: boolean;
  targetLufs: number;
  truePeakLimit: number;
  recHistoryWindowDays: number;
  recencyWeightDays: number;
  forYouEnabled: boolean;
  forYouRefreshHours: number;
  forYouMaxSongs: number;
  forYouNewlyAddedDays: number;
  forYouRediscoverDays: number;
  forYouFavoritesRecentExclusionDays: number;
  forYouMinChangePercent: number;
  forYouTemplateNewlyAdded: boolean;
  forYouTemplateYouMightLike: boolean;
  forYouTemplateRediscover: boolean;
  forYouTemplateBecauseYouLiked: boolean;
  forYouTemplateFavoritesMix: boolean;
  onboardingCompleted: boolean;
  ffmpegAvailable: boolean;
  [key: string]: unknown;
}

export interface ProcessStatus {
  total: number;
  processed: number;
  failed: number;
  current_file: string;
  running: boolean;
  errors: string[] | null;
}

export interface EnrichStatus {
  total: number;
  processed: number;
  enriched: number;
  current_song: string;
  running: boolean;
  mode: string;
  provider: string;
}

export interface NormalizeStatus {
  total: number;
  processed: number;
  normalized: number;
  current_song: string;
  running: boolean;
}

export interface AdminStats {
  songCount: number;
  playableCount: number;
  pendingCount: number;
  processingCount?: number;
  storageBytes: number;
  lastScan?: number;
  scanRunning?: boolean;
  processStatus?: ProcessStatus;
}

export interface JobStatusEvent {
  status: ProcessStatus;
  enrichStatus: EnrichStatus;
  normalizeStatus: NormalizeStatus;
  readyCount: number;
  pendingCount: number;
  processingCount: number;
  storageBytes?: number;
}

export interface PendingFile {
  id: string;
  original_path: string;
  filename: string;
  detected_title: string;
  detected_artist: string;
  detected_album: string;
  error: string;
}

export interface OverviewCounts {
  pendingSongFlags: number;
  pendingAlbumFlags: number;
  missingGenres: number;
}

interface FlagCommon {
  id: string;
  flagType: string;
  createdBy: string;
  createdByUsername: string;
  reason: string | null;
  status: string;
  createdAt: number;
  resolvedAt: number | null;
  resolvedBy: string | null;
  resolutionAction: string | null;
}

export interface SongFlag extends FlagCommon {
  songId: string;
  songTitle: string;
  songArtist: string;
  songAlbum: string;
  songAlbumId: string;
  songArtistId: string;
  songArtistName?: string;
  songReviewStatus: string;
}

export interface AlbumFlag extends FlagCommon {
  albumId: string;
  albumName: string;
  albumArtist: string;
}

export interface FlagsReply {
  songFlags: SongFlag[];
  albumFlags: AlbumFlag[];
}

export interface MissingGenreSong {
  id: string;
  title: string;
  artist: string;
  album: string;
  addedAt: number;
}

export interface MissingGenresReply {
  songs: MissingGenreSong[];
  total: number;
  limit: number;
  offset: number;
}

export interface PendingMetadata {
  title: string;
  artist: string;
  album: string;
}
