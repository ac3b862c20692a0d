import { useId } from "react";
import { Label, Select } from "../../../components/ui";
import { useProjectsStore } from "../../../stores/projectsStore";

interface Props {
  label: string;
  placeholder: string;
  value: string | null;
  onChange: (projectId: string | null) => void;
}

export function ProjectPicker({ label, placeholder, value, onChange }: Props) {
  const projects = useProjectsStore((s) => s.projects);
  const id = useId();
  return (
    <div className="flex flex-col gap-1">
      <Label htmlFor={id}>{label}</Label>
      <Select
        id={id}
        value={value ?? ""}
        onChange={(e) => onChange(e.target.value === "" ? null : e.target.value)}
        data-testid="project-picker"
      >
        <option value="">{placeholder}</option>
        {projects.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </Select>
    </div>
  );
}
