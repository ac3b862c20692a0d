import { useTranslation } from "react-i18next";
import { Button, Input } from "../../../components/ui";

interface Props {
  /** The provider's wire id, which names the field. */
  provider: string;
  /** A save of this key runs: OK waits for it. */
  saving: boolean;
  value: string;
  onChange: (value: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
}

/** The key field of the row being edited; the text itself lives in the tab. */
export function ProviderKeyEditor({ provider, saving, value, onChange, onSubmit, onCancel }: Props) {
  const { t } = useTranslation();
  return (
    <form
      className="flex items-center gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit();
      }}
    >
      <Input
        type="password"
        autoFocus
        autoComplete="off"
        spellCheck={false}
        // Far above any vendor's key; the native side refuses more than 1024 bytes anyway.
        maxLength={4096}
        className="h-8 w-64 font-mono"
        placeholder={t("apps.desktop.settings.byok_key_placeholder")}
        aria-label={t("apps.desktop.settings.byok_key_aria_label", { provider })}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        data-testid="provider-key-input"
      />
      <Button type="submit" size="sm" disabled={saving}>
        {t("apps.desktop.common.ok")}
      </Button>
      <Button variant="outline" size="sm" onClick={onCancel}>
        {t("apps.desktop.common.cancel")}
      </Button>
    </form>
  );
}
