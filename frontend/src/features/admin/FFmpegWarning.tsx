export function FFmpegWarning() {
  return (
    <div role="alert" className="mb-6 rounded-lg border border-yellow-600 bg-yellow-900/30 p-4 text-sm text-yellow-100">
      <div className="font-semibold">FFmpeg Not Detected</div>
      <p>
        AuralCrate requires <strong>ffmpeg</strong> and <strong>ffprobe</strong> to process and transcode audio files.
        Processing will not work until FFmpeg is installed.
      </p>
    </div>
  );
}
