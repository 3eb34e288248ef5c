import { seg } from '../../lib/api';

export const uploadFailedMessage = 'Upload failed';

// The reply's "error" text when it is the usual error object, else the body as sent.
function replyText(xhr: XMLHttpRequest): string {
  const body = typeof xhr.responseText === 'string' ? xhr.responseText : '';
  try {
    const value: unknown = JSON.parse(body);
    if (value && typeof value === 'object' && typeof (value as { error?: unknown }).error === 'string') {
      return (value as { error: string }).error;
    }
  } catch {
    // not JSON: the text itself
  }
  return body !== '' ? body : `${uploadFailedMessage} (${xhr.status})`;
}

// fetch reports no upload progress, so the replacement goes through a request
// of its own. Progress is loaded / total x 100 whenever the browser knows the total.
export function uploadReplacementAudio(
  songId: string,
  file: File,
  onProgress: (percent: number) => void,
  createRequest: () => XMLHttpRequest = () => new XMLHttpRequest(),
): Promise<void> {
  return new Promise((resolve, reject) => {
    const xhr = createRequest();
    xhr.open('POST', `/api/admin/songs/${seg(songId)}/replace-audio`);
    xhr.withCredentials = true;
    xhr.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress((event.loaded / event.total) * 100);
    };
    // A small file on a fast link may be sent without a single progress event;
    // the body is whole once the upload ends, while the server still converts.
    xhr.upload.onload = () => onProgress(100);
    xhr.onload = () => {
      if (xhr.status >= 200 && xhr.status < 300) {
        onProgress(100);
        resolve();
      } else {
        reject(new Error(replyText(xhr)));
      }
    };
    xhr.onerror = () => reject(new Error(uploadFailedMessage));
    xhr.onabort = () => reject(new Error(uploadFailedMessage));
    const form = new FormData();
    form.append('file', file);
    xhr.send(form);
  });
}
