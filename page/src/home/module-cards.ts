export interface ModuleCard {
  title: string;
  description: string;
}

export const MODULE_CARDS: readonly ModuleCard[] = [
  { title: "Employés", description: "Fiches, documents et accès." },
  { title: "Commandes", description: "Bientôt disponible." },
  { title: "Stock", description: "Bientôt disponible." },
];
