import { useNavigate } from 'react-router-dom';

export function BackButton() {
  const navigate = useNavigate();
  return (
    <button type="button" onClick={() => navigate(-1)} className="mb-4 text-sm text-neutral-400 hover:text-white">
      ← Back
    </button>
  );
}
