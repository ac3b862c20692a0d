import { CircleQuestionMark, FolderGit2, PanelLeft, Plus, Receipt, Settings } from "lucide-react";
import type { ComponentType, ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Link, useLocation, useNavigate } from "react-router";
import { openExternal } from "../../api/pluginCalls";
import { Badge } from "../../components/ui/Badge";
import { cn } from "../../components/ui/cn";
import { useProjectsStore } from "../../stores/projectsStore";
import { useUiStore } from "../../stores/uiStore";
import { HELP_URL } from "./links";

type Icon = ComponentType<{ className?: string; "aria-hidden"?: boolean }>;

const ROW = "flex items-center gap-2 rounded-md px-2 py-1.5 text-sm hover:bg-muted";

/** An icon, and its label while the sidebar is expanded. */
function NavRow({ icon: Icon, label, collapsed }: { icon: Icon; label: ReactNode; collapsed: boolean }) {
  return (
    <>
      <Icon className="h-4 w-4 shrink-0" aria-hidden />
      {collapsed ? null : <span className="truncate">{label}</span>}
    </>
  );
}

/** A row of the bottom list that opens a page; named by its label alone while collapsed. */
function PageLink({ to, icon, label, active, collapsed, testId, onClick }: {
  to: string;
  icon: Icon;
  label: string;
  active: boolean;
  collapsed: boolean;
  testId: string;
  onClick?: () => void;
}) {
  return (
    <li>
      <Link
        to={to}
        onClick={onClick}
        aria-label={collapsed ? label : undefined}
        aria-current={active ? "page" : undefined}
        data-testid={testId}
        className={cn(ROW, collapsed && "justify-center", active && "bg-muted")}
      >
        <NavRow icon={icon} label={label} collapsed={collapsed} />
      </Link>
    </li>
  );
}

export function Sidebar() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const toggleSidebar = useUiStore((s) => s.toggleSidebar);
  const projects = useProjectsStore((s) => s.projects);
  const selectedProjectId = useProjectsStore((s) => s.selectedProjectId);
  const select = useProjectsStore((s) => s.select);
  const setRegisterModalOpen = useProjectsStore((s) => s.setRegisterModalOpen);

  const brand = t("apps.desktop.nav.brand_aria");
  // With no project selected, the cost page of the most recently used one (the list's
  // first); with none registered, the projects page, whose empty state says to register one.
  const selectedListed = projects.some((p) => p.id === selectedProjectId);
  const costProjectId = selectedListed ? selectedProjectId : (projects[0]?.id ?? null);
  const costPath = costProjectId ? `/projects/${costProjectId}/cost` : "/projects";
  const costActive = pathname.endsWith("/cost");
  const settingsActive = pathname === "/settings";

  const newProject = () => {
    if (pathname !== "/projects") void navigate("/projects");
    setRegisterModalOpen(true);
  };

  return (
    <aside
      aria-label={brand}
      data-testid="sidebar"
      data-collapsed={collapsed}
      className={cn(
        "flex shrink-0 flex-col border-r bg-card transition-[width] duration-200 ease-out",
        collapsed ? "w-16" : "w-60",
      )}
    >
      <div className={cn("flex h-12 items-center gap-1 px-3", collapsed && "justify-center px-0")}>
        <Link to="/projects" aria-label={brand} className="min-w-0 flex-1 truncate text-base font-semibold">
          {collapsed ? null : t("apps.desktop.app.title")}
        </Link>
        {collapsed ? null : (
          <button
            type="button"
            onClick={newProject}
            aria-label={t("apps.desktop.nav.new_project_aria")}
            data-testid="sidebar-new-project"
            className="rounded-md p-1.5 hover:bg-muted"
          >
            <Plus className="h-4 w-4" aria-hidden />
          </button>
        )}
        <button
          type="button"
          onClick={toggleSidebar}
          aria-label={t(collapsed ? "apps.desktop.nav.expand_sidebar_aria" : "apps.desktop.nav.collapse_sidebar_aria")}
          aria-expanded={!collapsed}
          data-testid="sidebar-toggle"
          className="rounded-md p-1.5 hover:bg-muted"
        >
          <PanelLeft className="h-4 w-4" aria-hidden />
        </button>
      </div>

      <nav aria-label={t("apps.desktop.nav.projects")} className="min-h-0 flex-1 overflow-y-auto px-2 py-2">
        {projects.length === 0 ? (
          collapsed ? null : (
            <p className="px-2 py-1.5 text-sm text-muted-foreground">{t("apps.desktop.project_list.empty_heading")}</p>
          )
        ) : (
          <ul className="space-y-0.5" data-testid="sidebar-projects">
            {projects.map((p) => (
              <li key={p.id}>
                <Link
                  to={`/projects/${p.id}`}
                  onClick={() => select(p.id)}
                  aria-label={collapsed ? p.name : undefined}
                  aria-current={p.id === selectedProjectId ? "true" : undefined}
                  className={cn(ROW, collapsed && "justify-center", p.id === selectedProjectId && "bg-muted")}
                >
                  <FolderGit2 className="h-4 w-4 shrink-0" aria-hidden />
                  {collapsed ? null : <span className="min-w-0 flex-1 truncate">{p.name}</span>}
                  {!collapsed && p.quickModeEnabled ? (
                    <Badge variant="secondary" className="px-1.5 text-[10px]">
                      {t("apps.desktop.project_list.card_quick_mode_badge")}
                    </Badge>
                  ) : null}
                </Link>
              </li>
            ))}
          </ul>
        )}
      </nav>

      <ul className="space-y-0.5 border-t px-2 py-2">
        <PageLink
          to={costPath}
          icon={Receipt}
          label={t("apps.desktop.nav.cost_analytics")}
          active={costActive}
          collapsed={collapsed}
          testId="nav-cost"
          onClick={costProjectId ? () => select(costProjectId) : undefined}
        />
        <PageLink
          to="/settings"
          icon={Settings}
          label={t("apps.desktop.nav.settings")}
          active={settingsActive}
          collapsed={collapsed}
          testId="nav-settings"
        />
        <li>
          <a
            href={HELP_URL}
            target="_blank"
            rel="noreferrer"
            aria-label={collapsed ? t("apps.desktop.nav.help") : undefined}
            data-testid="nav-help"
            onClick={(e) => {
              e.preventDefault();
              void openExternal(HELP_URL);
            }}
            className={cn(ROW, collapsed && "justify-center")}
          >
            <NavRow icon={CircleQuestionMark} label={t("apps.desktop.nav.help")} collapsed={collapsed} />
          </a>
        </li>
      </ul>
    </aside>
  );
}
