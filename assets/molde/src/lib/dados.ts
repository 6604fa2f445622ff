import bruto from '../../dados.json'

// The app's editable content lives in dados.json; this gives it a type.
export interface Dados {
  titulo: string
  descricao: string
  botao: string
}

export const dados: Dados = bruto
