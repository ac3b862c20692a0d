/** Placeholder until the screen is built; the router already points here. */
export function SettingsPage() {
  return <div data-testid="screen-placeholder" data-screen="settings" />;
}
