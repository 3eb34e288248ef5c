import { QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it, vi } from 'vitest';
import { changedFields, readInteger, readReal, saveBody, startingFields } from '../../src/features/onboarding/setupRules';
import OnboardingPage from '../../src/features/pages/OnboardingPage';
import { testQueryClient } from './helpers';
import { server } from './server';

describe('setup entries', () => {
  it.each([
    ['abc', 128, 128],
    ['', 4, 4],
    ['0', -14, -14],
    ['96', 128, 96],
    ['-20', -14, -20],
  ])('integer entry %j with fallback %d reads %d', (entry, fallback, value) => {
    expect(readInteger(entry, fallback)).toBe(value);
  });

  it.each([
    ['-0.5', -0.5],
    ['', -1],
    ['0', -1],
    ['x', -1],
  ])('true peak entry %j reads %d', (entry, value) => {
    expect(readReal(entry, -1)).toBe(value);
  });

  it('sends the loaded reply back with the fields, the secret placeholder unchanged', () => {
    const loaded = { musicbrainzEnabled: true, spotifyClientSecret: '********', opusKbps: 160 };
    const body = saveBody(loaded, { ...startingFields, spotifyClientSecret: '********', opusKbps: 96 });
    expect(body).toMatchObject({ musicbrainzEnabled: true, spotifyClientSecret: '********', opusKbps: 96, onboardingCompleted: true });
    expect(changedFields({ truePeakLimit: -1, spotifyClientSecret: '' }, { ...startingFields, truePeakLimit: -2 })).toEqual([
      { key: 'truePeakLimit', stored: -1 },
    ]);
  });
});

const settings = {
  unprocessedDir: '/in',
  processedDir: '/out',
  unprocessableDir: '/bad',
  opusKbps: 96,
  parallel: 2,
  reconvertOpus: false,
  deleteAfterImport: false,
  spotifyEnabled: true,
  spotifyClientId: 'client',
  spotifyClientSecret: '********',
  normalizationEnabled: false,
  targetLufs: -14,
  truePeakLimit: -1,
  ffmpegAvailable: false,
  onboardingCompleted: false,
  musicbrainzEnabled: true,
};

function renderWizard() {
  return render(
    <QueryClientProvider client={testQueryClient()}>
      <MemoryRouter>
        <OnboardingPage />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

async function clickThrough() {
  const user = userEvent.setup();
  await screen.findByText('Welcome to AuralCrate');
  for (let i = 0; i < 4; i++) await user.click(screen.getByRole('button', { name: 'Continue' }));
}

describe('OnboardingPage', () => {
  it('warns without ffmpeg, highlights the loaded profile and saves the whole reply', async () => {
    const puts: Record<string, unknown>[] = [];
    server.use(
      http.get('*/api/admin/settings', () => HttpResponse.json(settings)),
      http.put('*/api/admin/settings', async ({ request }) => {
        const body = (await request.json()) as Record<string, unknown>;
        puts.push(body);
        return HttpResponse.json({ ...body, spotifyClientSecret: '********' });
      }),
    );
    renderWizard();
    await screen.findByText('FFmpeg Not Detected');
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    expect(screen.getByRole('button', { name: /Mobile/ }).getAttribute('aria-pressed')).toBe('true');
    for (let i = 0; i < 3; i++) await user.click(screen.getByRole('button', { name: 'Continue' }));
    await screen.findByText("You're ready to party!");
    // One bar per step of "Step x of 5".
    expect(screen.getByText('Step 5 of 5')).toBeTruthy();
    expect(screen.getAllByTestId('progress-bar')).toHaveLength(5);
    expect(puts).toEqual([{ ...settings, onboardingCompleted: true }]);
    expect(screen.getByText('Add files to /in')).toBeTruthy();
  });

  it('after a failed save says so and goes back to step 4', async () => {
    vi.spyOn(window, 'alert').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    server.use(
      http.get('*/api/admin/settings', () => HttpResponse.json(settings)),
      http.put('*/api/admin/settings', () => HttpResponse.json({ error: 'disk full' }, { status: 500 })),
    );
    renderWizard();
    await clickThrough();
    await screen.findByText('Your settings were not saved.');
    expect(window.alert).toHaveBeenCalledWith('Failed to save settings. Please try again.');
    await userEvent.click(screen.getByRole('button', { name: 'Back' }));
    await screen.findByText('Volume Normalization');
  });

  it('counts down when the setup is already complete', async () => {
    server.use(http.get('*/api/admin/settings', () => HttpResponse.json({ ...settings, onboardingCompleted: true })));
    renderWizard();
    await screen.findByText('Redirecting to home page in 3 seconds...');
    await waitFor(() => expect(screen.getByText('Redirecting to home page in 2 seconds...')).toBeTruthy(), { timeout: 2000 });
  });
});
