import { useCallback, useState } from 'react';
import type { PlaybackController } from './usePlaybackController';
import { Player } from './Player';
import { QueuePanel } from './QueuePanel';

// The desktop's player bar and queue panel, wired to the playback controller:
// local audio while this device plays, the other device's state in remote mode.
export function DesktopPlayback({
  controller,
  onQueueToggle,
}: {
  controller: PlaybackController;
  onQueueToggle: () => void;
}) {
  const { state, sync, ops } = controller;
  const remote = sync.remoteMode ? sync.remoteState : null;
  const upcoming = Math.max(0, state.queue.length - state.queueIndex - 1);
  const { issueCommand } = sync;

  const remoteSeek = useCallback(
    (position: number) => {
      void issueCommand({ command: 'seek', position });
    },
    [issueCommand],
  );

  return (
    <Player
      currentSong={remote ? (remote.currentSong ?? state.currentSong) : state.currentSong}
      isPlaying={remote ? remote.isPlaying : state.isPlaying}
      playbackEnabled={!sync.remoteMode}
      listenSource={state.listenSource}
      onPlayPause={ops.togglePlayPause}
      onNext={ops.skipNext}
      onPrevious={state.queueIndex > 0 ? ops.skipPrevious : undefined}
      shuffle={state.shuffle}
      onShuffleToggle={ops.toggleShuffle}
      autoplay={{ value: state.autoplay, set: ops.setAutoplay }}
      songReloadToken={state.songReloadToken}
      onQueueToggle={onQueueToggle}
      showQueueButton
      queueLength={upcoming}
      queueEntries={state.queue.length}
      showTakeOverButton={sync.showTakeOverButton}
      onTakeOverPlayback={() => void sync.takeOverPlayback()}
      playbackDeviceLabel={sync.deviceLabel}
      storeRefusal={sync.storeRefusal}
      controlsDisabled={sync.controlsDisabled}
      disableVolumeControls={sync.disableVolumeControls}
      forceSeekTo={sync.forceSeekTo}
      forceSeekSongId={sync.forceSeekSongId}
      onForceSeekApplied={sync.onForceSeekApplied}
      forceVolumeTo={sync.forceVolumeTo}
      onForceVolumeApplied={sync.onForceVolumeApplied}
      forceMutedTo={sync.forceMutedTo}
      onForceMutedApplied={sync.onForceMutedApplied}
      displayCurrentTime={remote ? sync.remoteTime : undefined}
      displayDuration={remote ? sync.remoteDuration : undefined}
      displayVolume={remote ? remote.volume : undefined}
      displayMuted={remote ? remote.muted : undefined}
      onSeekOverride={remote ? remoteSeek : undefined}
      onVolumeChangeOverride={remote ? () => {} : undefined}
      onMutedChangeOverride={remote ? () => {} : undefined}
      onAudioStateChange={sync.onAudioStateChange}
    />
  );
}

export function DesktopQueue({ controller, onClose }: { controller: PlaybackController; onClose: () => void }) {
  const { state, sync, ops } = controller;
  return (
    <QueuePanel
      currentSong={state.currentSong}
      isPlaying={sync.remoteMode ? !!sync.remoteState?.isPlaying : state.isPlaying}
      queue={state.queue}
      queueIndex={state.queueIndex}
      disabled={sync.controlsDisabled}
      onClose={onClose}
      onPlayPause={ops.togglePlayPause}
      onPlayIndex={ops.playQueueIndex}
      onRemove={ops.removeFromQueue}
      onMoveUp={ops.moveQueueItemUp}
      onMoveDown={ops.moveQueueItemDown}
      onReorder={ops.reorderQueue}
    />
  );
}

export function useQueueToggle() {
  const [open, setOpen] = useState(false);
  return { open, toggle: useCallback(() => setOpen((value) => !value), []), close: useCallback(() => setOpen(false), []) };
}
