import { askForToastArea, type ToastApi, type ToastMessage, type ToastOptions } from "./toastAreaState";

type Kind = keyof ToastApi;
type Show = (message: ToastMessage, options?: ToastOptions) => void;

// The toast library loads with the first toast. Every toast waits on the same promise, so the
// ones raised while it loads show in the order they were raised.
const show =
  (kind: Kind): Show =>
  (message, options) => {
    void askForToastArea().then((api) => {
      api[kind](message, options);
    });
  };

/** Screens raise toasts through this one import; the area itself is mounted once by the frame. */
export const toast: Record<Kind, Show> = {
  error: show("error"),
  success: show("success"),
  info: show("info"),
};
