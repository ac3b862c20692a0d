import { useEffect, useState } from "react";
import { useProjectsStore } from "../../../stores/projectsStore";

/**
 * A tab's own project choice. It starts from the project selected elsewhere and follows
 * that selection while nothing is chosen, until the user picks in the tab.
 */
export function useChosenProject(): [string | null, (id: string | null) => void] {
  const selected = useProjectsStore((s) => s.selectedProjectId);
  const [chosen, setChosen] = useState<string | null>(selected);
  const [userChose, setUserChose] = useState(false);

  useEffect(() => {
    void useProjectsStore.getState().load();
  }, []);

  useEffect(() => {
    if (!userChose && chosen === null && selected) setChosen(selected);
  }, [selected, userChose, chosen]);

  const choose = (id: string | null) => {
    setUserChose(true);
    setChosen(id);
  };
  return [chosen, choose];
}
