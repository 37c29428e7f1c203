/** A view that is not filled in yet: only its title. */
export function EmptyView({ title }: { title: string }) {
  return (
    <div className="p-8" data-testid="view">
      <h1 className="text-title font-semibold">{title}</h1>
    </div>
  );
}
