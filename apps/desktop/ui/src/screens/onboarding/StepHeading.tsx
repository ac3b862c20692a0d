import { useEffect, useRef } from "react";

/**
 * The title and explanation at the top of each onboarding step. A step that replaces the
 * one before takes the focus on its heading, so the keyboard and screen readers start
 * there instead of at the page body.
 */
export function StepHeading({ title, body, takeFocus = true }: { title: string; body: string; takeFocus?: boolean }) {
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (takeFocus) heading.current?.focus();
  }, [takeFocus]);
  return (
    <div className="flex flex-col gap-2">
      <h1 ref={heading} tabIndex={-1} className="text-2xl font-semibold focus:outline-none">
        {title}
      </h1>
      <p className="text-sm text-muted-foreground">{body}</p>
    </div>
  );
}
