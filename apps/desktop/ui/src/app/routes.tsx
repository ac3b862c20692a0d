import { Navigate, type RouteObject } from "react-router";
import { RouteErrorScreen } from "./errors/RouteErrorScreen";
import { NotFoundScreen } from "./errors/NotFoundScreen";

// Each screen is its own chunk, loaded when its route is first matched, and so is the frame
// (with its command palette): the start page parses only what boot needs, and the frame and
// the first screen load side by side once boot has chosen the route.
const screen =
  <M,>(load: () => Promise<M>, pick: (m: M) => React.ComponentType) =>
  async () => ({ Component: pick(await load()) });

/**
 * The route table. Framed screens sit under one path-less layout route; their errors and
 * unknown paths are caught by a path-less child, so they show inside the frame and the
 * sidebar stays usable.
 */
export const routes: RouteObject[] = [
  { path: "/", element: <Navigate to="/projects" replace /> },
  {
    path: "/onboarding",
    lazy: screen(() => import("../screens/onboarding/OnboardingPage"), (m) => m.OnboardingPage),
    errorElement: <RouteErrorScreen />,
  },
  {
    lazy: screen(() => import("./layout/AppLayout"), (m) => m.AppLayout),
    // Only a fault of the frame itself lands here.
    errorElement: <RouteErrorScreen />,
    children: [
      {
        errorElement: <RouteErrorScreen />,
        children: [
          {
            path: "/projects",
            lazy: screen(() => import("../screens/projects/ProjectListPage"), (m) => m.ProjectListPage),
          },
          {
            path: "/projects/:projectId",
            lazy: screen(() => import("../screens/projects/ProjectOverviewPage"), (m) => m.ProjectOverviewPage),
          },
          {
            path: "/projects/:projectId/squads/:squadId",
            lazy: screen(() => import("../screens/board/SquadBoardPage"), (m) => m.SquadBoardPage),
          },
          {
            path: "/projects/:projectId/cost",
            lazy: screen(() => import("../screens/cost/CostAnalyticsPage"), (m) => m.CostAnalyticsPage),
          },
          {
            path: "/settings",
            lazy: screen(() => import("../screens/settings/SettingsPage"), (m) => m.SettingsPage),
          },
          { path: "*", element: <NotFoundScreen /> },
        ],
      },
    ],
  },
];
