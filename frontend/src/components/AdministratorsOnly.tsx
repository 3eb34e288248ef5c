import { Link } from 'react-router-dom';

export const administratorsOnlyText = 'This page is for administrators';

// In place of an administrators' page for anyone else: a page that stayed
// empty read as a broken one.
export function AdministratorsOnly() {
  return (
    <section className="p-8" role="status">
      <h1 className="text-2xl font-bold">{administratorsOnlyText}</h1>
      <p className="mt-2 text-sm text-neutral-400">Ask an administrator of this server if you need something changed here.</p>
      <Link to="/" className="mt-4 inline-block rounded-full bg-white px-4 py-2 text-sm font-semibold text-black hover:bg-neutral-200">
        Back to home
      </Link>
    </section>
  );
}
