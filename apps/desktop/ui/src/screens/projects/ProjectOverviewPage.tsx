/** Placeholder until the screen is built; the router already points here. */
export function ProjectOverviewPage() {
  return <div data-testid="screen-placeholder" data-screen="project-overview" />;
}
