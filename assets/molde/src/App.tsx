import { useState } from 'react'
import { dados } from './lib/dados'
import { tema } from './lib/theme'

export default function App() {
  const [contagem, setContagem] = useState(0)

  return (
    <main className="pagina" style={{ background: tema.fundo, color: tema.texto }}>
      <img className="logo" src="./favicon.png" alt="" width={72} height={72} />
      <h1>{dados.titulo}</h1>
      <p className="descricao">{dados.descricao}</p>
      <button
        type="button"
        className="botao"
        style={{ background: tema.destaque, color: tema.sobreDestaque }}
        onClick={() => setContagem((c) => c + 1)}
      >
        {dados.botao}: {contagem}
      </button>
    </main>
  )
}
