'use strict';
// Bridge host of the Tolvendo extension.
//
// The browser starts this program through native messaging when the extension connects to
// "com.tolvendo.ponte", and talks to it on stdin/stdout (each message a 32-bit length in
// native byte order followed by that many bytes of UTF-8 JSON). The desktop app and the
// agent's browser tool cannot reach the extension directly, so this host listens on a
// loopback TCP port and announces the port and a fresh token in ~/.tolvendo/navegador.json.
//
// TCP protocol (one JSON object per line, both ways):
//   client -> {"id": 1, "token": "<token>"}          host -> {"id": 1, "ok": true}
//   client -> {"id": n, "cmd": "...", "args": {...}}  host -> {"id": n, "ok": true, "resultado": {...}}
//                                                       or {"id": n, "ok": false, "erro": "..."}
// "estado" is answered here from the extension's last report; every other command goes to
// the extension, which answers it (the agent's browser tools, navegador-mcp.mjs, send theirs
// this way). Without a connected extension the error is "sem_extensao".
//
// Extension protocol (native messages):
//   extension -> {"tipo": "ola" | "estado", "versao", "pausado", "seguir", "seguiuEm"}
//   host -> {"tipo": "comando", "id", "cmd", "args"};  extension -> {"tipo": "resposta", "id", "ok", "resultado" | "erro"}
//   extension -> {"tipo": "painel", "id"};  host -> {"tipo": "painel", "id", "porta", "token"} | {"tipo": "painel", "id", "erro"}
//     (the side panel learns the desktop app's panel server from ~/.tolvendo/painel.json this way)

const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { StringDecoder } = require('node:string_decoder');

const VERSAO = '1.0.0';
const PASTA = path.join(os.homedir(), '.tolvendo');
const ARQUIVO = path.join(PASTA, 'navegador.json');
const ARQUIVO_PAINEL = path.join(PASTA, 'painel.json');

// A line from a TCP client is a small command; anything longer is not one of ours.
const LIMITE_LINHA = 1024 * 1024;
// Chrome sends at most 64 MiB to a host and accepts at most 1 MiB from it.
const LIMITE_DA_EXTENSAO = 64 * 1024 * 1024;
const LIMITE_PARA_EXTENSAO = 1024 * 1024;
// A client that has not proven the token by then is dropped.
const PRAZO_APRESENTACAO_MS = 5000;
// Page work done by the extension (loading a page, waiting for it) can take a while; the
// agent's tool gives up at 160 s, so answer a little before that.
const PRAZO_COMANDO_MS = 150000;

const token = crypto.randomBytes(24).toString('hex');
const tokenBytes = Buffer.from(token, 'utf8');

let extensao = null; // last state reported by the extension, null until it says hello
let proximoId = 1;
const pendentes = new Map(); // host id -> {resolver, timer}

function log(texto) {
  process.stderr.write(`ponte: ${texto}\n`);
}

// ---- native messaging ----

function enviarParaExtensao(obj) {
  const corpo = Buffer.from(JSON.stringify(obj), 'utf8');
  if (corpo.length > LIMITE_PARA_EXTENSAO) return false;
  const cabeca = Buffer.alloc(4);
  cabeca.writeUInt32LE(corpo.length, 0);
  process.stdout.write(Buffer.concat([cabeca, corpo]));
  return true;
}

let entrada = Buffer.alloc(0);
process.stdin.on('data', (pedaco) => {
  entrada = Buffer.concat([entrada, pedaco]);
  while (entrada.length >= 4) {
    const tamanho = entrada.readUInt32LE(0);
    if (tamanho > LIMITE_DA_EXTENSAO) {
      log('mensagem grande demais da extensão');
      encerrar(1);
      return;
    }
    if (entrada.length < 4 + tamanho) break;
    const corpo = entrada.subarray(4, 4 + tamanho);
    entrada = entrada.subarray(4 + tamanho);
    let msg;
    try {
      msg = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(corpo));
    } catch {
      log('mensagem ilegível da extensão');
      continue;
    }
    if (msg && typeof msg === 'object' && !Array.isArray(msg)) daExtensao(msg);
  }
});
// The browser closes stdin when the extension disconnects or the browser quits.
process.stdin.on('end', () => encerrar(0));
process.stdin.on('error', () => encerrar(0));
process.stdout.on('error', () => encerrar(0));

function estadoDe(msg) {
  const seguiuEm = typeof msg.seguiuEm === 'number' && msg.seguiuEm > 0 ? msg.seguiuEm : 0;
  return {
    pausado: msg.pausado === true,
    seguir: msg.seguir === true,
    seguiuEm,
    versao: typeof msg.versao === 'string' ? msg.versao : '',
  };
}

function daExtensao(msg) {
  switch (msg.tipo) {
    case 'ola':
    case 'estado':
      extensao = estadoDe(msg);
      break;
    case 'resposta': {
      const p = pendentes.get(msg.id);
      if (!p) return;
      pendentes.delete(msg.id);
      clearTimeout(p.timer);
      if (msg.ok === true) {
        const r = msg.resultado;
        p.resolver({ ok: true, resultado: r && typeof r === 'object' && !Array.isArray(r) ? r : {} });
      } else {
        p.resolver({ ok: false, erro: typeof msg.erro === 'string' ? msg.erro : 'falhou' });
      }
      break;
    }
    case 'painel':
      enviarParaExtensao({ tipo: 'painel', id: msg.id, ...lerPainel() });
      break;
    default:
      break;
  }
}

function lerPainel() {
  try {
    const dados = JSON.parse(fs.readFileSync(ARQUIVO_PAINEL, 'utf8'));
    const porta = Math.trunc(Number(dados.porta));
    if (!Number.isInteger(porta) || porta <= 0 || porta > 65535 || typeof dados.token !== 'string')
      return { erro: 'sem_painel' };
    return { porta, token: dados.token };
  } catch {
    return { erro: 'sem_painel' };
  }
}

function pedirAExtensao(cmd, args) {
  return new Promise((resolver) => {
    if (!extensao) {
      resolver({ ok: false, erro: 'sem_extensao' });
      return;
    }
    const id = proximoId++;
    const timer = setTimeout(() => {
      pendentes.delete(id);
      resolver({ ok: false, erro: 'tempo_esgotado' });
    }, PRAZO_COMANDO_MS);
    pendentes.set(id, { resolver, timer });
    if (!enviarParaExtensao({ tipo: 'comando', id, cmd, args })) {
      pendentes.delete(id);
      clearTimeout(timer);
      resolver({ ok: false, erro: 'comando_grande_demais' });
    }
  });
}

// ---- loopback server ----

function tokenConfere(valor) {
  if (typeof valor !== 'string') return false;
  const b = Buffer.from(valor, 'utf8');
  return b.length === tokenBytes.length && crypto.timingSafeEqual(b, tokenBytes);
}

async function atender(cmd, args) {
  if (cmd === 'estado') {
    if (!extensao) return { ok: true, resultado: { conectado: false } };
    return { ok: true, resultado: { conectado: true, extensao: { ...extensao } } };
  }
  return pedirAExtensao(cmd, args);
}

function aoConectar(socket) {
  const decodificador = new StringDecoder('utf8');
  let pendente = '';
  let apresentado = false;
  const prazo = setTimeout(() => socket.destroy(), PRAZO_APRESENTACAO_MS);

  const responder = (obj) => {
    if (!socket.destroyed) socket.write(JSON.stringify(obj) + '\n');
  };

  const linha = (texto) => {
    let msg;
    try {
      msg = JSON.parse(texto);
    } catch {
      msg = null;
    }
    if (!msg || typeof msg !== 'object' || Array.isArray(msg)) {
      responder({ id: null, ok: false, erro: 'linha_invalida' });
      socket.end();
      return;
    }
    if (!apresentado) {
      if (!tokenConfere(msg.token)) {
        responder({ id: msg.id ?? null, ok: false, erro: 'token' });
        socket.end();
        return;
      }
      apresentado = true;
      clearTimeout(prazo);
      responder({ id: msg.id ?? null, ok: true });
      return;
    }
    if (typeof msg.cmd !== 'string' || msg.cmd === '') {
      responder({ id: msg.id ?? null, ok: false, erro: 'sem_comando' });
      return;
    }
    const args = msg.args && typeof msg.args === 'object' && !Array.isArray(msg.args) ? msg.args : {};
    atender(msg.cmd, args).then((r) => responder({ id: msg.id ?? null, ...r }));
  };

  socket.on('data', (pedaco) => {
    pendente += decodificador.write(pedaco);
    let fim;
    while ((fim = pendente.indexOf('\n')) >= 0) {
      const texto = pendente.slice(0, fim);
      pendente = pendente.slice(fim + 1);
      if (texto.trim() !== '') linha(texto);
      if (socket.destroyed) return;
    }
    if (pendente.length > LIMITE_LINHA) socket.destroy();
  });
  socket.on('error', () => {});
  socket.on('close', () => clearTimeout(prazo));
}

const servidor = net.createServer(aoConectar);

function anunciar(porta) {
  fs.mkdirSync(PASTA, { recursive: true, mode: 0o700 });
  // The token is a secret: the file is private from its first byte, and replaced whole.
  const temporario = `${ARQUIVO}.${process.pid}.tmp`;
  fs.writeFileSync(temporario, JSON.stringify({ porta, token }), { mode: 0o600 });
  fs.renameSync(temporario, ARQUIVO);
}

let encerrando = false;
function encerrar(codigo) {
  if (encerrando) return;
  encerrando = true;
  // Another host (another browser or profile) may have announced itself since: only our own
  // announcement is removed.
  try {
    const dados = JSON.parse(fs.readFileSync(ARQUIVO, 'utf8'));
    if (dados.token === token) fs.unlinkSync(ARQUIVO);
  } catch {
    // nothing to remove
  }
  servidor.close();
  process.exit(codigo);
}
process.on('SIGTERM', () => encerrar(0));
process.on('SIGINT', () => encerrar(0));

servidor.on('error', (e) => {
  log(`servidor: ${e.message}`);
  encerrar(1);
});
servidor.listen(0, '127.0.0.1', () => {
  try {
    anunciar(servidor.address().port);
  } catch (e) {
    log(`não anunciou o endereço: ${e.message}`);
    encerrar(1);
    return;
  }
  enviarParaExtensao({ tipo: 'pronta', versao: VERSAO });
});
