import { useEffect, useState } from "react";
import { commandClient } from "../../api/commandClient";

/**
 * The ids of the projects that have at least one squad, from the squad list; null while
 * that list is not known (not answered yet, or refused). Asked once `wanted` holds.
 */
export function useProjectsWithSquads(wanted: boolean): ReadonlySet<string> | null {
  const [ids, setIds] = useState<ReadonlySet<string> | null>(null);
  useEffect(() => {
    if (!wanted) return;
    let active = true;
    commandClient.squadList().then(
      (squads) => {
        if (active) setIds(new Set((squads ?? []).map((s) => s.projectId)));
      },
      (error: unknown) => console.warn("ProjectListPage: squad_list failed", error),
    );
    return () => {
      active = false;
    };
  }, [wanted]);
  return ids;
}
