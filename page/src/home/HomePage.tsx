import { MODULE_CARDS } from "./module-cards";

export function HomePage() {
  return (
    <div className="flex flex-col gap-6 p-8">
      <div className="flex flex-col gap-1">
        <h1 className="font-heading text-3xl font-semibold">Bonjour 👋</h1>
        <p className="text-muted-foreground">Bienvenue dans l'ERP Varnholt.</p>
      </div>
      <div className="grid grid-cols-3 gap-4">
        {MODULE_CARDS.map((card) => (
          <div key={card.title} className="rounded-xl border bg-card p-5">
            <h2 className="font-heading font-semibold">{card.title}</h2>
            <p className="text-sm text-muted-foreground">{card.description}</p>
          </div>
        ))}
      </div>
    </div>
  );
}
