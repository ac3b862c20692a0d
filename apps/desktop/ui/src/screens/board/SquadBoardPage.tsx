/** Placeholder until the screen is built; the router already points here. */
export function SquadBoardPage() {
  return <div data-testid="screen-placeholder" data-screen="squad-board" />;
}
