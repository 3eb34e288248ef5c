import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState, type ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { buildMenu, useContextMenu, type MenuEntry } from '../../src/components/contextMenu';
import { EditSongDialog } from '../../src/components/EditSongDialog';
import { Dialog } from '../../src/features/admin/widgets';
import { BottomSheet } from '../../src/features/mobile/BottomSheet';
import { SheetPanel } from '../../src/features/mobile/SheetPanel';
import type { SongItem } from '../../src/lib/types';

const song: SongItem = { id: 's1', title: 'Tone', artist: 'Tester', album: 'Tones', albumId: 'a1', duration: 5, playable: true };

function Opener({ dialog }: { dialog: (close: () => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        opener
      </button>
      {open && dialog(() => setOpen(false))}
    </>
  );
}

function MenuOpener({ items }: { items: MenuEntry[] }) {
  const menu = useContextMenu();
  return (
    <>
      <button type="button" onClick={(event) => menu.open({ items }, event)}>
        open menu
      </button>
      {menu.portal}
    </>
  );
}

const field = <input aria-label="field" />;

describe('layers over the page', () => {
  it.each([
    ['an administrator\'s form', (close: () => void) => <Dialog title="Add Genres" onClose={close} onSubmit={() => {}}>{field}</Dialog>],
    ['the song editor', (close: () => void) => <EditSongDialog song={song} onClose={close} onSave={() => {}} />],
    ['a phone sheet', (close: () => void) => <BottomSheet label="Report an issue" header={null} onClose={close}>{field}</BottomSheet>],
    ['a phone panel', (close: () => void) => <SheetPanel label="Create playlist" onClose={close}>{field}</SheetPanel>],
  ])('Escape closes %s and gives the focus back to what opened it', async (_name, dialog) => {
    const user = userEvent.setup({ delay: null });
    render(<Opener dialog={dialog} />);
    await user.click(screen.getByText('opener'));
    await user.click(screen.getAllByRole('textbox')[0]);
    expect(document.activeElement?.tagName).toBe('INPUT');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByText('opener'));
  });

  it('Escape closes the top layer only: the menu first, then the dialog under it', async () => {
    const user = userEvent.setup({ delay: null });
    const items = buildMenu((m) => [m.item('Add to queue', () => {})]) as MenuEntry[];
    render(<Opener dialog={(close) => <Dialog title="Add Genres" onClose={close} onSubmit={() => {}}><MenuOpener items={items} /></Dialog>} />);
    await user.click(screen.getByText('opener'));
    await user.click(screen.getByText('open menu'));
    expect(screen.getByRole('menu')).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByText('open menu'));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a click beside an open menu only closes it; the next click acts', async () => {
    const user = userEvent.setup({ delay: null });
    const beneath = vi.fn();
    const items = buildMenu((m) => [m.item('Add to queue', () => {})]) as MenuEntry[];
    render(
      <>
        <MenuOpener items={items} />
        <button type="button" onClick={beneath}>
          a row beneath
        </button>
      </>,
    );
    await user.click(screen.getByText('open menu'));
    await user.click(screen.getByText('a row beneath'));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(beneath).not.toHaveBeenCalled();
    await user.click(screen.getByText('a row beneath'));
    expect(beneath).toHaveBeenCalledTimes(1);
  });

  it('the keyboard moves through a menu and in and out of its submenus', async () => {
    const user = userEvent.setup({ delay: null });
    const chosen = vi.fn();
    const items = buildMenu((m) => [
      m.menu('Add to playlist', [m.item('Road trip', () => chosen('Road trip')), m.item('Focus', () => chosen('Focus'))]),
      m.item('Add to queue', () => chosen('queue')),
    ]) as MenuEntry[];
    render(<MenuOpener items={items} />);
    await user.click(screen.getByText('open menu'));
    expect(document.activeElement).toBe(screen.getByRole('menu'));
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement?.textContent).toContain('Add to playlist');
    await user.keyboard('{ArrowRight}');
    expect(document.activeElement?.textContent).toBe('Road trip');
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement?.textContent).toBe('Focus');
    await user.keyboard('{ArrowLeft}');
    expect(screen.queryByText('Focus')).toBeNull();
    expect(document.activeElement?.textContent).toContain('Add to playlist');
    await user.keyboard('{ArrowUp}');
    expect(document.activeElement?.textContent).toBe('Add to queue');
    await user.keyboard('{Enter}');
    expect(chosen).toHaveBeenCalledWith('queue');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(screen.getByText('open menu'));
  });

  it('Escape in a submenu closes the submenu only; the next Escape closes the menu', async () => {
    const user = userEvent.setup({ delay: null });
    const items = buildMenu((m) => [m.menu('Add to playlist', [m.item('Road trip', () => {})]), m.item('Add to queue', () => {})]) as MenuEntry[];
    render(<MenuOpener items={items} />);
    await user.click(screen.getByText('open menu'));
    await user.keyboard('{ArrowDown}{ArrowRight}');
    expect(document.activeElement?.textContent).toBe('Road trip');
    await user.keyboard('{Escape}');
    expect(screen.queryByText('Road trip')).toBeNull();
    expect(screen.getByRole('menu')).toBeTruthy();
    expect(document.activeElement?.textContent).toContain('Add to playlist');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each([
    ['an administrator\'s form', (close: () => void) => <Dialog title="Fix Metadata" onClose={close} onSubmit={() => {}}>{field}<button type="submit">Save</button></Dialog>],
    ['the song editor', (close: () => void) => <EditSongDialog song={song} onClose={close} onSave={() => {}} />],
    ['a phone sheet', (close: () => void) => <BottomSheet label="Report an issue" header={null} onClose={close}>{field}</BottomSheet>],
  ])('%s takes the focus, keeps Tab inside, lets no key reach the page and gives the focus back', async (_name, dialog) => {
    const user = userEvent.setup({ delay: null });
    const pageKey = vi.fn();
    render(
      <div onKeyDown={(event) => pageKey(event.key)}>
        <button type="button">row beneath</button>
        <Opener dialog={dialog} />
      </div>,
    );
    await user.click(screen.getByText('opener'));
    const box = screen.getByRole('dialog');
    expect(box.contains(document.activeElement)).toBe(true);
    for (let i = 0; i < 12; i += 1) {
      await user.tab();
      expect(box.contains(document.activeElement)).toBe(true);
    }
    await user.tab({ shift: true });
    expect(box.contains(document.activeElement)).toBe(true);
    // A focus put beneath by a script goes back in, and a key sent there does nothing.
    screen.getByText('row beneath').focus();
    expect(box.contains(document.activeElement)).toBe(true);
    pageKey.mockClear();
    screen.getByText('row beneath').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(pageKey).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByText('opener'));
  });
});
