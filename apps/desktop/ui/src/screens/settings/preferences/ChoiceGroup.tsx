interface Choice<V extends string> {
  value: V;
  label: string;
}

interface Props<V extends string> {
  name: string;
  label: string;
  choices: ReadonlyArray<Choice<V>>;
  value: V;
  onChange: (value: V) => void;
}

/** A radio group of bordered rows; the checked row carries the primary border. */
export function ChoiceGroup<V extends string>({ name, label, choices, value, onChange }: Props<V>) {
  return (
    <div role="radiogroup" aria-label={label} className="space-y-2">
      {choices.map((choice) => {
        const checked = choice.value === value;
        return (
          <label
            key={choice.value}
            className={`flex cursor-pointer items-center gap-3 rounded-lg border p-3 text-sm ${
              checked ? "border-primary bg-primary/5" : "hover:bg-muted"
            }`}
          >
            <input
              type="radio"
              name={name}
              value={choice.value}
              checked={checked}
              onChange={() => onChange(choice.value)}
              className="accent-primary"
            />
            {choice.label}
          </label>
        );
      })}
    </div>
  );
}
