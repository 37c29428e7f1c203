export type Choice<T extends string> = readonly (readonly [T, string])[];

/** A row of choices; the current one sits on the surface colour in the accent colour. */
export function Segmented<T extends string>({ choices, value, onChange, label }: {
  choices: Choice<T>;
  value: T;
  onChange: (v: T) => void;
  label: string;
}) {
  return (
    <div className="flex rounded-[9px] bg-chip p-0.5" role="radiogroup" aria-label={label}>
      {choices.map(([v, text]) => (
        <button
          key={v}
          type="button"
          role="radio"
          aria-checked={v === value}
          onClick={() => onChange(v)}
          className={
            "flex-1 rounded-[7px] px-2 py-1 text-small font-medium " +
            (v === value ? "bg-surface text-accent shadow-sm" : "text-muted")
          }
        >
          {text}
        </button>
      ))}
    </div>
  );
}
