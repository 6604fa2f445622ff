// Side panel: a conversation with the personal assistant through the desktop app's local
// panel server. The address and token come from the app's announcement, read for us by the
// bridge host; every request carries the token in "x-tolvendo".
import { renderizar } from './md.js';

const t = (chave, ...valores) => chrome.i18n.getMessage(chave, valores);
for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
for (const el of document.querySelectorAll('[data-i18n-title]')) el.title = t(el.dataset.i18nTitle);
for (const el of document.querySelectorAll('[data-i18n-placeholder]')) el.placeholder = t(el.dataset.i18nPlaceholder);

const $ = (id) => document.getElementById(id);
const mensagens = $('mensagens');
const texto = $('texto');
const enviar = $('enviar');
const parar = $('parar');

let endereco = null; // {porta, token}
let emTurno = false;
let perguntaAtual = null;

class SemApp extends Error {}

async function obterEndereco() {
  if (endereco) return endereco;
  const r = await chrome.runtime.sendMessage({ tipo: 'painel' });
  if (!r || r.erro) throw new SemApp(r?.erro ?? 'sem_ponte');
  endereco = { porta: r.porta, token: r.token };
  return endereco;
}

async function pedir(caminho, corpo) {
  const { porta, token } = await obterEndereco();
  let resposta;
  try {
    resposta = await fetch(`http://127.0.0.1:${porta}${caminho}`, {
      method: corpo === undefined ? 'GET' : 'POST',
      headers: { 'x-tolvendo': token, 'content-type': 'application/json' },
      body: corpo === undefined ? undefined : JSON.stringify(corpo),
      cache: 'no-store',
    });
  } catch {
    endereco = null; // the app went away or restarted on another port
    throw new SemApp('rede');
  }
  if (resposta.status === 403) {
    endereco = null; // a new run of the app drew a new token
    throw new SemApp('token');
  }
  return resposta;
}

async function pedirJson(caminho, corpo) {
  const r = await pedir(caminho, corpo);
  const dados = await r.json();
  if (!dados.ok) throw new Error(dados.erro ?? String(r.status));
  return dados;
}

function mostrarSemApp(sem) {
  $('semApp').hidden = !sem;
  mensagens.hidden = sem;
  texto.disabled = sem;
  enviar.disabled = sem;
}

function bolha(papel, conteudo) {
  const div = document.createElement('div');
  if (papel === 'usuario') {
    div.className = 'msg usuario';
    div.textContent = conteudo;
  } else if (papel === 'ia') {
    div.className = 'msg ia';
    div.append(renderizar(conteudo));
  } else {
    div.className = 'msg nota';
    div.textContent = conteudo;
  }
  mensagens.append(div);
  mensagens.scrollTop = mensagens.scrollHeight;
  return div;
}

function erroNaTela(detalhe) {
  const div = document.createElement('div');
  div.className = 'msg erro';
  div.textContent = t('painel_erro', detalhe);
  mensagens.append(div);
  mensagens.scrollTop = mensagens.scrollHeight;
}

function mostrarVazio() {
  if (!mensagens.children.length) bolha('nota', t('painel_vazio'));
}

async function carregarConversa(id) {
  mensagens.replaceChildren();
  if (id) {
    const c = await pedirJson(`/conversa?id=${encodeURIComponent(id)}`);
    for (const m of c.mensagens) if (m.texto) bolha(m.papel, m.texto);
  }
  mostrarVazio();
}

function mostrarPergunta(p) {
  perguntaAtual = p;
  $('pergunta').hidden = !p;
  if (!p) return;
  $('perguntaTitulo').textContent = p.descricao ? `${p.titulo} — ${p.descricao}` : p.titulo;
  $('perguntaComando').hidden = !p.comando;
  $('perguntaComando').textContent = p.comando ?? '';
  const opcoes = $('perguntaOpcoes');
  opcoes.replaceChildren();
  for (const o of p.opcoes ?? []) {
    const b = document.createElement('button');
    b.textContent = o.nome;
    if (!String(o.tipo).startsWith('allow')) b.className = 'discreto';
    b.addEventListener('click', async () => {
      try {
        await pedirJson('/responder', { opcao: o.id });
      } catch (e) {
        erroNaTela(e.message);
      }
      mostrarPergunta(null);
    });
    opcoes.append(b);
  }
}

function emAndamento(sim) {
  emTurno = sim;
  enviar.disabled = sim;
  parar.hidden = !sim;
}

// Reads the server-sent events of /mensagem: "fala" carries the whole reply so far.
async function lerEventos(resposta, viva) {
  const leitor = resposta.body.getReader();
  const decodificador = new TextDecoder();
  let resto = '';
  for (;;) {
    const { value, done } = await leitor.read();
    if (done) break;
    resto += decodificador.decode(value, { stream: true });
    let fim;
    while ((fim = resto.indexOf('\n\n')) >= 0) {
      const bloco = resto.slice(0, fim);
      resto = resto.slice(fim + 2);
      if (!bloco.startsWith('data: ')) continue;
      let ev;
      try {
        ev = JSON.parse(bloco.slice(6));
      } catch {
        continue;
      }
      if (ev.tipo === 'fala' || ev.tipo === 'fim') {
        viva.replaceChildren(renderizar(ev.texto));
        mensagens.scrollTop = mensagens.scrollHeight;
      }
      if (ev.tipo === 'fim') viva.classList.remove('trabalhando');
      if (ev.tipo === 'pergunta') mostrarPergunta(ev);
      if (ev.tipo === 'erro') {
        viva.classList.remove('trabalhando');
        erroNaTela(ev.texto);
      }
    }
  }
}

async function mandar() {
  const pedido = texto.value.trim();
  if (!pedido || emTurno) return;
  texto.value = '';
  mensagens.querySelector('.msg.nota:only-child')?.remove();
  bolha('usuario', pedido);
  const viva = bolha('ia', '');
  viva.classList.add('trabalhando');
  viva.dataset.trabalhando = t('painel_trabalhando');
  emAndamento(true);
  try {
    const r = await pedir('/mensagem', { texto: pedido });
    if (!r.ok) {
      const dados = await r.json().catch(() => ({}));
      throw new Error(dados.erro ?? String(r.status));
    }
    await lerEventos(r, viva);
  } catch (e) {
    viva.classList.remove('trabalhando');
    if (e instanceof SemApp) mostrarSemApp(true);
    erroNaTela(e.message);
  } finally {
    emAndamento(false);
    mostrarPergunta(null);
  }
}

async function abrirLista() {
  const dados = await pedirJson('/conversas');
  const itens = $('itens');
  itens.replaceChildren();
  for (const c of dados.conversas) {
    const li = document.createElement('li');
    if (c.id === dados.atual) li.className = 'atual';
    li.textContent = c.nome;
    const trecho = document.createElement('span');
    trecho.className = 'trecho';
    trecho.textContent = c.trecho;
    li.append(trecho);
    li.addEventListener('click', async () => {
      $('lista').close();
      try {
        const r = await pedirJson('/abrir', { id: c.id });
        await carregarConversa(r.projeto);
      } catch (e) {
        erroNaTela(e.message);
      }
    });
    itens.append(li);
  }
  $('lista').showModal();
}

function ditar() {
  const Reconhecedor = globalThis.SpeechRecognition || globalThis.webkitSpeechRecognition;
  if (!Reconhecedor) return;
  const r = new Reconhecedor();
  r.lang = chrome.i18n.getUILanguage();
  r.interimResults = false;
  r.onresult = (ev) => {
    const dito = Array.from(ev.results).map((x) => x[0].transcript).join(' ');
    texto.value = texto.value ? `${texto.value} ${dito}` : dito;
    texto.focus();
  };
  r.onerror = (ev) => {
    // The panel cannot ask for the microphone itself; a tab of ours asks once.
    if (ev.error === 'not-allowed') chrome.tabs.create({ url: chrome.runtime.getURL('mic.html') });
  };
  r.start();
}

enviar.addEventListener('click', mandar);
texto.addEventListener('keydown', (ev) => {
  if (ev.key === 'Enter' && !ev.shiftKey) {
    ev.preventDefault();
    mandar();
  }
});
parar.addEventListener('click', () => pedirJson('/parar').catch((e) => erroNaTela(e.message)));
$('nova').addEventListener('click', async () => {
  try {
    await pedirJson('/nova');
    await carregarConversa(null);
  } catch (e) {
    erroNaTela(e.message);
  }
});
$('conversas').addEventListener('click', () => abrirLista().catch((e) => erroNaTela(e.message)));
$('fecharLista').addEventListener('click', () => $('lista').close());
$('ditar').addEventListener('click', ditar);
$('ditar').hidden = !(globalThis.SpeechRecognition || globalThis.webkitSpeechRecognition);

// Until the app answers, look again every few seconds.
async function iniciar() {
  try {
    const estado = await pedirJson('/estado');
    mostrarSemApp(false);
    await carregarConversa(estado.projeto);
    if (estado.pergunta) mostrarPergunta(estado.pergunta);
  } catch (e) {
    if (!(e instanceof SemApp)) erroNaTela(e.message);
    mostrarSemApp(true);
    setTimeout(iniciar, 3000);
  }
}

iniciar();
