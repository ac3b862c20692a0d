import { Switch } from "../../../components/ui";

interface Props {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  ariaLabel: string;
}

/** The shared switch; a click inside a form or label must not trigger anything else. */
export function ToggleSwitch({ checked, onCheckedChange, ariaLabel }: Props) {
  return (
    <Switch
      checked={checked}
      onCheckedChange={onCheckedChange}
      aria-label={ariaLabel}
      onClickCapture={(e) => e.preventDefault()}
      data-testid="quick-mode-default"
    />
  );
}
