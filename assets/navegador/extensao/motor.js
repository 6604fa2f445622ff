// The agent's hands in the browser. It works only in the tabs of its own tab group, so the
// person's other tabs are never read or touched; a tab opens in the background unless the
// person turned "follow" on. What runs inside a page is only the fixed functions below, in
// the extension's isolated world: text from a page or from the agent is passed to them as
// data and never run as script.
const COR_TRABALHANDO = 'purple';
const COR_PRONTO = 'green';
const PRAZO_CARGA_MS = 30000;
// A navigation that a click or a submit starts begins within this time, or it is not one.
const PRAZO_INICIO_NAVEGACAO_MS = 1500;
// The wait for a page to paint after its tab came to the front, before a screenshot.
const PRAZO_PINTURA_MS = 1000;
const TEXTO_PADRAO = 20000;
const TEXTO_MAXIMO = 100000;
const ELEMENTOS_MAXIMOS = 400;
const ESPERA_PADRAO_S = 20;
// Below the tool server's own limit for this command, which stays below the agent's.
const ESPERA_MAXIMA_S = 45;

function titulo(chave, padrao) {
  return chrome.i18n.getMessage(chave) || padrao;
}

function erro(codigo) {
  return new Error(codigo);
}

function dormir(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// ---- run inside the page (each function is serialised on its own: no outside names) ----

// Visible text and the elements a person can use, each numbered. The elements themselves
// are kept in the isolated world, where the page can neither see nor swap them, so a number
// always reaches the element that was read, or none.
function lerPagina(maximo, limite) {
  const limpo = (t, n = 120) => String(t ?? '').replace(/\s+/g, ' ').trim().slice(0, n);
  const visivel = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return false;
    const s = getComputedStyle(el);
    return s.visibility !== 'hidden' && s.display !== 'none';
  };
  const rotulo = (el) => {
    const aria = el.getAttribute('aria-label');
    if (aria && aria.trim()) return aria;
    const ids = el.getAttribute('aria-labelledby');
    if (ids) {
      const t = ids.split(/\s+/).map((id) => document.getElementById(id)?.innerText ?? '').join(' ');
      if (t.trim()) return t;
    }
    if (el.labels && el.labels.length) return Array.from(el.labels).map((l) => l.innerText).join(' ');
    return '';
  };
  const botoes = new Set(['submit', 'button', 'reset', 'image']);
  const refs = [];
  const elementos = [];
  let cortados = false;
  const seletor = 'a[href], button, input, textarea, select, [role="button"], [role="link"], ' +
    '[role="checkbox"], [role="tab"], [role="menuitem"], [contenteditable=""], [contenteditable="true"]';
  for (const el of document.querySelectorAll(seletor)) {
    if (!visivel(el)) continue;
    if (elementos.length >= limite) {
      cortados = true;
      break;
    }
    refs.push(el);
    const item = { ref: refs.length };
    const tag = el.tagName.toLowerCase();
    const papel = el.getAttribute('role');
    if (tag === 'a') {
      item.tipo = 'link';
      item.nome = limpo(rotulo(el) || el.innerText || el.title);
      item.href = limpo(el.href, 300);
    } else if (tag === 'select') {
      item.tipo = 'select';
      item.nome = limpo(rotulo(el) || el.name);
      item.valor = limpo(el.selectedOptions[0]?.text);
      item.opcoes = Array.from(el.options).slice(0, 20).map((o) => limpo(o.text, 60));
      if (el.options.length > 20) item.maisOpcoes = el.options.length - 20;
    } else if (tag === 'textarea') {
      item.tipo = 'campo';
      item.campo = 'textarea';
      item.nome = limpo(rotulo(el) || el.placeholder || el.name);
      item.valor = limpo(el.value, 200);
    } else if (tag === 'input') {
      const tipo = (el.type || 'text').toLowerCase();
      if (botoes.has(tipo)) {
        item.tipo = 'botao';
        item.nome = limpo(el.value || rotulo(el) || el.alt || el.title || tipo);
      } else if (tipo === 'checkbox' || tipo === 'radio') {
        item.tipo = tipo;
        item.nome = limpo(rotulo(el) || el.name || el.value);
        item.marcado = el.checked;
      } else {
        item.tipo = 'campo';
        item.campo = tipo;
        item.nome = limpo(rotulo(el) || el.placeholder || el.title);
        // A password is never read back, only whether it is filled.
        item.valor = tipo === 'password' ? (el.value ? '(preenchida)' : '') : limpo(el.value, 200);
      }
      if (el.name) item.name = limpo(el.name, 60);
    } else if (el.isContentEditable) {
      item.tipo = 'campo';
      item.campo = 'editavel';
      item.nome = limpo(rotulo(el));
      item.valor = limpo(el.innerText, 200);
    } else {
      item.tipo = tag === 'button' || papel === 'button' ? 'botao' : (papel || tag);
      item.nome = limpo(rotulo(el) || el.innerText || el.title);
    }
    if (el.disabled) item.inativo = true;
    elementos.push(item);
  }
  globalThis.tolvendoRefs = refs;
  const texto = document.body ? document.body.innerText : '';
  return {
    url: location.href,
    titulo: document.title,
    texto: texto.slice(0, maximo),
    textoTotal: texto.length,
    elementos,
    cortados,
  };
}

function clicarEm(ref) {
  const el = (globalThis.tolvendoRefs ?? [])[ref - 1];
  if (!el || !el.isConnected) return 'ref_vencida';
  el.scrollIntoView({ block: 'center', inline: 'center' });
  if (typeof el.focus === 'function') el.focus({ preventScroll: true });
  if (typeof el.click === 'function') el.click();
  else el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
  return 'ok';
}

function digitarEm(ref, texto, enviar) {
  const el = (globalThis.tolvendoRefs ?? [])[ref - 1];
  if (!el || !el.isConnected) return 'ref_vencida';
  const semTexto = new Set(['checkbox', 'radio', 'submit', 'button', 'reset', 'image', 'file', 'hidden']);
  el.scrollIntoView({ block: 'center' });
  if (el instanceof HTMLSelectElement) {
    const alvo = Array.from(el.options).find((o) => o.text.trim() === texto.trim() || o.value === texto);
    if (!alvo) return 'opcao_inexistente';
    el.focus();
    el.value = alvo.value;
  } else if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
    if (el.disabled || el.readOnly || (el instanceof HTMLInputElement && semTexto.has(el.type))) {
      return 'nao_editavel';
    }
    el.focus();
    // Frameworks watch the native setter, not the property.
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, texto);
  } else if (el.isContentEditable) {
    el.focus();
    el.textContent = texto;
  } else {
    return 'nao_editavel';
  }
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
  if (enviar) {
    const form = el.form ?? el.closest('form');
    if (form) {
      form.requestSubmit();
    } else {
      for (const tipo of ['keydown', 'keypress', 'keyup']) {
        el.dispatchEvent(new KeyboardEvent(tipo, { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true }));
      }
    }
  }
  return 'ok';
}

function temTexto(texto) {
  return (document.body?.innerText ?? '').includes(texto);
}

function pintada(prazo) {
  return new Promise((r) => {
    setTimeout(() => r(false), prazo);
    requestAnimationFrame(() => requestAnimationFrame(() => r(true)));
  });
}

// ---- in the service worker ----

async function naPagina(idDaAba, func, args) {
  const [r] = await chrome.scripting.executeScript({ target: { tabId: idDaAba }, func, args });
  return r?.result;
}

// Resolves true when the tab starts loading a page within `ms`, false otherwise. Listening
// starts at once, before the action that may start the navigation.
function ouvirInicioDeCarga(idDaAba, ms) {
  let fim;
  const promessa = new Promise((resolver) => {
    const ouvir = (id, mudanca) => {
      if (id === idDaAba && mudanca.status === 'loading') fim(true);
    };
    const timer = setTimeout(() => fim(false), ms);
    fim = (valor) => {
      chrome.tabs.onUpdated.removeListener(ouvir);
      clearTimeout(timer);
      resolver(valor);
    };
    chrome.tabs.onUpdated.addListener(ouvir);
  });
  return { promessa, parar: () => fim(false) };
}

function inteiroPositivo(valor) {
  return Number.isInteger(valor) && valor > 0 ? valor : null;
}

function entre(valor, minimo, maximo, padrao) {
  const n = Number.isFinite(valor) ? valor : padrao;
  return Math.min(Math.max(n, minimo), maximo);
}

function resumo(aba) {
  return { aba: aba.id, url: aba.url ?? aba.pendingUrl ?? '', titulo: aba.title ?? '' };
}

export class Motor {
  constructor(aoSeguir) {
    this.aoSeguir = aoSeguir;
  }

  // The agent's tab group: the one it opened its tabs in, and the one marked at turn end.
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

  // A tab of the group, asked for by id: every command that names a tab goes through here.
  async aba(id) {
    const numero = inteiroPositivo(id);
    const aba = numero === null ? undefined : (await this.abas()).find((a) => a.id === numero);
    if (!aba) throw erro('aba_fora_do_grupo');
    return aba;
  }

  async trabalhando(g) {
    await chrome.tabGroups.update(g.id, { title: titulo('grupo_trabalhando', 'Tolvendo'), color: COR_TRABALHANDO });
  }

  async novaAba(url, seguir) {
    const g = await this.grupo();
    let aba;
    if (g) {
      aba = await chrome.tabs.create({ url, active: seguir, windowId: g.windowId });
      await chrome.tabs.group({ groupId: g.id, tabIds: [aba.id] });
      return aba;
    }
    try {
      aba = await chrome.tabs.create({ url, active: seguir });
    } catch {
      // No window to put a tab in.
      const janela = await chrome.windows.create({ url, focused: seguir });
      aba = janela.tabs[0];
    }
    const id = await chrome.tabs.group({ tabIds: [aba.id], createProperties: { windowId: aba.windowId } });
    await chrome.storage.session.set({ grupo: id });
    await this.trabalhando(await chrome.tabGroups.get(id));
    return aba;
  }

  async esperarCarga(id, prazo = PRAZO_CARGA_MS) {
    const limite = Date.now() + prazo;
    for (;;) {
      const aba = await chrome.tabs.get(id);
      if (aba.status === 'complete' || Date.now() >= limite) return aba;
      await dormir(200);
    }
  }

  // Runs a page action and, when it starts a navigation, waits for the new page to load.
  // Without `podeNavegar` (typing that submits nothing) the action is not waited on.
  async comNavegacao(aba, func, args, podeNavegar = true) {
    const inicio = ouvirInicioDeCarga(aba.id, podeNavegar ? PRAZO_INICIO_NAVEGACAO_MS : 0);
    let r;
    try {
      r = await naPagina(aba.id, func, args);
    } catch (e) {
      // The page may go away under the answer when the action navigates at once.
      if (!(await inicio.promessa)) throw e;
      r = 'ok';
    }
    if (r !== 'ok') {
      inicio.parar();
      throw erro(r ?? 'ref_vencida');
    }
    const navegou = await inicio.promessa;
    const depois = navegou ? await this.esperarCarga(aba.id) : await chrome.tabs.get(aba.id);
    return { ...resumo(depois), navegou };
  }

  async trazerParaFrente(aba) {
    await chrome.windows.update(aba.windowId, { focused: true });
    await chrome.tabs.update(aba.id, { active: true });
    await this.aoSeguir();
  }

  // The tab must be the visible one of its window for the browser to capture it. Without
  // follow mode the tab that was visible before is given back afterwards; the capture is
  // refused when any other tab became visible meanwhile, so it never shows one of the person's.
  async captura(aba, seguir) {
    const visivel = async () => (await chrome.tabs.query({ active: true, windowId: aba.windowId }))[0]?.id;
    const antes = await visivel();
    try {
      if (antes !== aba.id) await chrome.tabs.update(aba.id, { active: true });
      await naPagina(aba.id, pintada, [PRAZO_PINTURA_MS]).catch(() => false);
      if ((await visivel()) !== aba.id) throw erro('captura_interrompida');
      const dados = await chrome.tabs.captureVisibleTab(aba.windowId, { format: 'png' });
      if ((await visivel()) !== aba.id) throw erro('captura_interrompida');
      return { ...resumo(await chrome.tabs.get(aba.id)), png: dados.slice(dados.indexOf(',') + 1) };
    } finally {
      if (!seguir && antes !== undefined && antes !== aba.id) {
        await chrome.tabs.update(antes, { active: true }).catch(() => {});
      }
    }
  }

  async esperar(id, args) {
    const segundos = entre(args.segundos, 1, ESPERA_MAXIMA_S, ESPERA_PADRAO_S);
    const url = typeof args.url === 'string' ? args.url : '';
    const texto = typeof args.texto === 'string' ? args.texto : '';
    const limite = Date.now() + segundos * 1000;
    for (;;) {
      // Asked again on every round: a tab that leaves the group is no longer the agent's.
      const aba = await this.aba(id);
      let pronto = aba.status === 'complete' && (aba.url ?? '').includes(url);
      if (pronto && texto) pronto = (await naPagina(aba.id, temTexto, [texto]).catch(() => false)) === true;
      if (pronto || Date.now() >= limite) return { ...resumo(aba), atingido: pronto, segundos };
      await dormir(250);
    }
  }

  async executar(cmd, args, seguir) {
    const g = await this.grupo();
    if (g) await this.trabalhando(g);
    switch (cmd) {
      case 'abas':
        return {
          abas: (await this.abas()).map((a) => ({ ...resumo(a), ativa: a.active, carregando: a.status === 'loading' })),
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
        if (args.aba !== undefined && args.aba !== null) {
          aba = await this.aba(args.aba);
          // Until the new page starts, the tab still shows the old one as loaded.
          const inicio = ouvirInicioDeCarga(aba.id, PRAZO_INICIO_NAVEGACAO_MS);
          await chrome.tabs.update(aba.id, { url: url.href });
          await inicio.promessa;
        } else {
          aba = await this.novaAba(url.href, seguir);
        }
        if (seguir) await this.trazerParaFrente(aba);
        return resumo(await this.esperarCarga(aba.id));
      }
      case 'ler': {
        let aba = await this.aba(args.aba);
        if (aba.status === 'loading') aba = await this.esperarCarga(aba.id, 10000);
        const maximo = entre(args.maximo, 1000, TEXTO_MAXIMO, TEXTO_PADRAO);
        const r = await naPagina(aba.id, lerPagina, [maximo, ELEMENTOS_MAXIMOS]);
        return { aba: aba.id, ...r };
      }
      case 'clicar': {
        const aba = await this.aba(args.aba);
        const ref = inteiroPositivo(args.ref);
        if (ref === null) throw erro('ref_vencida');
        if (seguir) await this.trazerParaFrente(aba);
        return this.comNavegacao(aba, clicarEm, [ref]);
      }
      case 'digitar': {
        const aba = await this.aba(args.aba);
        const ref = inteiroPositivo(args.ref);
        if (ref === null) throw erro('ref_vencida');
        if (typeof args.texto !== 'string') throw erro('argumento_invalido');
        if (seguir) await this.trazerParaFrente(aba);
        const enviar = args.enviar === true;
        return this.comNavegacao(aba, digitarEm, [ref, args.texto, enviar], enviar);
      }
      case 'esperar':
        return this.esperar(args.aba, args);
      case 'captura':
        return this.captura(await this.aba(args.aba), seguir);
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
