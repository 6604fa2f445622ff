// The preview script of a Tolvendo project, copied alone into the agent's configuration folder
// and run there with Node's standard library only. Four ways to run it:
//
//   node previa-mcp.mjs
//       Preview tools for the agent: an MCP server on stdio (one JSON-RPC message per line;
//       logs on stderr only). Environment: QV_PROJETO (the project folder),
//       QV_PREVIA_URL_ARQUIVO (the file holding the running preview's address, read at each
//       call), BRISVANE_IMAGEM_URL and BRISVANE_IMAGEM_TOKEN (the image service),
//       QV_SEM_IMAGEM=1 (image generation off), QV_PROJETO_SITE (the project's id on the site).
//   node previa-mcp.mjs --clicar --projeto DIR --aparelho phone --max-cliques N --tempo-ms MS
//       Serves DIR/dist on loopback, opens it in a headless browser as a phone and taps every
//       visible control. Log lines begin with "["; the last line is the summary
//       {"cliques", "telas", "semEfeito", "falhas": [{"nome", "msg"}]}, or "null" when the app
//       could not be opened.
//   node previa-mcp.mjs --icone --projeto DIR --prompt P --cor1 C --cor2 C --titulo T --descricao D
//   node previa-mcp.mjs --capa --projeto DIR --prompt P
//       Draw the app's icon (public/icone-512.png, apple-touch-icon.png, favicon.png) or its
//       cover (public/capa.jpg) with the image service and print {"arquivos", "kb"} or
//       {"kb", "destinos"}; on failure {"erro"} and exit code 1, nothing half written. A
//       target whose real path leaves DIR (a link on its way) is refused before drawing.
//       The service's address and token come from the environment, else from the "previa"
//       entry of the opencode.json beside this script.
//
// The browser is a Chromium-family program (QV_NAVEGADOR, else the first one on the PATH),
// driven over the DevTools protocol on a pipe, with a fresh profile removed afterwards. The
// image service: POST {"prompt", "largura", "altura", "formato", "projeto"?} with the bearer
// token, answered with the image's bytes; the token only ever goes to https or to loopback.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { StringDecoder } from 'node:string_decoder';
import { fileURLToPath } from 'node:url';

const NOME = 'tolvendo-previa';
const VERSAO = '1.0.0';
const PROTOCOLOS = ['2025-11-25', '2025-06-18', '2025-03-26', '2024-11-05'];
const LIMITE_LINHA_DO_AGENTE = 4 * 1024 * 1024;
const LIMITE_ARQUIVO_DA_URL = 4096;
const LIMITE_IMAGEM = 20 * 1024 * 1024;
const PRAZO_IMAGEM_MS = 120000;
const PRAZO_CARGA_MS = 20000;
const PRAZO_NAVEGADOR_MS = 20000;

const APARELHOS = {
  phone: {
    width: 390, height: 844, deviceScaleFactor: 3, mobile: true, toque: true,
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
      'Chrome/126.0.0.0 Mobile Safari/537.36',
  },
  desktop: { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false, toque: false },
};

const espera = (ms) => new Promise((r) => setTimeout(r, ms));
const log = (texto) => process.stderr.write(`previa-mcp: ${texto}\n`);

function argumentos(lista) {
  const r = {};
  for (let i = 0; i < lista.length; i++) {
    const a = lista[i];
    if (!a.startsWith('--')) continue;
    const proximo = lista[i + 1];
    if (proximo !== undefined && !proximo.startsWith('--')) {
      r[a.slice(2)] = proximo;
      i++;
    } else {
      r[a.slice(2)] = true;
    }
  }
  return r;
}

// ---- the browser ----

function executavel(caminho) {
  try {
    fs.accessSync(caminho, fs.constants.X_OK);
    return fs.statSync(caminho).isFile();
  } catch {
    return false;
  }
}

function acharNavegador() {
  const dado = process.env.QV_NAVEGADOR;
  if (dado) return executavel(dado) ? dado : null;
  const nomes = ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable', 'chrome',
    'microsoft-edge', 'microsoft-edge-stable', 'brave-browser', 'vivaldi', 'opera'];
  const pastas = (process.env.PATH || '').split(path.delimiter).filter(Boolean);
  for (const nome of nomes) {
    for (const pasta of pastas) {
      const c = path.join(pasta, nome);
      if (executavel(c)) return c;
    }
  }
  return null;
}

// One headless browser spoken to over --remote-debugging-pipe (fd 3 in, fd 4 out; messages
// end with a NUL byte). Everything it starts goes with fechar() or with this process.
class Navegador {
  static async abrir(programa) {
    const perfil = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvendo_previa_'));
    const args = ['--headless', '--remote-debugging-pipe', `--user-data-dir=${perfil}`,
      '--no-first-run', '--no-default-browser-check', '--disable-gpu', '--disable-extensions',
      '--disable-background-networking', '--disable-sync', '--disable-default-apps',
      '--mute-audio', '--hide-scrollbars', '--password-store=basic', '--use-mock-keychain',
      'about:blank'];
    // The sandbox refuses to run as root.
    if (typeof process.getuid === 'function' && process.getuid() === 0) args.unshift('--no-sandbox');
    const filho = spawn(programa, args, {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
      detached: true,
    });
    const n = new Navegador(filho, perfil);
    const aberto = new Promise((resolver, rejeitar) => {
      filho.once('error', rejeitar);
      filho.once('spawn', resolver);
    });
    await aberto;
    await n.pedir('Browser.getVersion', {}, null, PRAZO_NAVEGADOR_MS);
    return n;
  }

  constructor(filho, perfil) {
    this.filho = filho;
    this.perfil = perfil;
    this.proximo = 1;
    this.pendentes = new Map();
    this.ouvintes = new Set();
    this.vivo = true;
    this.escrita = filho.stdio[3];
    const leitura = filho.stdio[4];
    let buffer = Buffer.alloc(0);
    leitura.on('data', (pedaco) => {
      buffer = Buffer.concat([buffer, pedaco]);
      let fim;
      while ((fim = buffer.indexOf(0)) >= 0) {
        const texto = buffer.subarray(0, fim).toString('utf8');
        buffer = buffer.subarray(fim + 1);
        let msg;
        try {
          msg = JSON.parse(texto);
        } catch {
          continue;
        }
        this.receber(msg);
      }
    });
    leitura.on('error', () => {});
    this.escrita.on('error', () => {});
    filho.once('exit', () => {
      this.vivo = false;
      for (const p of this.pendentes.values()) p.rejeitar(new Error('the browser closed'));
      this.pendentes.clear();
    });
    Navegador.abertos.add(this);
  }

  receber(msg) {
    if (msg.id !== undefined) {
      const p = this.pendentes.get(msg.id);
      if (!p) return;
      this.pendentes.delete(msg.id);
      clearTimeout(p.relogio);
      if (msg.error) p.rejeitar(new Error(msg.error.message || 'browser error'));
      else p.resolver(msg.result ?? {});
      return;
    }
    for (const o of this.ouvintes) o(msg);
  }

  pedir(method, params = {}, sessionId = null, prazoMs = 15000) {
    if (!this.vivo) return Promise.reject(new Error('the browser closed'));
    const id = this.proximo++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolver, rejeitar) => {
      const relogio = setTimeout(() => {
        this.pendentes.delete(id);
        rejeitar(new Error(`the browser did not answer ${method}`));
      }, prazoMs);
      this.pendentes.set(id, { resolver, rejeitar, relogio });
      this.escrita.write(JSON.stringify(msg) + '\0');
    });
  }

  ouvir(f) {
    this.ouvintes.add(f);
    return () => this.ouvintes.delete(f);
  }

  // A new tab shaped as the device, with its own session.
  async aba(aparelho) {
    const { targetId } = await this.pedir('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.pedir('Target.attachToTarget', { targetId, flatten: true });
    const a = new Aba(this, sessionId);
    await a.pedir('Page.enable');
    await a.pedir('Runtime.enable');
    await a.pedir('Emulation.setDeviceMetricsOverride', {
      width: aparelho.width, height: aparelho.height,
      deviceScaleFactor: aparelho.deviceScaleFactor, mobile: aparelho.mobile,
    });
    if (aparelho.toque) {
      await a.pedir('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    }
    if (aparelho.userAgent) {
      await a.pedir('Emulation.setUserAgentOverride', { userAgent: aparelho.userAgent });
    }
    return a;
  }

  fechar() {
    if (!Navegador.abertos.delete(this)) return;
    try {
      if (this.vivo) process.kill(-this.filho.pid, 'SIGKILL');
    } catch {
      try {
        this.filho.kill('SIGKILL');
      } catch {
        // already gone
      }
    }
    this.vivo = false;
    // The profile may still be written to for a moment by dying children.
    for (let i = 0; i < 5; i++) {
      try {
        fs.rmSync(this.perfil, { recursive: true, force: true });
        break;
      } catch {
        // try again
      }
    }
  }
}
Navegador.abertos = new Set();

function fecharTudo() {
  for (const n of [...Navegador.abertos]) n.fechar();
}
process.on('exit', fecharTudo);
for (const sinal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(sinal, () => {
    fecharTudo();
    process.exit(143);
  });
}

// One tab: its requests and events go through the browser with its session.
class Aba {
  constructor(navegador, sessionId) {
    this.navegador = navegador;
    this.sessionId = sessionId;
  }

  pedir(method, params = {}, prazoMs = 15000) {
    return this.navegador.pedir(method, params, this.sessionId, prazoMs);
  }

  ouvir(f) {
    return this.navegador.ouvir((msg) => {
      if (msg.sessionId === this.sessionId) f(msg.method, msg.params || {});
    });
  }

  async avaliar(expressao) {
    const r = await this.pedir('Runtime.evaluate', {
      expression: expressao, returnByValue: true, awaitPromise: true,
    });
    if (r.exceptionDetails) throw new Error(textoDaExcecao(r.exceptionDetails));
    return r.result?.value;
  }

  // Loads an address and waits for its load event; false when it did not load.
  async carregar(url, prazoMs = PRAZO_CARGA_MS) {
    let carregou;
    const carregado = new Promise((r) => { carregou = r; });
    const parar = this.ouvir((metodo) => {
      if (metodo === 'Page.loadEventFired') carregou(true);
    });
    try {
      const r = await this.pedir('Page.navigate', { url }, prazoMs);
      if (r.errorText) return false;
      return await Promise.race([carregado, espera(prazoMs).then(() => false)]);
    } catch {
      return false;
    } finally {
      parar();
    }
  }

  async prontaOuNao(prazoMs) {
    const fim = Date.now() + prazoMs;
    while (Date.now() < fim) {
      try {
        if (await this.avaliar('document.readyState') === 'complete') return true;
      } catch {
        // between documents
      }
      await espera(100);
    }
    return false;
  }
}

function textoDaExcecao(d) {
  const e = d?.exception;
  const texto = e?.description || e?.value || d?.text || 'erro';
  return String(texto).split('\n').slice(0, 6).join('\n').slice(0, 500);
}

function textoDoConsole(p) {
  return (p.args || []).map((a) => {
    if (a.value !== undefined) return typeof a.value === 'string' ? a.value : JSON.stringify(a.value);
    return a.description || a.type || '';
  }).join(' ').slice(0, 500);
}

// ---- the clicker ----

const TIPOS_DE_ARQUIVO = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png',
  '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.gif': 'image/gif', '.webp': 'image/webp',
  '.ico': 'image/x-icon', '.woff': 'font/woff', '.woff2': 'font/woff2', '.ttf': 'font/ttf',
  '.txt': 'text/plain; charset=utf-8', '.webmanifest': 'application/manifest+json',
  '.wasm': 'application/wasm', '.mp3': 'audio/mpeg', '.mp4': 'video/mp4',
};

// The built app on 127.0.0.1 at an ephemeral port: files inside dist only (no way out
// through ".." or links), index.html for every other route.
function servirDist(dist) {
  const raiz = fs.realpathSync(dist);
  const indice = path.join(raiz, 'index.html');
  const servidor = http.createServer((pedido, resposta) => {
    if (pedido.method !== 'GET' && pedido.method !== 'HEAD') {
      resposta.writeHead(405).end();
      return;
    }
    let arquivo = indice;
    try {
      const caminho = decodeURIComponent(new URL(pedido.url, 'http://x').pathname);
      const pedido_ = path.resolve(raiz, '.' + path.posix.normalize('/' + caminho));
      const real = fs.realpathSync(pedido_);
      if ((real === raiz || real.startsWith(raiz + path.sep)) && fs.statSync(real).isFile()) {
        arquivo = real;
      }
    } catch {
      // unknown route: the app's own router decides
    }
    fs.readFile(arquivo, (erro, dados) => {
      if (erro) {
        resposta.writeHead(404).end();
        return;
      }
      resposta.writeHead(200, {
        'Content-Type': TIPOS_DE_ARQUIVO[path.extname(arquivo).toLowerCase()] || 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      resposta.end(pedido.method === 'HEAD' ? undefined : dados);
    });
  });
  return new Promise((resolver, rejeitar) => {
    servidor.once('error', rejeitar);
    servidor.listen(0, '127.0.0.1', () => resolver(servidor));
  });
}

// Runs in the page: the tappable controls in document order, each with its visible label and
// a key that tells controls of the same label apart. Only what the eye can see and tap.
const CONTROLES_NA_PAGINA = `function () {
  const seletor = 'button, a[href], [role="button"], input[type="button"], input[type="submit"], input[type="checkbox"]';
  const vistos = new Map();
  const r = [];
  for (const el of document.querySelectorAll(seletor)) {
    if (el.disabled || el.getAttribute('aria-disabled') === 'true') continue;
    if (el.tagName === 'A') {
      let destino;
      try { destino = new URL(el.href, location.href); } catch { continue; }
      if (destino.origin !== location.origin || el.target === '_blank' || el.hasAttribute('download')) continue;
    }
    const estilo = getComputedStyle(el);
    if (estilo.visibility === 'hidden' || estilo.display === 'none' || Number(estilo.opacity) === 0) continue;
    const caixa = el.getBoundingClientRect();
    if (caixa.width < 1 || caixa.height < 1) continue;
    const texto = (el.getAttribute('aria-label') || el.innerText || el.value || el.title ||
      el.querySelector('img[alt]')?.alt || '').replace(/\\s+/g, ' ').trim();
    const rotulo = (texto || el.tagName.toLowerCase() + (el.type ? '[' + el.type + ']' : '')).slice(0, 80);
    const n = (vistos.get(rotulo) || 0) + 1;
    vistos.set(rotulo, n);
    r.push({ el, rotulo, chave: rotulo + '#' + n });
  }
  return r;
}`;

const LISTAR_CONTROLES = `(${CONTROLES_NA_PAGINA})().map(({ rotulo, chave }) => ({ rotulo, chave }))`;

// Runs in the page: brings the control into view and gives where to tap it, or null when it
// is gone or covered by something else.
const centroDe = (chave) => `(() => {
  const c = (${CONTROLES_NA_PAGINA})().find((c) => c.chave === ${JSON.stringify(chave)});
  if (!c) return null;
  c.el.scrollIntoView({ block: 'center', inline: 'center' });
  // A link may wrap over lines: the centre of a line box the control itself is on top at.
  for (const caixa of c.el.getClientRects()) {
    const x = caixa.left + caixa.width / 2;
    const y = caixa.top + caixa.height / 2;
    const alvo = document.elementFromPoint(x, y);
    if (alvo && (alvo === c.el || c.el.contains(alvo))) return { x, y };
  }
  return null;
})()`;

// Runs in the page: what a tap may change that the eye would see.
const RETRATO = `(() => {
  const campos = [...document.querySelectorAll('input, select, textarea')]
    .map((e) => (e.type === 'checkbox' || e.type === 'radio') ? String(e.checked) : String(e.value)).join('|');
  return location.href + '\\n' + (document.body ? document.body.innerHTML : '') + '\\n' + campos;
})()`;

const telaDe = (url) => {
  try {
    const u = new URL(url);
    return (u.pathname + u.search + u.hash) || '/';
  } catch {
    return url;
  }
};

// A tap as the page sees a finger's: pointer down and up at the control's centre.
async function tocar(aba, x, y) {
  const base = { x, y, button: 'left', clickCount: 1, pointerType: 'touch' };
  await aba.pedir('Input.dispatchMouseEvent', { ...base, type: 'mouseMoved', button: 'none', clickCount: 0 });
  await aba.pedir('Input.dispatchMouseEvent', { ...base, type: 'mousePressed' });
  await aba.pedir('Input.dispatchMouseEvent', { ...base, type: 'mouseReleased' });
}

async function clicar(opcoes) {
  const saida = (linha) => process.stdout.write(linha + '\n');
  const nulo = (porque) => {
    saida(`[clicador] ${porque}`);
    saida('null');
  };
  const projeto = path.resolve(String(opcoes.projeto || '.'));
  const dist = path.join(projeto, 'dist');
  const maxCliques = Math.max(1, Math.min(1000, Math.trunc(Number(opcoes['max-cliques'])) || 30));
  const tempoMs = Math.max(1000, Math.trunc(Number(opcoes['tempo-ms'])) || 45000);
  const aparelho = APARELHOS[opcoes.aparelho === 'desktop' ? 'desktop' : 'phone'];
  const prazo = Date.now() + tempoMs;

  if (!fs.existsSync(path.join(dist, 'index.html'))) return nulo('sem dist/index.html: o app não foi construído');
  const programa = acharNavegador();
  if (!programa) return nulo('nenhum navegador da família Chromium nesta máquina');

  let servidor;
  let navegador;
  try {
    servidor = await servirDist(dist);
    const inicio = `http://127.0.0.1:${servidor.address().port}/`;
    navegador = await Navegador.abrir(programa);
    const aba = await navegador.aba(aparelho);

    // What the page says is wrong, and whether it began loading another page, kept per tap.
    let erros = [];
    let navegacao = { pedida: false, carregou: false };
    aba.ouvir((metodo, p) => {
      if (metodo === 'Page.frameRequestedNavigation' || metodo === 'Page.frameStartedLoading') navegacao.pedida = true;
      else if (metodo === 'Page.loadEventFired') navegacao.carregou = true;
      else if (metodo === 'Runtime.exceptionThrown') erros.push(textoDaExcecao(p.exceptionDetails));
      else if (metodo === 'Runtime.consoleAPICalled' && p.type === 'error') erros.push(textoDoConsole(p));
      else if (metodo === 'Page.javascriptDialogOpening') {
        aba.pedir('Page.handleJavaScriptDialog', { accept: true }).catch(() => {});
      }
    });

    if (!await aba.carregar(inicio)) return nulo('a página do app não carregou');
    if (erros.length) saida(`[clicador] erros ao abrir: ${erros.join(' | ').slice(0, 300)}`);
    erros = [];
    await espera(200);

    const telas = [telaDe(await aba.avaliar('location.href'))];
    const feitos = new Set(); // "<screen> <control key>"
    const esgotadas = new Set();
    const semEfeito = [];
    const falhas = [];
    let cliques = 0;

    while (cliques < maxCliques && Date.now() < prazo) {
      const url = await aba.avaliar('location.href').catch(() => null);
      const tela = url ? telaDe(url) : null;
      let controles = [];
      if (tela && url.startsWith(inicio)) {
        controles = (await aba.avaliar(LISTAR_CONTROLES).catch(() => [])) || [];
      }
      const proximo = controles.find((c) => !feitos.has(`${tela} ${c.chave}`));
      if (!proximo) {
        if (tela) esgotadas.add(tela);
        // Another screen still to go through, reached by its address.
        const outra = telas.find((t) => !esgotadas.has(t));
        if (!outra) break;
        if (!await aba.carregar(inicio.slice(0, -1) + outra)) esgotadas.add(outra);
        erros = [];
        continue;
      }
      feitos.add(`${tela} ${proximo.chave}`);
      const centro = await aba.avaliar(centroDe(proximo.chave)).catch(() => null);
      if (!centro) continue;
      const antes = await aba.avaliar(RETRATO).catch(() => '');
      erros = [];
      cliques++;
      saida(`[clicador] toque ${cliques} em "${proximo.rotulo}" (${tela})`);
      navegacao = { pedida: false, carregou: false };
      try {
        await tocar(aba, centro.x, centro.y);
      } catch (e) {
        saida(`[clicador] o toque não chegou: ${e.message}`);
      }
      await espera(350);
      // A page being loaded is waited for, however slow the machine.
      for (let fim = Date.now() + PRAZO_CARGA_MS; navegacao.pedida && !navegacao.carregou && Date.now() < fim;) {
        await espera(100);
      }
      await aba.prontaOuNao(5000);
      const depois = await aba.avaliar(RETRATO).catch(() => '');
      const agora = await aba.avaliar('location.href').catch(() => url);
      if (erros.length) {
        falhas.push({ nome: proximo.rotulo, msg: erros.join('\n').slice(0, 500) });
        saida(`[clicador] falha em "${proximo.rotulo}": ${erros[0].split('\n')[0].slice(0, 200)}`);
      } else if (antes === depois && agora === url) {
        semEfeito.push(proximo.rotulo);
      }
      erros = [];
      if (agora && agora !== url) {
        if (!agora.startsWith(inicio)) {
          // Left the app: back to where it was.
          await aba.carregar(url);
        } else if (!telas.includes(telaDe(agora))) {
          telas.push(telaDe(agora));
        }
      }
    }
    saida(JSON.stringify({ cliques, telas, semEfeito, falhas }));
  } catch (e) {
    nulo(`o navegador falhou: ${e?.message ?? e}`);
  } finally {
    navegador?.fechar();
    servidor?.close();
    servidor?.closeAllConnections?.();
  }
}

// ---- the image service ----

function enderecoDaImagemPermitido(url) {
  let u;
  try {
    u = new URL(url);
  } catch {
    return false;
  }
  if (u.protocol === 'https:') return true;
  const h = u.hostname.replace(/^\[|\]$/g, '');
  return u.protocol === 'http:' && (h === 'localhost' || h === '::1' || /^127\.\d+\.\d+\.\d+$/.test(h));
}

// The service's address, token and site id: the environment, else the "previa" entry of the
// agent configuration beside this script (the icon and cover runs get no environment).
function servicoDeImagem() {
  let ambiente = process.env;
  if (!ambiente.BRISVANE_IMAGEM_URL && ambiente.QV_SEM_IMAGEM !== '1') {
    try {
      const config = JSON.parse(fs.readFileSync(
        path.join(path.dirname(fileURLToPath(import.meta.url)), 'opencode.json'), 'utf8'));
      const daEntrada = config?.mcp?.previa?.environment;
      if (daEntrada && typeof daEntrada === 'object' && !Array.isArray(daEntrada)) {
        ambiente = { ...daEntrada };
        for (const nome of ['BRISVANE_IMAGEM_TOKEN', 'QV_PROJETO_SITE']) {
          if (process.env[nome]) ambiente[nome] = process.env[nome];
        }
      }
    } catch {
      // no configuration beside the script
    }
  }
  return {
    url: String(ambiente.BRISVANE_IMAGEM_URL || ''),
    token: String(ambiente.BRISVANE_IMAGEM_TOKEN || ''),
    desligado: ambiente.QV_SEM_IMAGEM === '1',
    site: String(ambiente.QV_PROJETO_SITE || ''),
  };
}

const ASSINATURAS = {
  png: Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  jpeg: Buffer.from([0xff, 0xd8, 0xff]),
};

// The image's bytes; throws an Error saying why not.
async function pedirImagem(servico, prompt, largura, altura, formato) {
  if (servico.desligado || !servico.url) throw new Error('image generation is off for this project');
  if (!enderecoDaImagemPermitido(servico.url)) {
    throw new Error('the image service address is refused (only https, or http on this computer)');
  }
  const corpo = { prompt, largura, altura, formato };
  if (servico.site) corpo.projeto = servico.site;
  const cabecalhos = { 'Content-Type': 'application/json' };
  if (servico.token) cabecalhos.Authorization = `Bearer ${servico.token}`;
  let resposta;
  try {
    resposta = await fetch(servico.url, {
      method: 'POST', headers: cabecalhos, body: JSON.stringify(corpo), redirect: 'error',
      signal: AbortSignal.timeout(PRAZO_IMAGEM_MS),
    });
  } catch (e) {
    throw new Error(`the image service could not be reached (${e?.cause?.code || e?.name || e?.message})`);
  }
  const bytes = Buffer.from(await resposta.arrayBuffer().catch(() => new ArrayBuffer(0)));
  if (resposta.status !== 200) {
    let porque = bytes.subarray(0, 300).toString('utf8').replace(/\s+/g, ' ').trim();
    try {
      const j = JSON.parse(bytes.toString('utf8'));
      porque = String(j.erro || j.error?.message || j.error || porque).slice(0, 300);
    } catch {
      // not JSON
    }
    throw new Error(`the image service answered ${resposta.status}${porque ? `: ${porque}` : ''}`);
  }
  if (bytes.length > LIMITE_IMAGEM) throw new Error('the image service sent too large an image');
  const assinatura = ASSINATURAS[formato];
  if (bytes.length < assinatura.length || !bytes.subarray(0, assinatura.length).equals(assinatura)) {
    throw new Error(`the image service did not send a ${formato.toUpperCase()} image`);
  }
  return bytes;
}

// Writes every file under a temporary name first, then renames each into place: a failure
// leaves none of them half written.
function gravarInteiros(destinos, bytes) {
  const temporarios = [];
  try {
    for (const destino of destinos) {
      fs.mkdirSync(path.dirname(destino), { recursive: true });
      const tmp = path.join(path.dirname(destino),
        `.${path.basename(destino)}.${crypto.randomBytes(6).toString('hex')}.tmp`);
      fs.writeFileSync(tmp, bytes, { flag: 'wx' });
      temporarios.push([tmp, destino]);
    }
    for (const [tmp, destino] of temporarios) fs.renameSync(tmp, destino);
  } catch (e) {
    for (const [tmp] of temporarios) fs.rmSync(tmp, { force: true });
    throw e;
  }
}

// A path inside the project, or null: resolved against it, and its nearest existing folder
// really inside it (a link cannot lead out).
function dentroDoProjeto(projeto, relativo) {
  if (typeof relativo !== 'string' || relativo.trim() === '' || relativo.includes('\0')) return null;
  let raiz;
  try {
    raiz = fs.realpathSync(projeto);
  } catch {
    return null;
  }
  const alvo = path.resolve(raiz, relativo);
  if (!alvo.startsWith(raiz + path.sep)) return null;
  let existente = path.dirname(alvo);
  while (!fs.existsSync(existente)) existente = path.dirname(existente);
  let real;
  try {
    real = fs.realpathSync(existente);
  } catch {
    return null;
  }
  if (real !== raiz && !real.startsWith(raiz + path.sep)) return null;
  try {
    if (fs.lstatSync(alvo).isSymbolicLink()) return null;
  } catch {
    // does not exist yet
  }
  return alvo;
}

async function imagemDoApp(opcoes, icone) {
  const imprimir = (o) => process.stdout.write(JSON.stringify(o) + '\n');
  try {
    const projeto = path.resolve(String(opcoes.projeto || ''));
    if (!opcoes.projeto || !fs.statSync(projeto).isDirectory()) throw new Error('no project folder');
    const prompt = typeof opcoes.prompt === 'string' ? opcoes.prompt.trim() : '';
    if (!prompt) throw new Error('no prompt');
    const nomes = icone
      ? ['public/icone-512.png', 'public/apple-touch-icon.png', 'public/favicon.png']
      : ['public/capa.jpg'];
    // The agent shapes the project: a "public" that is a link must not carry the files out.
    // Checked before the image is asked for, so a refusal costs nothing.
    const destinos = nomes.map((n) => dentroDoProjeto(projeto, n));
    if (destinos.includes(null)) throw new Error('refused: the target leaves the project folder');
    const servico = servicoDeImagem();
    if (icone) {
      const bytes = await pedirImagem(servico, prompt, 512, 512, 'png');
      gravarInteiros(destinos, bytes);
      imprimir({ arquivos: nomes, kb: Math.max(1, Math.round(bytes.length * nomes.length / 1024)) });
    } else {
      const bytes = await pedirImagem(servico, prompt, 1536, 1024, 'jpeg');
      gravarInteiros(destinos, bytes);
      imprimir({ kb: Math.max(1, Math.round(bytes.length / 1024)), destinos: nomes });
    }
    return 0;
  } catch (e) {
    imprimir({ erro: String(e?.message ?? e).slice(0, 500) });
    return 1;
  }
}

// ---- the tool server ----

const FERRAMENTAS = [
  {
    name: 'preview_status',
    description: "Tells whether the app's live preview (its development server) is running and " +
      'at which local address.',
    inputSchema: { type: 'object', properties: {} },
  },
  {
    name: 'preview_screenshot',
    description: "Takes a PNG screenshot of the app's running preview in a headless browser, as " +
      'a phone (390x844, touch) by default or as a desktop screen. Use it to check how the app ' +
      'looks after a change. Errors the page reports while loading are listed too.',
    inputSchema: {
      type: 'object',
      properties: {
        dispositivo: { type: 'string', enum: ['phone', 'desktop'], description: 'Default phone.' },
        caminho: { type: 'string', description: 'Route of the app to open, such as "/" or "/#/cart" (default "/").' },
      },
    },
  },
  {
    name: 'gerar_imagem',
    description: 'Generates an image from a text prompt and saves it into the project, for ' +
      'pictures the app shows (photos, illustrations, backgrounds). The file must end in .png ' +
      'or .jpg and lie inside the project (for instance "public/img/hero.jpg").',
    inputSchema: {
      type: 'object',
      properties: {
        prompt: { type: 'string', description: 'What the image shows, in detail.' },
        arquivo: { type: 'string', description: 'Path of the file to write, relative to the project.' },
        largura: { type: 'integer', minimum: 64, maximum: 2048, description: 'Width in pixels (default 1024).' },
        altura: { type: 'integer', minimum: 64, maximum: 2048, description: 'Height in pixels (default 1024).' },
      },
      required: ['prompt', 'arquivo'],
    },
  },
];

class ErroDaFerramenta extends Error {}

// The running preview's address, or null.
function enderecoDaPrevia() {
  const arquivo = process.env.QV_PREVIA_URL_ARQUIVO;
  if (!arquivo) return null;
  let texto;
  try {
    const fd = fs.openSync(arquivo, 'r');
    try {
      const b = Buffer.alloc(LIMITE_ARQUIVO_DA_URL);
      texto = b.subarray(0, fs.readSync(fd, b, 0, b.length, 0)).toString('utf8').trim();
    } finally {
      fs.closeSync(fd);
    }
  } catch {
    return null;
  }
  try {
    const u = new URL(texto);
    return u.protocol === 'http:' || u.protocol === 'https:' ? texto : null;
  } catch {
    return null;
  }
}

const SEM_PREVIA = 'The preview is not running, so there is nothing to look at. The person starts ' +
  'it from the project screen in Tolvendo (or it starts with the next build); check again with ' +
  'preview_status.';

async function capturar(args) {
  const url = enderecoDaPrevia();
  if (!url) throw new ErroDaFerramenta(SEM_PREVIA);
  const nomeDoAparelho = args.dispositivo === undefined || args.dispositivo === null ? 'phone' : args.dispositivo;
  const aparelho = APARELHOS[nomeDoAparelho];
  if (!aparelho) throw new ErroDaFerramenta('"dispositivo" must be "phone" or "desktop".');
  let destino = url;
  if (typeof args.caminho === 'string' && args.caminho.trim() !== '') {
    const d = new URL(args.caminho, url);
    if (d.origin !== new URL(url).origin) throw new ErroDaFerramenta('"caminho" must be a route of the app.');
    destino = d.href;
  }
  const programa = acharNavegador();
  if (!programa) {
    throw new ErroDaFerramenta('No Chromium-family browser is installed on this computer, so no ' +
      'screenshot can be taken.');
  }
  let navegador;
  try {
    navegador = await Navegador.abrir(programa);
    const aba = await navegador.aba(aparelho);
    const erros = [];
    aba.ouvir((metodo, p) => {
      if (metodo === 'Runtime.exceptionThrown') erros.push(textoDaExcecao(p.exceptionDetails));
      else if (metodo === 'Runtime.consoleAPICalled' && p.type === 'error') erros.push(textoDoConsole(p));
    });
    if (!await aba.carregar(destino)) {
      throw new ErroDaFerramenta(`The preview at ${destino} did not load. It may have stopped; check with preview_status.`);
    }
    await espera(500);
    const { data } = await aba.pedir('Page.captureScreenshot', { format: 'png' }, 30000);
    let texto = `Screenshot of ${destino} as ${nomeDoAparelho} (${aparelho.width}x${aparelho.height}).`;
    if (erros.length) texto += `\nErrors the page reported:\n${erros.slice(0, 5).join('\n')}`;
    return { content: [{ type: 'image', data, mimeType: 'image/png' }, { type: 'text', text: texto }] };
  } catch (e) {
    if (e instanceof ErroDaFerramenta) throw e;
    throw new ErroDaFerramenta(`The browser failed while taking the screenshot: ${e?.message ?? e}`);
  } finally {
    navegador?.fechar();
  }
}

async function gerarImagem(args) {
  const projeto = process.env.QV_PROJETO;
  if (!projeto) throw new ErroDaFerramenta('This tool server was started without a project folder.');
  const prompt = typeof args.prompt === 'string' ? args.prompt.trim() : '';
  if (!prompt) throw new ErroDaFerramenta('"prompt" must describe the image.');
  const arquivo = args.arquivo ?? args.caminho;
  const alvo = dentroDoProjeto(projeto, arquivo);
  if (!alvo) {
    throw new ErroDaFerramenta(`Refused: "${String(arquivo ?? '').slice(0, 200)}" is not a file path ` +
      'inside the project. Give a path relative to the project, such as "public/img/hero.jpg".');
  }
  const extensao = path.extname(alvo).toLowerCase();
  const formato = extensao === '.png' ? 'png' : (extensao === '.jpg' || extensao === '.jpeg') ? 'jpeg' : null;
  if (!formato) throw new ErroDaFerramenta('Refused: the file must end in .png or .jpg.');
  const medida = (nome) => {
    const v = args[nome];
    if (v === undefined || v === null) return 1024;
    if (!Number.isInteger(v) || v < 64 || v > 2048) throw new ErroDaFerramenta(`"${nome}" must be an integer from 64 to 2048.`);
    return v;
  };
  const largura = medida('largura');
  const altura = medida('altura');
  let bytes;
  try {
    bytes = await pedirImagem(servicoDeImagem(), prompt, largura, altura, formato);
  } catch (e) {
    throw new ErroDaFerramenta(`No image was made: ${e.message}.`);
  }
  gravarInteiros([alvo], bytes);
  const relativo = path.relative(fs.realpathSync(projeto), alvo).split(path.sep).join('/');
  return {
    content: [{
      type: 'text',
      text: `Saved ${relativo} (${largura}x${altura}, ${Math.max(1, Math.round(bytes.length / 1024))} KB). ` +
        `Reference it from the app by its path${relativo.startsWith('public/') ? ` "/${relativo.slice(7)}"` : ''}.`,
    }],
  };
}

async function chamarFerramenta(nome, args) {
  try {
    switch (nome) {
      case 'preview_status': {
        const url = enderecoDaPrevia();
        return { content: [{ type: 'text', text: url ? `The preview is running at ${url}` : SEM_PREVIA }] };
      }
      case 'preview_screenshot':
        return await capturar(args);
      case 'gerar_imagem':
        return await gerarImagem(args);
      default:
        return null;
    }
  } catch (e) {
    const texto = e instanceof ErroDaFerramenta ? e.message : `The preview tool failed: ${e?.message ?? e}`;
    return { content: [{ type: 'text', text: texto }], isError: true };
  }
}

function servidorMcp() {
  const enviar = (msg) => process.stdout.write(JSON.stringify(msg) + '\n');
  const responder = (id, result) => enviar({ jsonrpc: '2.0', id, result });
  const falhar = (id, code, message) => enviar({ jsonrpc: '2.0', id, error: { code, message } });

  async function atender(msg) {
    const { id, method } = msg;
    const params = msg.params && typeof msg.params === 'object' && !Array.isArray(msg.params) ? msg.params : {};
    if (id === undefined || id === null) return; // notifications need no answer
    switch (method) {
      case 'initialize': {
        const pedida = typeof params.protocolVersion === 'string' ? params.protocolVersion : '';
        responder(id, {
          protocolVersion: PROTOCOLOS.includes(pedida) ? pedida : PROTOCOLOS[0],
          capabilities: { tools: { listChanged: false } },
          serverInfo: { name: NOME, version: VERSAO },
          instructions: "Tools over the app's live preview and for generating the app's pictures.",
        });
        return;
      }
      case 'ping':
        responder(id, {});
        return;
      case 'tools/list':
        responder(id, { tools: FERRAMENTAS });
        return;
      case 'tools/call': {
        const args = params.arguments && typeof params.arguments === 'object' && !Array.isArray(params.arguments)
          ? params.arguments : {};
        const r = await chamarFerramenta(params.name, args);
        if (r) responder(id, r);
        else falhar(id, -32602, `Unknown tool: ${String(params.name).slice(0, 100)}`);
        return;
      }
      default:
        falhar(id, -32601, `Method not found: ${String(method).slice(0, 100)}`);
    }
  }

  const decodificador = new StringDecoder('utf8');
  let entrada = '';
  let emCurso = 0;
  let fimDaEntrada = false;
  process.stdin.on('data', (pedaco) => {
    entrada += decodificador.write(pedaco);
    let fim;
    while ((fim = entrada.indexOf('\n')) >= 0) {
      const linha = entrada.slice(0, fim).trim();
      entrada = entrada.slice(fim + 1);
      if (linha === '') continue;
      let msg;
      try {
        msg = JSON.parse(linha);
      } catch {
        falhar(null, -32700, 'Parse error');
        continue;
      }
      if (!msg || typeof msg !== 'object' || Array.isArray(msg) || typeof msg.method !== 'string') {
        if (msg && typeof msg === 'object' && !Array.isArray(msg) && msg.id !== undefined && msg.method === undefined) continue;
        falhar(msg?.id ?? null, -32600, 'Invalid request');
        continue;
      }
      emCurso++;
      atender(msg).catch((e) => log(e?.stack ?? String(e))).finally(() => {
        emCurso--;
        if (fimDaEntrada && emCurso === 0) process.exit(0);
      });
    }
    if (entrada.length > LIMITE_LINHA_DO_AGENTE) {
      log('line too long from the client');
      process.exit(1);
    }
  });
  // The client is done: answer what is under way, then go.
  process.stdin.on('end', () => {
    fimDaEntrada = true;
    if (emCurso === 0) process.exit(0);
  });
  process.stdout.on('error', () => process.exit(0));
}

// ---- entry ----

const opcoes = argumentos(process.argv.slice(2));
if (opcoes.clicar) {
  clicar(opcoes).then(() => process.exit(0), (e) => {
    process.stdout.write(`[clicador] ${e?.message ?? e}\nnull\n`);
    process.exit(0);
  });
} else if (opcoes.icone || opcoes.capa) {
  imagemDoApp(opcoes, Boolean(opcoes.icone)).then((codigo) => process.exit(codigo));
} else {
  servidorMcp();
}
