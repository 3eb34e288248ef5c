import { Link } from 'react-router-dom';
import { PagePlaceholder } from './PagePlaceholder';

export default function OnboardingPage() {
  return (
    <div className="min-h-full bg-black text-white">
      <PagePlaceholder title="Welcome to auralcrate">
        <Link to="/" className="mt-6 inline-block rounded-full bg-green-500 px-5 py-2 font-semibold text-black">
          Continue
        </Link>
      </PagePlaceholder>
    </div>
  );
}
