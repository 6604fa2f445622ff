// Colours of the app in one place, so a new look changes only this file.
export const tema = {
  fundo: '#0f172a',
  texto: '#f8fafc',
  destaque: '#6366f1',
  sobreDestaque: '#ffffff',
} as const

export type Tema = typeof tema
