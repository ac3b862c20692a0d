import { Navigate, type RouteObject } from "react-router";
import { OnboardingPage } from "../screens/onboarding/OnboardingPage";
import { ProjectListPage } from "../screens/projects/ProjectListPage";
import { ProjectOverviewPage } from "../screens/projects/ProjectOverviewPage";
import { SquadBoardPage } from "../screens/board/SquadBoardPage";
import { CostAnalyticsPage } from "../screens/cost/CostAnalyticsPage";
import { SettingsPage } from "../screens/settings/SettingsPage";
import { AppLayout } from "./layout/AppLayout";
import { RouteErrorScreen } from "./errors/RouteErrorScreen";
import { NotFoundScreen } from "./errors/NotFoundScreen";

/**
 * The route table. Framed screens sit under one path-less layout route; their errors and
 * unknown paths are caught by a path-less child, so they show inside the frame and the
 * sidebar stays usable.
 */
export const routes: RouteObject[] = [
  { path: "/", element: <Navigate to="/projects" replace /> },
  { path: "/onboarding", element: <OnboardingPage />, errorElement: <RouteErrorScreen /> },
  {
    element: <AppLayout />,
    // Only a fault of the frame itself lands here.
    errorElement: <RouteErrorScreen />,
    children: [
      {
        errorElement: <RouteErrorScreen />,
        children: [
          { path: "/projects", element: <ProjectListPage /> },
          { path: "/projects/:projectId", element: <ProjectOverviewPage /> },
          { path: "/projects/:projectId/squads/:squadId", element: <SquadBoardPage /> },
          { path: "/projects/:projectId/cost", element: <CostAnalyticsPage /> },
          { path: "/settings", element: <SettingsPage /> },
          { path: "*", element: <NotFoundScreen /> },
        ],
      },
    ],
  },
];
