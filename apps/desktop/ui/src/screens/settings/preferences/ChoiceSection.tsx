import { useTranslation } from "react-i18next";
import { ChoiceGroup } from "./ChoiceGroup";
import { TabHeading } from "../TabHeading";

interface Props<V extends string> {
  name: string;
  /** Dictionary keys of the heading (also the group's name) and the line under it. */
  labelKey: string;
  descriptionKey: string;
  choices: ReadonlyArray<{ value: V; labelKey: string }>;
  value: V;
  onChange: (value: V) => void;
}

/** A preference tab's one question: heading, explanation and the radio rows of its answers. */
export function ChoiceSection<V extends string>({ name, labelKey, descriptionKey, choices, value, onChange }: Props<V>) {
  const { t } = useTranslation();
  const label = t(labelKey);
  return (
    <section className="space-y-4">
      <TabHeading title={label} description={t(descriptionKey)} />
      <ChoiceGroup
        name={name}
        label={label}
        choices={choices.map((c) => ({ value: c.value, label: t(c.labelKey) }))}
        value={value}
        onChange={onChange}
      />
    </section>
  );
}
