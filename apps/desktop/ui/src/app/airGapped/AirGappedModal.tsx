import { useTranslation } from "react-i18next";
import {
  AIR_GAPPED_DISABLED_FEATURES,
  AIR_GAPPED_FLAG,
  ALLOWLIST_LABEL,
  CLOSE,
  MODAL_INTRO,
  MODAL_TITLE,
} from "./airGappedTexts";
import { Button } from "../../components/ui/Button";
import { Dialog } from "../../components/ui/Dialog";

function Intro({ text }: { text: string }) {
  const at = text.indexOf(AIR_GAPPED_FLAG);
  if (at < 0) return <p className="text-sm">{text}</p>;
  return (
    <p className="text-sm">
      {text.slice(0, at)}
      <code className="rounded bg-muted px-1 font-mono">{AIR_GAPPED_FLAG}</code>
      {text.slice(at + AIR_GAPPED_FLAG.length)}
    </p>
  );
}

/** What air-gapped mode switches off; it only informs. */
export function AirGappedModal({ allowedHosts, onClose }: { allowedHosts: string[]; onClose: () => void }) {
  const { t } = useTranslation();
  const text = (key: string) => t(key);
  return (
    <Dialog
      open
      onClose={onClose}
      title={text(MODAL_TITLE)}
      footer={
        <Button variant="outline" onClick={onClose} autoFocus>
          {text(CLOSE)}
        </Button>
      }
    >
      <div className="space-y-4" data-testid="air-gapped-modal">
        <Intro text={text(MODAL_INTRO)} />
        <ul className="list-disc space-y-1 pl-5 text-sm">
          {AIR_GAPPED_DISABLED_FEATURES.map((f) => (
            <li key={f}>{text(f)}</li>
          ))}
        </ul>
        {allowedHosts.length > 0 ? (
          <div className="text-sm" data-testid="air-gapped-hosts">
            <p className="font-medium">{text(ALLOWLIST_LABEL)}</p>
            <ul className="mt-1 list-disc pl-5 font-mono">
              {allowedHosts.map((host, i) => (
                <li key={`${i}:${host}`}>{host}</li>
              ))}
            </ul>
          </div>
        ) : null}
      </div>
    </Dialog>
  );
}
