// The kinds of playlist the server keeps by its default type: every user's
// liked songs ("liked"), which cannot be deleted, and the generated ones
// ("for_you:" and a kind), which cannot be changed.
export function isLikedPlaylist(playlist: { defaultType?: string }): boolean {
  return playlist.defaultType === 'liked';
}
