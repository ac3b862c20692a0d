import { useId, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { commandErrorText } from "../../api/commandErrorText";
import { toast } from "../../app/toast";
import { Button, type ButtonVariant, Dialog, Input, Label } from "../../components/ui";
import { useSingleFlight } from "../../lib/useSingleFlight";

interface Props {
  title: ReactNode;
  description: ReactNode;
  /** The exact text that unlocks the confirm button. */
  expected: string;
  /** A visible label for the input; without it, `inputAria` names the input. */
  label?: ReactNode;
  inputAria?: string;
  placeholder: string;
  /** The line under the input while the text differs, and once it matches. */
  hint?: { idle: string; match: string };
  inputClassName?: string;
  confirmText: string;
  busyText: string;
  confirmVariant?: ButtonVariant;
  confirmClassName?: string;
  /** Prefix of the input's and the confirm button's test ids. */
  testId: string;
  /** The destructive call; a rejection is shown as `failureText` and the dialog stays. */
  run: () => Promise<unknown>;
  successText: string;
  /** The toast of a rejection, from its display text and the rejection itself. */
  failureText: (reason: string, error: unknown) => string;
  onClose: () => void;
  onDone: () => void;
}

/**
 * Confirms a destructive action once a given text has been typed exactly. While the call runs
 * the dialog cannot be closed, so its outcome always reaches the caller.
 */
export function TypedConfirmDialog({
  title,
  description,
  expected,
  label,
  inputAria,
  placeholder,
  hint,
  inputClassName,
  confirmText,
  busyText,
  confirmVariant = "destructive",
  confirmClassName,
  testId,
  run,
  successText,
  failureText,
  onClose,
  onDone,
}: Props) {
  const { t } = useTranslation();
  const inputId = useId();
  const [typed, setTyped] = useState("");
  const [busy, runOnce] = useSingleFlight();
  const matches = typed === expected;

  const close = () => {
    if (!busy) onClose();
  };

  // However fast the button is pressed, the destructive call goes out once.
  const confirm = () =>
    runOnce(async () => {
      try {
        await run();
      } catch (error) {
        toast.error(failureText(commandErrorText(error), error));
        return;
      }
      toast.success(successText);
      onDone();
    });

  return (
    <Dialog
      open
      onClose={close}
      dismissible={!busy}
      title={title}
      description={description}
      footer={
        <>
          <Button variant="outline" disabled={busy} onClick={close}>
            {t("apps.desktop.common.cancel")}
          </Button>
          <Button
            variant={confirmVariant}
            className={confirmClassName}
            disabled={!matches || busy}
            onClick={() => void confirm()}
            data-testid={`${testId}-confirm`}
          >
            {busy ? busyText : confirmText}
          </Button>
        </>
      }
    >
      <div className="space-y-2">
        {label ? <Label htmlFor={inputId}>{label}</Label> : null}
        <Input
          id={inputId}
          autoFocus
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
          maxLength={1024}
          disabled={busy}
          className={inputClassName}
          placeholder={placeholder}
          aria-label={label ? undefined : inputAria}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          data-testid={`${testId}-input`}
        />
        {hint ? (
          <p
            aria-live="polite"
            className={matches ? "text-xs text-success" : "text-xs text-muted-foreground"}
          >
            {matches ? hint.match : hint.idle}
          </p>
        ) : null}
      </div>
    </Dialog>
  );
}
