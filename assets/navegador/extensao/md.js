// A small Markdown reader for the assistant's replies. It builds DOM nodes and sets only
// text, never HTML, so nothing in a reply can run or restyle the panel. Links open only
// for http and https addresses.

const INLINE = /(`[^`\n]+`)|(\*\*[^*\n]+\*\*)|(\*[^*\n]+\*|_[^_\n]+_)|(\[[^\]\n]+\]\([^)\s]+\))/;

function inline(texto, pai) {
  let resto = texto;
  while (resto) {
    const m = INLINE.exec(resto);
    if (!m) {
      pai.append(resto);
      return;
    }
    if (m.index > 0) pai.append(resto.slice(0, m.index));
    const trecho = m[0];
    if (m[1]) {
      const code = document.createElement('code');
      code.textContent = trecho.slice(1, -1);
      pai.append(code);
    } else if (m[2]) {
      const b = document.createElement('strong');
      inline(trecho.slice(2, -2), b);
      pai.append(b);
    } else if (m[3]) {
      const i = document.createElement('em');
      inline(trecho.slice(1, -1), i);
      pai.append(i);
    } else {
      const fim = trecho.indexOf('](');
      const rotulo = trecho.slice(1, fim);
      const alvo = trecho.slice(fim + 2, -1);
      let url = null;
      try {
        url = new URL(alvo);
      } catch {
        url = null;
      }
      if (url && (url.protocol === 'http:' || url.protocol === 'https:')) {
        const a = document.createElement('a');
        a.href = url.href;
        a.target = '_blank';
        a.rel = 'noopener noreferrer';
        a.textContent = rotulo;
        pai.append(a);
      } else {
        pai.append(rotulo);
      }
    }
    resto = resto.slice(m.index + trecho.length);
  }
}

export function renderizar(texto) {
  const raiz = document.createDocumentFragment();
  const linhas = String(texto ?? '').replace(/\r\n?/g, '\n').split('\n');
  let paragrafo = [];
  let lista = null;

  const fecharParagrafo = () => {
    if (paragrafo.length) {
      const p = document.createElement('p');
      paragrafo.forEach((l, i) => {
        if (i) p.append(document.createElement('br'));
        inline(l, p);
      });
      raiz.append(p);
      paragrafo = [];
    }
  };
  const fecharLista = () => {
    lista = null;
  };

  for (let i = 0; i < linhas.length; i++) {
    const linha = linhas[i];
    if (/^```/.test(linha)) {
      fecharParagrafo();
      fecharLista();
      const corpo = [];
      i++;
      while (i < linhas.length && !/^```/.test(linhas[i])) corpo.push(linhas[i++]);
      const pre = document.createElement('pre');
      const code = document.createElement('code');
      code.textContent = corpo.join('\n');
      pre.append(code);
      raiz.append(pre);
      continue;
    }
    const titulo = /^(#{1,3})\s+(.*)$/.exec(linha);
    if (titulo) {
      fecharParagrafo();
      fecharLista();
      const h = document.createElement(`h${titulo[1].length + 2}`);
      inline(titulo[2], h);
      raiz.append(h);
      continue;
    }
    const item = /^\s*(?:([-*])|(\d+)[.)])\s+(.*)$/.exec(linha);
    if (item) {
      fecharParagrafo();
      const tipo = item[1] ? 'ul' : 'ol';
      if (!lista || lista.tagName.toLowerCase() !== tipo) {
        lista = document.createElement(tipo);
        raiz.append(lista);
      }
      const li = document.createElement('li');
      inline(item[3], li);
      lista.append(li);
      continue;
    }
    if (linha.trim() === '') {
      fecharParagrafo();
      fecharLista();
      continue;
    }
    fecharLista();
    paragrafo.push(linha);
  }
  fecharParagrafo();
  return raiz;
}
