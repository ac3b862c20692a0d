/** Placeholder until the screen is built; the router already points here. */
export function CostAnalyticsPage() {
  return <div data-testid="screen-placeholder" data-screen="cost" />;
}
