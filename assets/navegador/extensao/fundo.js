// Service worker: keeps the native-messaging link to the bridge host, which joins the
// extension to the desktop app and the agent's browser tool. Commands from the host are
// answered here; page work is done by motor.js.
import { Motor } from './motor.js';

const HOST = 'com.tolvendo.ponte';
const VERSAO = chrome.runtime.getManifest().version;
const PADRAO = { pausado: false, seguir: false, seguiuEm: 0 };

let porta = null;        // the native port, while it is open
let conectada = false;   // the host said it is listening
let ultimoErro = '';     // why the last link ended, for the pages
let espera = 5000;       // back-off between reconnection attempts
let proximoPedido = 1;
const pedidosDoPainel = new Map();

const motor = new Motor(async () => {
  await chrome.storage.local.set({ seguiuEm: Date.now() });
});

async function estado() {
  return chrome.storage.local.get(PADRAO);
}

async function relatar(tipo = 'estado') {
  if (!porta) return;
  const s = await estado();
  try {
    porta.postMessage({ tipo, versao: VERSAO, pausado: s.pausado, seguir: s.seguir, seguiuEm: s.seguiuEm });
  } catch {
    // the port closed meanwhile; onDisconnect reconnects
  }
}

function conectar() {
  if (porta) return;
  try {
    porta = chrome.runtime.connectNative(HOST);
  } catch (e) {
    porta = null;
    ultimoErro = String(e?.message ?? e);
    agendarReconexao();
    return;
  }
  porta.onMessage.addListener(aoReceber);
  porta.onDisconnect.addListener(() => {
    ultimoErro = chrome.runtime.lastError?.message ?? '';
    porta = null;
    conectada = false;
    for (const [, responder] of pedidosDoPainel) responder({ erro: 'sem_ponte' });
    pedidosDoPainel.clear();
    agendarReconexao();
  });
  relatar('ola');
}

function agendarReconexao() {
  setTimeout(conectar, espera);
  espera = Math.min(espera * 2, 60000);
}

async function aoReceber(msg) {
  if (!msg || typeof msg !== 'object') return;
  if (msg.tipo === 'pronta') {
    conectada = true;
    espera = 5000;
    return;
  }
  if (msg.tipo === 'painel') {
    const responder = pedidosDoPainel.get(msg.id);
    pedidosDoPainel.delete(msg.id);
    responder?.(msg.erro ? { erro: msg.erro } : { porta: msg.porta, token: msg.token });
    return;
  }
  if (msg.tipo !== 'comando') return;
  let resposta;
  try {
    const resultado = await executar(String(msg.cmd), msg.args && typeof msg.args === 'object' ? msg.args : {});
    resposta = { tipo: 'resposta', id: msg.id, ok: true, resultado };
  } catch (e) {
    resposta = { tipo: 'resposta', id: msg.id, ok: false, erro: String(e?.message ?? e) };
  }
  try {
    porta?.postMessage(resposta);
  } catch {
    // nobody to answer any more
  }
}

async function executar(cmd, args) {
  switch (cmd) {
    case 'estado': {
      const s = await estado();
      return { conectado: true, extensao: { ...s, versao: VERSAO } };
    }
    case 'seguir':
      if (typeof args.ligado !== 'boolean') throw new Error('argumento_invalido');
      await chrome.storage.local.set({ seguir: args.ligado });
      // The host answers "estado" from our last report: report before the answer, so a
      // state asked right after the switch already shows it.
      await relatar();
      return { seguir: args.ligado };
    case 'marcar':
      return { grupo: await motor.marcarPronto() };
    default: {
      const s = await estado();
      if (s.pausado) throw new Error('pausado');
      return motor.executar(cmd, args, s.seguir);
    }
  }
}

// The side panel asks for the desktop app's panel address, which only the host can read.
function pedirPainel() {
  return new Promise((responder) => {
    if (!porta || !conectada) {
      responder({ erro: 'sem_ponte' });
      return;
    }
    const id = proximoPedido++;
    pedidosDoPainel.set(id, responder);
    setTimeout(() => {
      if (pedidosDoPainel.delete(id)) responder({ erro: 'sem_ponte' });
    }, 5000);
    porta.postMessage({ tipo: 'painel', id });
  });
}

chrome.runtime.onMessage.addListener((msg, remetente, responder) => {
  // Only our own pages talk to the service worker.
  if (remetente.id !== chrome.runtime.id || !msg || typeof msg !== 'object') return false;
  if (msg.tipo === 'situacao') {
    estado().then((s) => responder({ conectada, erro: ultimoErro, ...s }));
    return true;
  }
  if (msg.tipo === 'painel') {
    pedirPainel().then(responder);
    return true;
  }
  if (msg.tipo === 'conectar') {
    espera = 5000;
    conectar();
    responder({ ok: true });
    return false;
  }
  return false;
});

// Every change of the switches (popup or agent) reaches the host at once.
chrome.storage.onChanged.addListener((mudancas, area) => {
  if (area === 'local') relatar();
});

chrome.runtime.onInstalled.addListener(async (detalhes) => {
  await chrome.sidePanel.setPanelBehavior({ openPanelOnActionClick: false }).catch(() => {});
  if (detalhes.reason !== 'install') return;
  // Give the host a moment; without it the person needs to install the bridge first.
  setTimeout(() => {
    if (!conectada) chrome.tabs.create({ url: chrome.runtime.getURL('pedir.html') });
  }, 3000);
});

// A service worker that the browser put to sleep wakes on this alarm and links again.
chrome.alarms.create('reconectar', { periodInMinutes: 1 });
chrome.alarms.onAlarm.addListener((alarme) => {
  if (alarme.name === 'reconectar') conectar();
});

conectar();
