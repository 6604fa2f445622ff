// The agent's hands in the browser. It works only in the tabs of its own tab group, so the
// person's other tabs are never read or touched; a tab opens in the background unless the
// person turned "follow" on.
const COR_TRABALHANDO = 'purple';
const COR_PRONTO = 'green';
const PRAZO_CARGA_MS = 30000;
const TEXTO_MAXIMO = 100000;

function titulo(chave, padrao) {
  return chrome.i18n.getMessage(chave) || padrao;
}

function erro(codigo) {
  return new Error(codigo);
}

function inteiro(valor) {
  return Number.isInteger(valor) ? valor : NaN;
}

// Runs in the page: text and the interactive elements, numbered so that the agent can name
// them back in "clicar" and "digitar".
function lerPagina(maximo) {
  const visivel = (el) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none';
  };
  const elementos = [];
  let n = 0;
  for (const el of document.querySelectorAll(
    'a[href], button, input, textarea, select, [role="button"], [role="link"], [contenteditable="true"]')) {
    if (!visivel(el)) continue;
    n += 1;
    el.setAttribute('data-tolvendo-n', String(n));
    const rotulo = (el.getAttribute('aria-label') || el.innerText || el.value || el.placeholder ||
      el.getAttribute('title') || el.getAttribute('name') || '').trim().replace(/\s+/g, ' ').slice(0, 120);
    const item = { n, tipo: el.tagName.toLowerCase(), texto: rotulo };
    if (el.type) item.campo = el.type;
    if (el.href) item.href = el.href;
    elementos.push(item);
    if (elementos.length >= 500) break;
  }
  const texto = (document.body?.innerText ?? '').slice(0, maximo);
  return { url: location.href, titulo: document.title, texto, elementos };
}

function clicarEm(n) {
  const el = document.querySelector(`[data-tolvendo-n="${n}"]`);
  if (!el) return false;
  el.scrollIntoView({ block: 'center' });
  el.click();
  return true;
}

function digitarEm(n, texto, enviar) {
  const el = document.querySelector(`[data-tolvendo-n="${n}"]`);
  if (!el) return false;
  el.focus();
  if (el.isContentEditable) {
    el.textContent = texto;
  } else {
    // Frameworks watch the native setter, not the property.
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    const setter = Object.getOwnPropertyDescriptor(proto, 'value')?.set;
    if (setter) setter.call(el, texto); else el.value = texto;
  }
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
  if (enviar) {
    if (el.form) el.form.requestSubmit();
    else el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true }));
  }
  return true;
}

export class Motor {
  constructor(aoSeguir) {
    this.aoSeguir = aoSeguir;
  }

  async grupo() {
    const { grupo } = await chrome.storage.session.get({ grupo: -1 });
    if (grupo < 0) return null;
    try {
      return await chrome.tabGroups.get(grupo);
    } catch {
      return null;
    }
  }

  async abas() {
    const g = await this.grupo();
    if (!g) return [];
    return chrome.tabs.query({ groupId: g.id });
  }

  async aba(id) {
    const numero = inteiro(id);
    const abas = await this.abas();
    const aba = abas.find((a) => a.id === numero);
    if (!aba) throw erro('aba_fora_do_grupo');
    return aba;
  }

  async trabalhando(g) {
    await chrome.tabGroups.update(g.id, { title: titulo('grupo_trabalhando', 'Tolvendo'), color: COR_TRABALHANDO });
  }

  async agrupar(aba) {
    let g = await this.grupo();
    if (g && g.windowId === aba.windowId) {
      await chrome.tabs.group({ groupId: g.id, tabIds: [aba.id] });
    } else {
      const id = await chrome.tabs.group({ tabIds: [aba.id], createProperties: { windowId: aba.windowId } });
      await chrome.storage.session.set({ grupo: id });
      g = await chrome.tabGroups.get(id);
    }
    await this.trabalhando(g);
  }

  async esperarCarga(id) {
    const inicio = Date.now();
    while (Date.now() - inicio < PRAZO_CARGA_MS) {
      const aba = await chrome.tabs.get(id);
      if (aba.status === 'complete') return aba;
      await new Promise((r) => setTimeout(r, 200));
    }
    return chrome.tabs.get(id);
  }

  async trazerParaFrente(aba) {
    await chrome.windows.update(aba.windowId, { focused: true });
    await chrome.tabs.update(aba.id, { active: true });
    await this.aoSeguir();
  }

  async executar(cmd, args, seguir) {
    const g = await this.grupo();
    if (g) await this.trabalhando(g);
    switch (cmd) {
      case 'abas':
        return {
          abas: (await this.abas()).map((a) => ({ aba: a.id, url: a.url ?? '', titulo: a.title ?? '', ativa: a.active })),
        };
      case 'abrir': {
        let url;
        try {
          url = new URL(String(args.url ?? ''));
        } catch {
          throw erro('url_invalida');
        }
        if (url.protocol !== 'http:' && url.protocol !== 'https:') throw erro('url_invalida');
        let aba;
        if (args.aba !== undefined) {
          aba = await this.aba(args.aba);
          await chrome.tabs.update(aba.id, { url: url.href });
        } else {
          aba = await chrome.tabs.create({ url: url.href, active: seguir });
          await this.agrupar(aba);
        }
        if (seguir) await this.trazerParaFrente(aba);
        aba = await this.esperarCarga(aba.id);
        return { aba: aba.id, url: aba.url ?? '', titulo: aba.title ?? '' };
      }
      case 'ler': {
        const aba = await this.aba(args.aba);
        const maximo = Math.min(Math.max(inteiro(args.maximo) || TEXTO_MAXIMO, 1000), TEXTO_MAXIMO);
        const [r] = await chrome.scripting.executeScript({ target: { tabId: aba.id }, func: lerPagina, args: [maximo] });
        return { aba: aba.id, ...r.result };
      }
      case 'clicar': {
        const aba = await this.aba(args.aba);
        if (seguir) await this.trazerParaFrente(aba);
        const [r] = await chrome.scripting.executeScript({ target: { tabId: aba.id }, func: clicarEm, args: [inteiro(args.n)] });
        if (!r.result) throw erro('elemento_nao_encontrado');
        const depois = await this.esperarCarga(aba.id);
        return { aba: aba.id, url: depois.url ?? '' };
      }
      case 'digitar': {
        const aba = await this.aba(args.aba);
        if (seguir) await this.trazerParaFrente(aba);
        const [r] = await chrome.scripting.executeScript({
          target: { tabId: aba.id },
          func: digitarEm,
          args: [inteiro(args.n), String(args.texto ?? ''), args.enviar === true],
        });
        if (!r.result) throw erro('elemento_nao_encontrado');
        return { aba: aba.id };
      }
      case 'fechar': {
        const aba = await this.aba(args.aba);
        await chrome.tabs.remove(aba.id);
        return { aba: aba.id };
      }
      default:
        throw erro('comando_desconhecido');
    }
  }

  // End of a turn: the group shows that the work is done. Its id, or null without a group.
  async marcarPronto() {
    const g = await this.grupo();
    if (!g) return null;
    await chrome.tabGroups.update(g.id, { title: titulo('grupo_pronto', 'Tolvendo ✓'), color: COR_PRONTO });
    return g.id;
  }
}
