'use strict';
// Tolvendo's own agent program: a thin layer in front of the real agent (`opencode acp`).
//
// The engine runs `node motor.cjs` in the project folder; this program starts the real agent
// (the path in TOLVENDO_OPENCODE, else "opencode" on the PATH) with the argument "acp" in the
// same folder and environment, and passes every line of the Agent Client Protocol both ways,
// unchanged but where said below. On top of that it adds what the engine expects and the agent
// lacks:
//   - "plan" updates from the agent's todo-list tool;
//   - diff excerpts ("_meta"."tolvendo"."trechos") on the completing update of an edit;
//   - summaries of a session that can be undone: asked by "tolvendo/compactar" (with its focus),
//     or made here before a prompt once the session has used FRACAO_DO_RESUMO of its window.
//     The summary is written in a copy of the session and seeds a fresh session, which the
//     engine's session id then stands for (the lines naming either are rewritten); the session
//     before stays alive, and "tolvendo/desfazer_resumo" points the id back at it (the next
//     prompt then tells the agent when work went on after the summary).
//     "tolvendo_compactar" updates report each one, with the agent's own token counts, and usage
//     updates gain "resumirEm";
//   - the agent's own summaries (when one request outgrows the window), seen on its event
//     stream: kept out of the reply and reported as "tolvendo_compactar" "etapa".
// Its own requests to the agent carry text ids with the prefix below, which the engine (whose
// ids are numbers) never uses; their answers and the updates they cause stay here.
//
// Facts about the pinned agent (opencode 1.19.5) this relies on:
//   - Its todo-list tool is titled "todowrite" on the tool call; the list is rawInput.todos on
//     the in-progress update and rawOutput.metadata.todos on the completed one (the completed
//     update's title is "<n> todos", so the tool is known by its id).
//   - Its edit tools ("edit", "write") have kind "edit" and rawInput.filePath. Without a
//     permission question the file is written before the tool call is even announced, so a
//     read when the call shows up may already see the new text. The completed "edit" carries
//     the agent's own unified patch in rawOutput.metadata.filediff.patch (and .diff), with the
//     common indentation of its lines cut off; a completed "write" says in
//     rawOutput.metadata.exists whether the file was there before. A permission question
//     carries the whole file before and after as content [{type "diff", path, oldText, newText}].
//   - "session/fork" {sessionId, cwd, mcpServers} copies a session and answers with the copy's
//     "sessionId", after replaying up to its last 20 messages as updates of that new id.
//     Sessions made by "session/new" or copied live on side by side until "session/close".
//     Every update names its session as the first member of its params.
//   - "usage_update" comes once, at the end of each prompt: "used" is the context of the
//     session's last model call (its input and cache tokens), "size" the model's window.
//   - Its own summary of a session (after a model call outgrew the window) streams as
//     agent_message_chunk under the summary's messageId, and nothing in the protocol marks it.
//     Its HTTP server on 127.0.0.1 (basic auth "opencode" with OPENCODE_SERVER_PASSWORD) sends,
//     on GET /event, "message.updated" with info.summary true for that message as it starts,
//     "session.compacted" once it is done, and each finished model call's tokens.
//   - Its own request ids are numbers from 0; it accepts text ids in ours.
//   - It leaves ~0.06 s after its standard input closes.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

// The engine drops a longer line; so does this layer, in both directions.
const LIMITE_DA_LINHA = 64 * 1024 * 1024;
// Larger files get no excerpts: reading and diffing them costs more than the excerpt is worth.
const LIMITE_DO_ARQUIVO = 512 * 1024;
// Edit distance (in lines) past which the diff stops looking for common lines in the middle.
const LIMITE_DO_DIFF = 4000;
// Context lines kept around each change in an excerpt.
const CONTEXTO = 2;
// After our standard input closes, how long the agent gets to leave on its own.
const ESPERA_DO_FIM_MS = 3000;
// After the agent exits, how long its standard output may stay open (held by a grandchild).
const ESPERA_DA_SAIDA_MS = 2000;
// Texts of files the layer saw last, for an edit whose "before" came too late to read.
const MEMORIA_DE_ARQUIVOS = 32;
// Time limit of the layer's own short requests to the agent (options, new sessions, copies).
const LIMITE_CURTO_MS = 30000;
const PREFIXO = 'tolvendo:';
const LF = Buffer.from('\n');

const pasta = process.cwd();
let pastaReal = pasta;
try {
    pastaReal = fs.realpathSync(pasta);
} catch {}

function anotar(texto) {
    process.stderr.write('motor.cjs: ' + texto + '\n');
}

function lerJson(linha) {
    try {
        const v = JSON.parse(linha.toString('utf8'));
        return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
    } catch {
        return null;
    }
}

function objeto(v) {
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
}

// --- Framing --------------------------------------------------------------------------------

// Splits a byte stream into lines (without their "\n"), whatever the chunking. A line past the
// limit is dropped up to its line feed.
class Linhas {
    constructor(aoLer, nome) {
        this.aoLer = aoLer;
        this.nome = nome;
        this.partes = [];
        this.tamanho = 0;
        this.descartando = false;
    }
    receber(pedaco) {
        let inicio = 0;
        for (;;) {
            const fim = pedaco.indexOf(10, inicio);
            if (fim < 0)
                break;
            const resto = pedaco.subarray(inicio, fim);
            if (this.descartando) {
                this.descartando = false;
            } else if (this.tamanho + resto.length > LIMITE_DA_LINHA) {
                this.partes = [];
                this.tamanho = 0;
                anotar('linha longa demais descartada (' + this.nome + ')');
            } else {
                const linha = this.partes.length ? Buffer.concat([...this.partes, resto]) : resto;
                this.partes = [];
                this.tamanho = 0;
                this.aoLer(linha);
            }
            inicio = fim + 1;
        }
        if (inicio >= pedaco.length || this.descartando)
            return;
        const sobra = pedaco.subarray(inicio);
        if (this.tamanho + sobra.length > LIMITE_DA_LINHA) {
            this.partes = [];
            this.tamanho = 0;
            this.descartando = true;
            anotar('linha longa demais descartada (' + this.nome + ')');
            return;
        }
        // Copied: the stream may reuse its buffer.
        this.partes.push(Buffer.from(sobra));
        this.tamanho += sobra.length;
    }
    // What is left without a line feed at the end of the stream.
    sobra() {
        const s = this.descartando ? Buffer.alloc(0) : Buffer.concat(this.partes);
        this.partes = [];
        this.tamanho = 0;
        return s;
    }
}

// --- The agent ------------------------------------------------------------------------------

const programa = process.env.TOLVENDO_OPENCODE || 'opencode';
const agente = spawn(programa, ['acp'], {
    cwd: pasta,
    env: process.env,
    stdio: ['pipe', 'pipe', 'inherit'],
});

let saindo = false;
let codigoDoAgente = null;
let saidaDoAgenteAcabou = false;
let motorSumiu = false;

// To the engine. While its pipe is full, the agent is not read: nothing piles up here.
function paraMotor(bytes) {
    if (motorSumiu)
        return;
    const cabe = process.stdout.write(bytes.length && bytes[bytes.length - 1] === 10 ? bytes
                                                                                   : Buffer.concat([bytes, LF]));
    if (!cabe && !agente.stdout.isPaused()) {
        agente.stdout.pause();
        process.stdout.once('drain', () => agente.stdout.resume());
    }
}

function mensagemParaMotor(mensagem) {
    paraMotor(Buffer.from(JSON.stringify(mensagem) + '\n'));
}

// To the agent, with the same care the other way.
function paraAgente(bytes) {
    if (!agente.stdin.writable)
        return;
    if (!agente.stdin.write(bytes) && !process.stdin.isPaused()) {
        process.stdin.pause();
        agente.stdin.once('drain', () => process.stdin.resume());
    }
}

// Requests of our own to the agent, by id. Past its time limit one is given up (and its late
// answer dropped).
const pendentes = new Map();
let proximoId = 0;

function pedirAoAgente(metodo, params, limiteMs = LIMITE_CURTO_MS) {
    const id = PREFIXO + ++proximoId;
    return new Promise((resolver, rejeitar) => {
        const relogio = setTimeout(() => {
            pendentes.delete(id);
            const erro = new Error(metodo + ' sem resposta em ' + limiteMs + ' ms');
            erro.semResposta = true;
            rejeitar(erro);
        }, limiteMs);
        pendentes.set(id, {
            resolver: (v) => {
                clearTimeout(relogio);
                resolver(v);
            },
            rejeitar: (e) => {
                clearTimeout(relogio);
                rejeitar(e);
            },
        });
        paraAgente(Buffer.from(JSON.stringify({ jsonrpc: '2.0', id, method: metodo, params }) + '\n'));
    });
}

function avisarAgente(metodo, params) {
    paraAgente(Buffer.from(JSON.stringify({ jsonrpc: '2.0', method: metodo, params }) + '\n'));
}

function falharPendentes(motivo) {
    for (const { rejeitar } of pendentes.values())
        rejeitar(new Error(motivo));
    pendentes.clear();
}

// --- Plans ----------------------------------------------------------------------------------

const planos = new Map(); // sessionId -> the last plan sent, as JSON text

function aviso(sessao, update) {
    mensagemParaMotor({ jsonrpc: '2.0', method: 'session/update', params: { sessionId: sessao, update } });
}

function enviarPlano(sessao, todos) {
    if (!Array.isArray(todos))
        return;
    const entries = [];
    for (const t of todos) {
        if (!t || typeof t !== 'object')
            continue;
        entries.push({
            content: typeof t.content === 'string' ? t.content : String(t.content ?? ''),
            status: typeof t.status === 'string' ? t.status : 'pending',
            priority: typeof t.priority === 'string' ? t.priority : 'medium',
        });
    }
    const texto = JSON.stringify(entries);
    if (planos.get(sessao) === texto)
        return;
    planos.set(sessao, texto);
    if (planos.size > 64)
        planos.delete(planos.keys().next().value);
    aviso(sessao, { sessionUpdate: 'plan', entries });
}

// --- Files and line diffs -------------------------------------------------------------------

// The real path of a path the agent names, when it lies strictly inside the project folder;
// null otherwise. A file not there yet is judged by the nearest folder above it that is.
function dentroDaPasta(caminho) {
    if (typeof caminho !== 'string' || !caminho)
        return null;
    let alvo = path.resolve(pasta, caminho);
    const resto = [];
    let real = null;
    for (;;) {
        try {
            real = fs.realpathSync(alvo);
            break;
        } catch (e) {
            if (e.code !== 'ENOENT' && e.code !== 'ENOTDIR')
                return null;
            const acima = path.dirname(alvo);
            if (acima === alvo)
                return null;
            resto.unshift(path.basename(alvo));
            alvo = acima;
        }
    }
    real = path.join(real, ...resto);
    const relativo = path.relative(pastaReal, real);
    if (!relativo || relativo === '..' || relativo.startsWith('..' + path.sep) || path.isAbsolute(relativo))
        return null;
    return real;
}

// {real, texto} for a readable text file inside the folder, {real, ausente} when there is no
// file there, null when it cannot be used (outside, too large, not a plain text file).
function lerTexto(caminho) {
    const real = dentroDaPasta(caminho);
    if (!real)
        return null;
    let fd;
    try {
        // No blocking on a FIFO, no following a link swapped in since the check.
        fd = fs.openSync(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOFOLLOW);
    } catch (e) {
        return e.code === 'ENOENT' ? { real, ausente: true } : null;
    }
    try {
        const st = fs.fstatSync(fd);
        if (!st.isFile() || st.size > LIMITE_DO_ARQUIVO)
            return null;
        const bytes = Buffer.alloc(st.size);
        let lidos = 0;
        while (lidos < bytes.length) {
            const n = fs.readSync(fd, bytes, lidos, bytes.length - lidos, null);
            if (n <= 0)
                break;
            lidos += n;
        }
        const conteudo = bytes.subarray(0, lidos);
        if (conteudo.includes(0))
            return null;
        return { real, texto: conteudo.toString('utf8') };
    } catch {
        return null;
    } finally {
        fs.closeSync(fd);
    }
}

// Lines of a text: no byte-order mark, CRLF as LF, the final line feed ending the last line.
function linhasDe(texto) {
    let t = texto.replace(/^\uFEFF/, '').replace(/\r\n/g, '\n');
    if (!t)
        return [];
    if (t.endsWith('\n'))
        t = t.slice(0, -1);
    return t.split('\n');
}

// The edit script from a to b: [op, line] with op " ", "-" or "+". Common ends are peeled
// off first; the middle is Myers' greedy diff, given up past LIMITE_DO_DIFF (all of the
// middle removed, then all added).
function diferencas(a, b) {
    let ini = 0;
    while (ini < a.length && ini < b.length && a[ini] === b[ini])
        ini++;
    let fimA = a.length;
    let fimB = b.length;
    while (fimA > ini && fimB > ini && a[fimA - 1] === b[fimB - 1]) {
        fimA--;
        fimB--;
    }
    const meio = meioDoDiff(a.slice(ini, fimA), b.slice(ini, fimB));
    const script = [];
    for (let i = 0; i < ini; i++)
        script.push([' ', a[i]]);
    script.push(...meio);
    for (let i = fimA; i < a.length; i++)
        script.push([' ', a[i]]);
    return script;
}

function meioDoDiff(a, b) {
    const n = a.length;
    const m = b.length;
    const tudo = () => [...a.map((l) => ['-', l]), ...b.map((l) => ['+', l])];
    if (!n || !m)
        return tudo();
    const maximo = Math.min(n + m, LIMITE_DO_DIFF);
    const deslocamento = maximo + 1;
    let v = new Int32Array(2 * maximo + 3);
    const historico = [];
    for (let d = 0; d <= maximo; d++) {
        historico.push(v.slice());
        for (let k = -d; k <= d; k += 2) {
            let x;
            if (k === -d || (k !== d && v[k - 1 + deslocamento] < v[k + 1 + deslocamento]))
                x = v[k + 1 + deslocamento];
            else
                x = v[k - 1 + deslocamento] + 1;
            let y = x - k;
            while (x < n && y < m && a[x] === b[y]) {
                x++;
                y++;
            }
            v[k + deslocamento] = x;
            if (x >= n && y >= m)
                return caminhoDoDiff(historico, d, a, b, deslocamento);
        }
    }
    return tudo();
}

// Walks the saved frontiers back from (n, m) to rebuild the script.
function caminhoDoDiff(historico, dFinal, a, b, deslocamento) {
    const script = [];
    let x = a.length;
    let y = b.length;
    for (let d = dFinal; d > 0; d--) {
        const v = historico[d];
        const k = x - y;
        const veioDeCima = k === -d || (k !== d && v[k - 1 + deslocamento] < v[k + 1 + deslocamento]);
        const kAntes = veioDeCima ? k + 1 : k - 1;
        const xAntes = v[kAntes + deslocamento];
        const yAntes = xAntes - kAntes;
        while (x > xAntes && y > yAntes) {
            script.push([' ', a[--x]]);
            y--;
        }
        if (veioDeCima)
            script.push(['+', b[--y]]);
        else
            script.push(['-', a[--x]]);
    }
    while (x > 0 && y > 0) {
        script.push([' ', a[--x]]);
        y--;
    }
    return script.reverse();
}

// The excerpts of a change: one {"l": [...]} per group of changed lines with CONTEXTO lines
// of context around it; added lines begin with "+", removed with "-", context with a blank.
function trechos(antes, depois) {
    const script = diferencas(linhasDe(antes), linhasDe(depois));
    const grupos = [];
    let atual = null;
    let ultimaMudanca = -Infinity;
    for (let i = 0; i < script.length; i++) {
        if (script[i][0] === ' ')
            continue;
        if (atual && i - ultimaMudanca <= 2 * CONTEXTO + 1) {
            atual.fim = i;
        } else {
            atual = { inicio: i, fim: i };
            grupos.push(atual);
        }
        ultimaMudanca = i;
    }
    return grupos.map((g) => {
        const de = Math.max(0, g.inicio - CONTEXTO);
        const ate = Math.min(script.length - 1, g.fim + CONTEXTO);
        return { l: script.slice(de, ate + 1).map(([op, linha]) => op + linha) };
    });
}

// The text before an edit, rebuilt from the text after it and the agent's unified patch.
// The pinned agent cuts the indentation common to every line of its patch; that width is
// measured on the first line the patch and the file share. Undefined when it does not fit.
function desfazerPatch(depois, patch) {
    if (typeof patch !== 'string' || !patch.includes('@@'))
        return undefined;
    const hunks = [];
    let h = null;
    for (const linha of patch.split('\n')) {
        const m = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@/.exec(linha);
        if (m) {
            h = { novoInicio: +m[3], novoTotal: m[4] === undefined ? 1 : +m[4], linhas: [], velhas: 0, novas: 0,
                  velhoTotal: m[2] === undefined ? 1 : +m[2] };
            hunks.push(h);
            continue;
        }
        if (!h || (h.velhas >= h.velhoTotal && h.novas >= h.novoTotal))
            continue;
        const op = linha[0];
        if (op === ' ' || op === '' || op === undefined) {
            h.linhas.push([' ', linha.slice(1)]);
            h.velhas++;
            h.novas++;
        } else if (op === '-') {
            h.linhas.push(['-', linha.slice(1)]);
            h.velhas++;
        } else if (op === '+') {
            h.linhas.push(['+', linha.slice(1)]);
            h.novas++;
        }
    }
    if (!hunks.length)
        return undefined;
    const atual = linhasDe(depois);
    const inicioDe = (hunk) => hunk.novoInicio - (hunk.novoTotal === 0 ? 0 : 1);

    // The cut width and the indentation it took, from the first non-blank shared line.
    let corte = 0;
    let recuo = '';
    procura: for (const hunk of hunks) {
        let pos = inicioDe(hunk);
        for (const [op, texto] of hunk.linhas) {
            if (op === '-')
                continue;
            const l = atual[pos++];
            if (l === undefined)
                return undefined;
            if (!texto.trim())
                continue;
            if (!l.endsWith(texto) || l.slice(0, l.length - texto.length).trim())
                return undefined;
            corte = l.length - texto.length;
            recuo = l.slice(0, corte);
            break procura;
        }
    }
    const casa = (l, texto) =>
        l.length === texto.length + corte && l.endsWith(texto) && !l.slice(0, corte).trim() ||
        (!texto && !l.trim() && l.length <= corte);

    const antes = [];
    let pos = 0;
    for (const hunk of hunks) {
        const inicio = inicioDe(hunk);
        if (inicio < pos || inicio > atual.length)
            return undefined;
        while (pos < inicio)
            antes.push(atual[pos++]);
        for (const [op, texto] of hunk.linhas) {
            if (op === '-') {
                antes.push(texto ? recuo + texto : texto);
                continue;
            }
            const l = atual[pos];
            if (l === undefined || !casa(l, texto))
                return undefined;
            if (op === ' ')
                antes.push(l);
            pos++;
        }
    }
    while (pos < atual.length)
        antes.push(atual[pos++]);
    return antes.length ? antes.join('\n') + '\n' : '';
}

// --- Tool calls -----------------------------------------------------------------------------

const chamadas = new Map(); // toolCallId -> what is known of the call
const memoria = new Map(); // real path -> text after the agent's last change the layer saw
const perguntas = new Map(); // toolCallId -> {path, oldText} of its permission question

function lembrar(mapa, chave, valor, limite) {
    mapa.delete(chave);
    mapa.set(chave, valor);
    while (mapa.size > limite)
        mapa.delete(mapa.keys().next().value);
}

function caminhoDaChamada(u) {
    const entrada = objeto(u.rawInput);
    for (const chave of ['filePath', 'path', 'file', 'file_path'])
        if (typeof entrada[chave] === 'string' && entrada[chave])
            return entrada[chave];
    if (Array.isArray(u.locations))
        for (const l of u.locations)
            if (l && typeof l.path === 'string' && l.path)
                return l.path;
    return null;
}

// The text before the edit of a completed call, from the most certain source there is.
function textoAntes(chamada, u, depois) {
    const pergunta = perguntas.get(chamada.id);
    if (pergunta && dentroDaPasta(pergunta.path) === depois.real && typeof pergunta.oldText === 'string')
        return pergunta.oldText;
    const meta = objeto(objeto(u.rawOutput).metadata);
    const patch = objeto(meta.filediff).patch ?? meta.diff;
    if (!depois.ausente) {
        const desfeito = desfazerPatch(depois.texto, patch);
        if (desfeito !== undefined)
            return desfeito;
    }
    if (meta.exists === false)
        return '';
    if (memoria.has(depois.real))
        return memoria.get(depois.real);
    if (chamada.antes && chamada.antes.real === depois.real)
        return chamada.antes.ausente ? '' : chamada.antes.texto;
    return undefined;
}

// Handles one tool_call or tool_call_update; returns the line to pass on (changed or not)
// and what to send after it.
function ferramenta(linha, mensagem, sessao, u) {
    const id = typeof u.toolCallId === 'string' ? u.toolCallId : String(u.toolCallId ?? '');
    let chamada = chamadas.get(id);
    if (!chamada) {
        chamada = { id, titulo: typeof u.title === 'string' ? u.title : '', tipo: u.kind, antes: null };
        lembrar(chamadas, id, chamada, 1000);
    }
    if (!chamada.tipo && typeof u.kind === 'string')
        chamada.tipo = u.kind;
    const status = u.status;
    const terminou = status === 'completed' || status === 'failed';
    const depoisDela = [];

    if (chamada.titulo === 'todowrite' && status !== 'failed') {
        const todos = objeto(objeto(u.rawOutput).metadata).todos ?? objeto(u.rawInput).todos;
        if (Array.isArray(todos))
            depoisDela.push(() => enviarPlano(sessao, todos));
    }

    if (chamada.tipo === 'edit') {
        const caminho = caminhoDaChamada(u);
        // The text as the call first names the file: right when a question holds the tool.
        if (caminho && !chamada.antes && !terminou)
            chamada.antes = lerTexto(caminho);
        if (caminho)
            chamada.caminho = caminho;
        if (status === 'completed' && chamada.caminho) {
            const depois = lerTexto(chamada.caminho);
            if (depois) {
                const antes = textoAntes(chamada, u, depois);
                const texto = depois.ausente ? '' : depois.texto;
                if (!depois.ausente)
                    lembrar(memoria, depois.real, texto, MEMORIA_DE_ARQUIVOS);
                if (antes !== undefined && antes !== texto) {
                    const item = { type: 'diff', path: path.resolve(pasta, chamada.caminho), _meta: { tolvendo: { trechos: trechos(antes, texto) } } };
                    u.content = [...(Array.isArray(u.content) ? u.content : []), item];
                    linha = Buffer.from(JSON.stringify(mensagem));
                }
            }
        }
    }
    if (terminou) {
        chamadas.delete(id);
        perguntas.delete(id);
    }
    return { linha, depoisDela };
}

// --- Sessions -------------------------------------------------------------------------------
//
// The engine keeps talking to the session id it created. A summary made here starts a fresh
// agent session seeded with the summary and points the engine's id at it, keeping the session
// before it alive in the agent, so that an undo can point the id back. Only this layer knows
// both ids: where they differ, the lines between the engine and the agent are rewritten.

// Share of the context window at which a session is summarised here before its next prompt:
// below the agent's own point (the window less its output reserve), so that the usual summary is
// this layer's, which keeps a focus, reports its real sizes and can be undone.
const FRACAO_DO_RESUMO = 0.75;
// Undo steps kept per session; each keeps an agent session alive in the agent.
const DESFAZER_MAX = 8;
// Time limits of the layer's own prompts (the summary call reads the whole context); with the
// short requests around them, about within the engine's limits for a summary (180 s for one
// asked on a change of subject, 300 s otherwise).
const LIMITE_DO_RESUMO_MS = 120000;
const LIMITE_DA_SEMENTE_MS = 45000;
// While a held prompt waits for a summary, how often the engine hears that the session lives
// (its watchdog takes a long silence for a stuck model).
const SINAL_DE_VIDA_MS = 15000;
const SESSOES_MAX = 256;

class Sessao {
    constructor(id, params) {
        this.id = id; // the engine's id
        this.atual = id; // the agent session it stands for now
        this.anteriores = []; // {id, prompts} of the sessions before each summary, newest last
        this.prompts = 0; // the engine's prompts its current agent session has had
        // An undo left the engine's prompts of a summarised session behind: the next prompt
        // tells the agent that work went on beyond what its session holds.
        this.voltou = false;
        this.cwd = typeof params.cwd === 'string' ? params.cwd : pasta;
        this.mcpServers = Array.isArray(params.mcpServers) ? params.mcpServers : [];
        this.opcoes = new Map(); // what the engine set: key -> {metodo, params without sessionId}
        this.emVoo = new Set(); // ids of the engine's prompts in flight
        this.ocupada = null; // a summary or an undo under way: {interna, cancelado}
        this.retidos = []; // the engine's prompts held until it ends
        // No summary made here by itself until "used" passes this: one failed there, or the person
        // undid one and wants the whole conversation.
        this.semResumoAte = -1;
    }
}

const sessoes = new Map(); // the engine's session id -> Sessao, the least recently used first
const porSessaoDoAgente = new Map(); // agent session id -> Sessao, where it is not the engine's id
const internas = new Map(); // agent session id -> what a prompt of the layer's own collects there
const guardadas = new Set(); // agent sessions kept for an undo: nothing of theirs reaches the engine
const usos = new Map(); // agent session id -> {used, size} of its last usage update
const pedidosDoMotor = new Map(); // the engine's request id -> what its answer means here
let copiasEmVoo = 0; // forks asked for and not answered yet

function sessaoDoMotor(id, criar = true) {
    if (typeof id !== 'string' || !id)
        return null;
    let s = sessoes.get(id);
    if (!s && !criar)
        return null;
    if (!s)
        s = new Sessao(id, {});
    sessoes.delete(id);
    sessoes.set(id, s);
    if (sessoes.size > SESSOES_MAX)
        for (const [chave, velha] of sessoes)
            if (velha.atual === velha.id && !velha.anteriores.length && !velha.ocupada) {
                sessoes.delete(chave);
                break;
            }
    return s;
}

// The engine's id for an agent session, when the engine knows that session.
function motorDe(sessaoDoAgente) {
    const s = porSessaoDoAgente.get(sessaoDoAgente);
    if (s)
        return s.id;
    if (internas.has(sessaoDoAgente) || guardadas.has(sessaoDoAgente))
        return null;
    return sessoes.has(sessaoDoAgente) ? sessaoDoAgente : null;
}

function apontar(s, alvo) {
    if (s.atual !== s.id)
        porSessaoDoAgente.delete(s.atual);
    s.atual = alvo;
    guardadas.delete(alvo);
    if (alvo !== s.id)
        porSessaoDoAgente.set(alvo, s);
}

function fecharSessao(id) {
    pedirAoAgente('session/close', { sessionId: id })
        .catch(() => {})
        .finally(() => {
            internas.delete(id);
            guardadas.delete(id);
            usos.delete(id);
        });
}

function guardarOpcao(s, metodo, params) {
    const chave = metodo === 'session/set_config_option' ? 'config:' + params.configId : metodo;
    const { sessionId, ...resto } = params;
    s.opcoes.delete(chave);
    s.opcoes.set(chave, { metodo, params: resto });
}

function ehModo(chave) {
    return chave === 'config:mode' || chave === 'session/set_mode';
}

// What the engine set on its session, set again on another agent session; a failure leaves that
// option as the agent has it. `modo`, when given, stands for the engine's mode and must pass.
async function aplicarOpcoes(s, alvo, modo) {
    for (const [chave, { metodo, params }] of s.opcoes) {
        if (modo && ehModo(chave))
            continue;
        await pedirAoAgente(metodo, { ...params, sessionId: alvo }).catch((e) =>
            anotar('opção ' + chave + ' não passou: ' + e.message));
    }
    if (modo)
        await definirModo(alvo, modo);
}

// Throws when the agent refuses it: the layer's own prompts run only in plan mode, where the
// agent edits nothing (its edits need no question in the application's configuration).
function definirModo(alvo, modo) {
    return pedirAoAgente('session/set_config_option',
                         { sessionId: alvo, configId: 'mode', type: 'id', value: modo });
}

// The engine's mode again (the agent's default, "build", when it never set one).
async function restaurarModo(s, alvo) {
    for (const [chave, { metodo, params }] of s.opcoes)
        if (ehModo(chave))
            return pedirAoAgente(metodo, { ...params, sessionId: alvo }).catch(() => {});
    return definirModo(alvo, 'build').catch((e) => anotar('modo build não passou: ' + e.message));
}

function avisarUso(s, used, size) {
    const update = { sessionUpdate: 'usage_update', used, size };
    if (size > 0)
        update.resumirEm = Math.floor(size * FRACAO_DO_RESUMO);
    aviso(s.id, update);
}

// --- Summaries and their undo ---------------------------------------------------------------

function responder(id, resultado) {
    mensagemParaMotor({ jsonrpc: '2.0', id, result: resultado });
}

function responderErro(id, codigo, texto) {
    mensagemParaMotor({ jsonrpc: '2.0', id, error: { code: codigo, message: texto } });
}

function textoDoResumo(foco, assuntoNovo) {
    let t = '[Platform note] Summarize this conversation so that the work can go on in a fresh ' +
        'session that has only your summary. Keep what is in progress, what is still open, the ' +
        'decisions taken, the files that matter and the next step. Write in the language of the ' +
        'conversation. Use no tools: answer with the summary alone.';
    if (assuntoNovo)
        t += ' The person is moving on to a new subject: keep it short, a few lines with ' +
            'whatever was left pending.';
    if (foco)
        t += '\n\nKeep above all: ' + foco;
    return t;
}

function textoDaSemente(resumo) {
    return '[Platform note] This session continues an earlier conversation with the person, ' +
        'summarized to free the context. The summary:\n\n' + resumo + '\n\nDo nothing about it ' +
        'now and answer only "ok": the next message goes on with the work.';
}

function idDeSessao(resultado) {
    const id = objeto(resultado).sessionId;
    if (typeof id !== 'string' || !id)
        throw new Error('resposta sem sessionId');
    return id;
}

// A prompt of the layer's own in an agent session whose lines stay here: the text of its first
// message, the "used" of its usage update and how it stopped. A cancel of the engine's session
// reaches it through `s.ocupada.interna`.
async function promptInterno(s, sessao, texto, limiteMs) {
    const coleta = { texto: '', mensagem: undefined, usado: undefined, tamanho: undefined };
    internas.set(sessao, coleta);
    s.ocupada.interna = sessao;
    try {
        const r = await pedirAoAgente('session/prompt',
                                      { sessionId: sessao, prompt: [{ type: 'text', text: texto }] },
                                      limiteMs);
        coleta.parada = objeto(r).stopReason;
    } catch (e) {
        // Given up: the agent may still be at it.
        if (e.semResposta)
            avisarAgente('session/cancel', { sessionId: sessao });
        throw e;
    } finally {
        s.ocupada.interna = null;
    }
    return coleta;
}

function coletar(sessao, linha) {
    const coleta = internas.get(sessao);
    if (!linha.includes('"agent_message_chunk"') && !linha.includes('"usage_update"'))
        return;
    const u = objeto(objeto(objeto(lerJson(linha)).params).update);
    if (u.sessionUpdate === 'usage_update' && typeof u.used === 'number') {
        coleta.usado = Math.trunc(u.used);
        coleta.tamanho = typeof u.size === 'number' ? Math.trunc(u.size) : undefined;
    } else if (u.sessionUpdate === 'agent_message_chunk') {
        // Only its first message: should the agent summarise this copy by itself, or go on
        // after the summary, that is not part of it.
        const mensagem = u.messageId ?? null;
        if (coleta.mensagem === undefined && !resumosDoAgente.has(mensagem))
            coleta.mensagem = mensagem;
        if (mensagem === coleta.mensagem && u.content && typeof u.content.text === 'string')
            coleta.texto += u.content.text;
    }
}

// Summarises the engine's session `s`, reporting to the engine with "tolvendo_compactar"
// updates: the summary is written in a copy of the session (so the one kept for an undo does not
// hold it), then a fresh session is seeded with it, in plan mode so that it edits nothing, and
// takes the engine's id. Its sizes are the agent's own counts: the last context before, and the
// context of the seeded session.
async function resumir(s, { foco, assuntoNovo, manual }) {
    const base = { sessionUpdate: 'tolvendo_compactar', manual, assuntoNovo };
    const anterior = s.atual;
    const usoAntes = usos.get(anterior);
    s.ocupada = { interna: null, cancelado: false };
    aviso(s.id, { ...base, estado: 'resumindo' });
    let copia = null;
    let nova = null;
    let feito = null;
    try {
        copiasEmVoo++;
        try {
            copia = idDeSessao(await pedirAoAgente(
                'session/fork', { sessionId: anterior, cwd: s.cwd, mcpServers: s.mcpServers }));
        } finally {
            copiasEmVoo--;
        }
        internas.set(copia, {});
        if (s.ocupada.cancelado)
            throw new Error('cancelado');
        await definirModo(copia, 'plan');
        const resumo =
            await promptInterno(s, copia, textoDoResumo(foco, assuntoNovo), LIMITE_DO_RESUMO_MS);
        const texto = resumo.texto.trim();
        if (s.ocupada.cancelado || resumo.parada !== 'end_turn' || !texto)
            throw new Error('o resumo não saiu (' + (resumo.parada ?? '?') + ')');

        nova = idDeSessao(
            await pedirAoAgente('session/new', { cwd: s.cwd, mcpServers: s.mcpServers }));
        internas.set(nova, {});
        await aplicarOpcoes(s, nova, 'plan');
        const semente = await promptInterno(s, nova, textoDaSemente(texto), LIMITE_DA_SEMENTE_MS);
        if (s.ocupada.cancelado || semente.parada !== 'end_turn')
            throw new Error('a sessão nova não recebeu o resumo (' + (semente.parada ?? '?') + ')');
        await restaurarModo(s, nova);

        s.anteriores.push({ id: anterior, prompts: s.prompts });
        s.prompts = 0;
        guardadas.add(anterior);
        while (s.anteriores.length > DESFAZER_MAX)
            fecharSessao(s.anteriores.shift().id);
        internas.delete(nova);
        apontar(s, nova);
        feito = {
            antes: usoAntes ? usoAntes.used : resumo.usado,
            depois: semente.usado,
            tamanho: semente.tamanho ?? (usoAntes ? usoAntes.size : undefined),
        };
    } catch (e) {
        anotar('resumo: ' + (e && e.message ? e.message : String(e)));
        if (nova)
            fecharSessao(nova);
    }
    if (copia)
        fecharSessao(copia);
    const cancelado = s.ocupada.cancelado;
    s.ocupada = null;
    const tamanhos = {};
    const antes = feito ? feito.antes : usoAntes && usoAntes.used;
    if (antes !== undefined)
        tamanhos.antes = antes;
    if (feito && feito.depois !== undefined)
        tamanhos.depois = feito.depois;
    aviso(s.id, { ...base, estado: feito ? 'resumida' : 'mantida', ...tamanhos });
    if (feito && feito.depois !== undefined)
        avisarUso(s, feito.depois, feito.tamanho ?? 0);
    return { feito: !!feito, cancelado };
}

// The engine's prompts that waited for a summary: on to the session it left, or answered as
// cancelled when the person cancelled meanwhile.
function soltarRetidos(s, cancelado) {
    const retidos = s.retidos;
    s.retidos = [];
    for (const m of retidos) {
        if (cancelado) {
            responder(m.id, { stopReason: 'cancelled' });
            continue;
        }
        emVoo(s, m);
        m.params.sessionId = s.atual;
        mensagemParaAgente(m);
    }
}

const NOTA_DA_VOLTA = '[Platform note] This conversation was summarized and went on from the ' +
    'summary; the person then undid the summary, so what was done after it is not in this ' +
    'conversation. The project files hold its results: read the files a request touches before ' +
    'relying on what is above.';

// One of the engine's prompts on its way to the agent; true when it changed.
function emVoo(s, m) {
    s.emVoo.add(m.id);
    pedidosDoMotor.set(m.id, { tipo: 'prompt', sessao: s });
    s.prompts++;
    if (!s.voltou || !Array.isArray(m.params.prompt))
        return false;
    s.voltou = false;
    m.params.prompt = [{ type: 'text', text: NOTA_DA_VOLTA }, ...m.params.prompt];
    return true;
}

function precisaResumir(s) {
    if (s.emVoo.size)
        return false;
    const uso = usos.get(s.atual);
    if (!uso || !(uso.size > 0))
        return false;
    return uso.used >= Math.floor(uso.size * FRACAO_DO_RESUMO) && uso.used > s.semResumoAte;
}

// The summary made before a prompt of a session that has grown past its share of the window;
// the prompt waits for it, and goes to the session it leaves.
async function resumirSozinho(s) {
    const uso = usos.get(s.atual);
    const vivo = setInterval(() => {
        const u = usos.get(s.atual);
        if (u)
            avisarUso(s, u.used, u.size);
    }, SINAL_DE_VIDA_MS);
    let r = { feito: false, cancelado: false };
    try {
        r = await resumir(s, { foco: '', assuntoNovo: false, manual: false });
    } finally {
        clearInterval(vivo);
    }
    // Not again before the session grows further: the next prompt would fail the same way.
    if (!r.feito && uso)
        s.semResumoAte = uso.used;
    soltarRetidos(s, r.cancelado);
}

async function compactar(id, params) {
    const s = sessaoDoMotor(params.sessionId);
    if (!s)
        return responderErro(id, -32602, 'sessionId ausente');
    if (s.ocupada || s.emVoo.size)
        return responderErro(id, -32000, 'a sessão está ocupada');
    const assuntoNovo = params.assuntoNovo === true;
    const foco = typeof params.foco === 'string' ? params.foco.trim() : '';
    const r = await resumir(s, { foco, assuntoNovo, manual: !assuntoNovo });
    soltarRetidos(s, r.cancelado);
    responder(id, { resumiu: r.feito });
}

// Points the engine's session back at the agent session before its last summary; false when
// there is none or the session is busy.
async function desfazerResumo(id, params) {
    const s = sessaoDoMotor(params.sessionId, false);
    if (!s || s.ocupada || s.emVoo.size || !s.anteriores.length)
        return responder(id, { desfeito: false });
    s.ocupada = { interna: null, cancelado: false };
    const descartada = s.atual;
    const { id: volta, prompts } = s.anteriores.pop();
    if (s.prompts)
        s.voltou = true;
    s.prompts = prompts;
    // Options the engine set since the summary hold for the session it gets back.
    await aplicarOpcoes(s, volta);
    apontar(s, volta);
    guardadas.add(descartada);
    fecharSessao(descartada);
    const cancelado = s.ocupada.cancelado;
    s.ocupada = null;
    const uso = usos.get(volta);
    if (uso) {
        s.semResumoAte = uso.used;
        avisarUso(s, uso.used, uso.size);
    }
    soltarRetidos(s, cancelado);
    responder(id, { desfeito: true });
}

// --- The agent's own summaries --------------------------------------------------------------
//
// The agent still summarises a session by itself when one request outgrows its window. Its
// protocol output does not tell (the summary streams as reply text, and nothing marks the
// session as summarised), but its own HTTP API on loopback does, on its event stream. The layer
// finds that server among the agent process's own listening sockets (so the password the agent
// was given goes to nobody else), reads the stream, keeps the summary's text from the reply, and
// reports the summary as an "etapa" of the running request, with the agent's own token counts.
// Where that cannot be found (no /proc, another agent program) nothing of this happens.

// How often, and how many times, the agent's server is looked for after it first answers.
const BUSCA_DOS_EVENTOS_MS = 500;
const BUSCAS_DOS_EVENTOS = 20;

const resumosDoAgente = new Map(); // messageId of an own summary of the agent -> its session
const compactacoesDoAgente = new Map(); // agent session -> {antes, compactada, depois}
const contextoDoAgente = new Map(); // agent session -> context of its last finished model call

function numero(v) {
    return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

function noEventoDoAgente(evento) {
    const p = objeto(evento.properties);
    if (evento.type === 'session.compacted') {
        const sessao = p.sessionID;
        if (typeof sessao !== 'string' || internas.has(sessao))
            return;
        const c = compactacoesDoAgente.get(sessao) ??
            { antes: contextoDoAgente.get(sessao), compactada: false };
        c.compactada = true;
        lembrar(compactacoesDoAgente, sessao, c, 64);
        return;
    }
    if (evento.type !== 'message.updated')
        return;
    const info = objeto(p.info);
    const sessao = info.sessionID;
    if (info.role !== 'assistant' || typeof sessao !== 'string')
        return;
    if (info.summary === true) {
        if (resumosDoAgente.has(info.id))
            return;
        lembrar(resumosDoAgente, info.id, sessao, 64);
        if (internas.has(sessao) || compactacoesDoAgente.has(sessao))
            return;
        const c = { antes: contextoDoAgente.get(sessao), compactada: false };
        lembrar(compactacoesDoAgente, sessao, c, 64);
        const e = motorDe(sessao);
        if (e)
            aviso(e, { sessionUpdate: 'tolvendo_compactar', estado: 'resumindo', manual: false,
                       assuntoNovo: false });
        return;
    }
    // A finished model call: what it read is the session's context ("used" counts the same).
    const t = objeto(info.tokens);
    const cache = objeto(t.cache);
    const contexto = numero(t.input) + numero(cache.read) + numero(cache.write);
    if (!objeto(info.time).completed || !contexto)
        return;
    lembrar(contextoDoAgente, sessao, contexto, SESSOES_MAX);
    const c = compactacoesDoAgente.get(sessao);
    if (c && c.compactada) {
        c.depois = contexto;
        relatarDoAgente(sessao);
    }
}

// The end of an own summary of the agent: "etapa" once done, "mantida" when it never finished.
function relatarDoAgente(sessao) {
    const c = compactacoesDoAgente.get(sessao);
    if (!c)
        return;
    compactacoesDoAgente.delete(sessao);
    const e = motorDe(sessao);
    if (!e)
        return;
    const update = { sessionUpdate: 'tolvendo_compactar', estado: c.compactada ? 'etapa' : 'mantida',
                     manual: false, assuntoNovo: false };
    if (c.antes !== undefined)
        update.antes = c.antes;
    if (c.compactada && c.depois !== undefined)
        update.depois = c.depois;
    aviso(e, update);
}

// The TCP ports that the process `pid` itself listens on (Linux: its sockets in /proc).
function portasOuvindo(pid) {
    const inodes = new Set();
    try {
        for (const fd of fs.readdirSync('/proc/' + pid + '/fd')) {
            try {
                const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync('/proc/' + pid + '/fd/' + fd));
                if (m)
                    inodes.add(m[1]);
            } catch {}
        }
    } catch {
        return [];
    }
    const portas = [];
    for (const tabela of ['tcp', 'tcp6']) {
        let texto;
        try {
            texto = fs.readFileSync('/proc/' + pid + '/net/' + tabela, 'utf8');
        } catch {
            continue;
        }
        for (const linha of texto.split('\n').slice(1)) {
            const c = linha.trim().split(/\s+/);
            // local_address is c[1] ("0100007F:1000"), the state c[3] ("0A": listening), the
            // socket's inode c[9].
            if (c.length > 9 && c[3] === '0A' && inodes.has(c[9]))
                portas.push(parseInt(c[1].slice(c[1].lastIndexOf(':') + 1), 16));
        }
    }
    return portas;
}

let eventosProcurados = false;
let eventosLigados = false;

function ouvirEventos(buscas) {
    if (saindo || codigoDoAgente !== null || eventosLigados)
        return;
    const portas = portasOuvindo(agente.pid);
    if (!portas.length) {
        if (buscas > 1)
            setTimeout(() => ouvirEventos(buscas - 1), BUSCA_DOS_EVENTOS_MS).unref();
        else
            anotar('sem os eventos do agente: os resumos que ele fizer sozinho não serão avisados');
        return;
    }
    conectarEventos(portas, 0);
}

function conectarEventos(portas, i) {
    if (i >= portas.length) {
        anotar('sem os eventos do agente: os resumos que ele fizer sozinho não serão avisados');
        return;
    }
    const headers = { accept: 'text/event-stream' };
    const senha = process.env.OPENCODE_SERVER_PASSWORD;
    if (senha) {
        const usuario = process.env.OPENCODE_SERVER_USERNAME || 'opencode';
        headers.authorization = 'Basic ' + Buffer.from(usuario + ':' + senha).toString('base64');
    }
    const endereco = { host: '127.0.0.1', port: portas[i], path: '/event', headers };
    const pedido = http.get(endereco, (res) => {
        const tipo = String(res.headers['content-type']);
        if (res.statusCode !== 200 || !tipo.startsWith('text/event-stream')) {
            res.resume();
            conectarEventos(portas, i + 1);
            return;
        }
        eventosLigados = true;
        res.setEncoding('utf8');
        let resto = '';
        res.on('data', (texto) => {
            resto += texto;
            for (;;) {
                const fim = resto.indexOf('\n\n');
                if (fim < 0)
                    break;
                const bloco = resto.slice(0, fim);
                resto = resto.slice(fim + 2);
                lerEventoDoAgente(bloco);
            }
            if (resto.length > LIMITE_DA_LINHA)
                resto = '';
        });
        res.on('close', () => {
            // The agent may still run: look for it again.
            eventosLigados = false;
            if (!saindo && codigoDoAgente === null)
                setTimeout(() => ouvirEventos(BUSCAS_DOS_EVENTOS), BUSCA_DOS_EVENTOS_MS).unref();
        });
    });
    pedido.on('error', () => {
        if (!eventosLigados)
            conectarEventos(portas, i + 1);
    });
}

function lerEventoDoAgente(bloco) {
    // Only what the summaries need is parsed: the stream carries every streamed token too.
    if (!bloco.includes('"session.compacted"') &&
        !(bloco.includes('"message.updated"') && bloco.includes('"assistant"')))
        return;
    const dados = bloco.split('\n')
        .filter((l) => l.startsWith('data:'))
        .map((l) => l.slice(5))
        .join('\n');
    const evento = lerJson(Buffer.from(dados));
    if (evento)
        noEventoDoAgente(evento);
}

// --- Routing --------------------------------------------------------------------------------

function comLF(linha) {
    return linha.length && linha[linha.length - 1] === 10 ? linha : Buffer.concat([linha, LF]);
}

function mensagemParaAgente(mensagem) {
    paraAgente(Buffer.from(JSON.stringify(mensagem) + '\n'));
}

// The engine's line as is, or with the agent session its session stands for.
function paraAgenteNaSessao(linha, m, s) {
    if (s.atual === s.id)
        return paraAgente(comLF(linha));
    m.params.sessionId = s.atual;
    mensagemParaAgente(m);
}

function doMotor(linha) {
    // Only requests that name a session, and ours, are looked at; every other line goes on
    // untouched.
    if (!linha.includes('"session/') && !linha.includes('"tolvendo/'))
        return paraAgente(comLF(linha));
    const m = lerJson(linha);
    if (!m || typeof m.method !== 'string')
        return paraAgente(comLF(linha));
    const params = objeto(m.params);
    const temId = m.id !== undefined && m.id !== null;
    if (temId && m.method === 'tolvendo/compactar') {
        compactar(m.id, params).catch((e) => anotar('compactar: ' + e));
        return;
    }
    if (temId && m.method === 'tolvendo/desfazer_resumo') {
        desfazerResumo(m.id, params).catch((e) => anotar('desfazer: ' + e));
        return;
    }
    if (m.method === 'session/new') {
        if (temId)
            pedidosDoMotor.set(m.id, { tipo: 'sessao', params });
        return paraAgente(comLF(linha));
    }
    const s = sessaoDoMotor(params.sessionId);
    if (!s)
        return paraAgente(comLF(linha));
    if (m.method === 'session/prompt' && temId) {
        if (s.ocupada) {
            s.retidos.push(m);
            return;
        }
        if (precisaResumir(s)) {
            s.retidos.push(m);
            resumirSozinho(s).catch((e) => anotar('resumo: ' + e));
            return;
        }
        if (emVoo(s, m)) {
            m.params.sessionId = s.atual;
            return mensagemParaAgente(m);
        }
    } else if (m.method === 'session/cancel') {
        if (s.ocupada) {
            s.ocupada.cancelado = true;
            if (s.ocupada.interna)
                avisarAgente('session/cancel', { sessionId: s.ocupada.interna });
        }
    } else if (m.method === 'session/set_config_option' || m.method === 'session/set_mode' ||
               m.method === 'session/set_model') {
        guardarOpcao(s, m.method, params);
    }
    paraAgenteNaSessao(linha, m, s);
}

// An answer of the agent to one of the engine's requests that the layer follows.
function respostaAoMotor(pedido, m) {
    if (pedido.tipo === 'sessao') {
        const s = sessaoDoMotor(objeto(m.result).sessionId);
        if (s) {
            if (typeof pedido.params.cwd === 'string')
                s.cwd = pedido.params.cwd;
            if (Array.isArray(pedido.params.mcpServers))
                s.mcpServers = pedido.params.mcpServers;
        }
    } else if (pedido.tipo === 'prompt') {
        pedido.sessao.emVoo.delete(m.id);
        // What the agent summarised by itself during the prompt is told before its end.
        relatarDoAgente(pedido.sessao.atual);
    }
}

// A request of the agent from a session of the layer's own: a question refused, anything else
// an error. Nobody is asked.
function recusar(m, params) {
    if (m.id === undefined || m.id === null)
        return;
    if (m.method === 'session/request_permission') {
        const opcoes = Array.isArray(params.options) ? params.options : [];
        const recusa =
            opcoes.find((o) => o && (o.kind === 'reject_once' || o.kind === 'reject_always'));
        const outcome =
            recusa ? { outcome: 'selected', optionId: recusa.optionId } : { outcome: 'cancelled' };
        return mensagemParaAgente({ jsonrpc: '2.0', id: m.id, result: { outcome } });
    }
    mensagemParaAgente({ jsonrpc: '2.0', id: m.id,
                         error: { code: -32000, message: 'sessão interna do motor próprio' } });
}

function lembrarPergunta(params) {
    const chamada = objeto(params.toolCall);
    if (typeof chamada.toolCallId === 'string' && Array.isArray(chamada.content))
        for (const item of chamada.content)
            if (item && item.type === 'diff' && typeof item.oldText === 'string')
                lembrar(perguntas, chamada.toolCallId, { path: item.path, oldText: item.oldText }, 1000);
}

// A line of the agent that is not an update: an answer to the engine or a request of the agent.
function outraDoAgente(linha) {
    const pergunta = linha.includes('"session/request_permission"');
    if (!pergunta && !pedidosDoMotor.size && !porSessaoDoAgente.size && !internas.size && !guardadas.size)
        return paraMotor(linha);
    const m = lerJson(linha);
    if (!m)
        return paraMotor(linha);
    if (m.method === undefined) {
        const pedido = pedidosDoMotor.get(m.id);
        if (pedido) {
            pedidosDoMotor.delete(m.id);
            respostaAoMotor(pedido, m);
        }
        return paraMotor(linha);
    }
    const params = objeto(m.params);
    const sessao = params.sessionId;
    if (internas.has(sessao) || guardadas.has(sessao))
        return recusar(m, params);
    if (m.method === 'session/request_permission')
        lembrarPergunta(params);
    const s = porSessaoDoAgente.get(sessao);
    if (!s)
        return paraMotor(linha);
    m.params.sessionId = s.id;
    mensagemParaMotor(m);
}

const CHAVE_DA_SESSAO = Buffer.from('"sessionId":"');

// The session an update names, without parsing it: the agent writes "sessionId" first in its
// params, and a quote inside a text is escaped, so the first such member is that one.
function sessaoDaLinha(linha) {
    const i = linha.indexOf(CHAVE_DA_SESSAO);
    if (i < 0)
        return null;
    const inicio = i + CHAVE_DA_SESSAO.length;
    const fim = linha.indexOf(34, inicio);
    if (fim < 0)
        return null;
    const id = linha.toString('utf8', inicio, fim);
    return id.includes('\\') ? null : id;
}

function comSessao(linha, de, para) {
    const alvo = Buffer.from('"sessionId":' + JSON.stringify(de));
    const i = linha.indexOf(alvo);
    if (i < 0)
        return linha;
    return Buffer.concat([linha.subarray(0, i), Buffer.from('"sessionId":' + JSON.stringify(para)),
                          linha.subarray(i + alvo.length)]);
}

function doAgente(linha) {
    if (!eventosProcurados) {
        // The agent answers once its server runs.
        eventosProcurados = true;
        ouvirEventos(BUSCAS_DOS_EVENTOS);
    }
    // An answer to one of our own requests: it stays here.
    if (pendentes.size && linha.includes('"' + PREFIXO)) {
        const m = lerJson(linha);
        if (m && typeof m.id === 'string' && m.method === undefined && pendentes.has(m.id)) {
            const { resolver, rejeitar } = pendentes.get(m.id);
            pendentes.delete(m.id);
            if (m.error !== undefined)
                rejeitar(new Error(JSON.stringify(m.error)));
            else
                resolver(m.result);
            return;
        }
    }
    if (!linha.includes('"session/update"'))
        return outraDoAgente(linha);

    let sessao = null;
    let s;
    if (porSessaoDoAgente.size || internas.size || guardadas.size || resumosDoAgente.size || copiasEmVoo) {
        sessao = sessaoDaLinha(linha);
        if (internas.has(sessao))
            return coletar(sessao, linha);
        if (guardadas.has(sessao))
            return;
        // A copy being made replays its history under its new id before the answer names it.
        if (copiasEmVoo && sessao !== null && !sessoes.has(sessao) && !porSessaoDoAgente.has(sessao))
            return;
        if (resumosDoAgente.size && linha.includes('"agent_message_chunk"')) {
            const u = objeto(objeto(objeto(lerJson(linha)).params).update);
            if (resumosDoAgente.has(u.messageId))
                return; // the agent's own summary is not reply text
        }
        s = porSessaoDoAgente.get(sessao);
    }
    const interessa = linha.includes('"tool_call') || linha.includes('"usage_update"');
    if (!interessa)
        return paraMotor(s ? comSessao(linha, sessao, s.id) : linha);
    const m = lerJson(linha);
    const params = objeto(m && m.params);
    const u = params.update;
    if (!m || m.method !== 'session/update' || !u || typeof u !== 'object')
        return paraMotor(linha);
    const doAgenteId = params.sessionId;
    const tipo = u.sessionUpdate;
    if (s) {
        m.params.sessionId = s.id;
        linha = Buffer.from(JSON.stringify(m));
    }
    if (tipo === 'usage_update') {
        if (typeof u.used === 'number') {
            const size = typeof u.size === 'number' ? Math.trunc(u.size) : 0;
            lembrar(usos, doAgenteId, { used: Math.trunc(u.used), size }, SESSOES_MAX);
            const c = compactacoesDoAgente.get(doAgenteId);
            if (c && c.compactada)
                c.depois = Math.trunc(u.used);
            // The point at which the layer summarises this session (before its next prompt).
            if (size > 0) {
                u.resumirEm = Math.floor(size * FRACAO_DO_RESUMO);
                return mensagemParaMotor(m);
            }
        }
        return paraMotor(linha);
    }
    if (tipo === 'tool_call' || tipo === 'tool_call_update') {
        const r = ferramenta(linha, m, s ? s.id : doAgenteId, u);
        paraMotor(r.linha);
        for (const f of r.depoisDela)
            f();
        return;
    }
    paraMotor(linha);
}

// --- Start and end --------------------------------------------------------------------------

const doMotorEmLinhas = new Linhas(doMotor, 'do motor');
const doAgenteEmLinhas = new Linhas(doAgente, 'do agente');

function sair() {
    if (saindo)
        return;
    saindo = true;
    const sobra = doAgenteEmLinhas.sobra();
    if (sobra.length && !motorSumiu)
        process.stdout.write(sobra);
    const codigo = codigoDoAgente ?? 1;
    if (motorSumiu)
        process.exit(codigo);
    // The callback runs once everything written before it has left.
    process.stdout.write('', () => process.exit(codigo));
}

agente.on('error', (e) => {
    anotar('o agente não subiu (' + programa + '): ' + e.message);
    codigoDoAgente = 127;
    falharPendentes('o agente não subiu');
    saidaDoAgenteAcabou = true;
    sair();
});

agente.on('exit', (codigo, sinal) => {
    // A signal gives 128 + its number, as a shell reports it.
    codigoDoAgente = codigo ?? 128 + (os.constants.signals[sinal] || 0);
    falharPendentes('o agente saiu');
    if (saidaDoAgenteAcabou)
        sair();
    else
        setTimeout(saidaPresa, ESPERA_DA_SAIDA_MS);
});

// The agent is gone and its output still open: held by a grandchild, or not read yet because
// the engine is behind. Only the first ends the wait.
function saidaPresa() {
    if (agente.stdout.isPaused())
        setTimeout(saidaPresa, ESPERA_DA_SAIDA_MS);
    else
        sair();
}

agente.stdout.on('data', (pedaco) => doAgenteEmLinhas.receber(pedaco));
agente.stdout.on('end', () => {
    saidaDoAgenteAcabou = true;
    if (codigoDoAgente !== null)
        sair();
});
agente.stdin.on('error', () => {}); // the agent gone: its exit is what counts

process.stdin.on('data', (pedaco) => doMotorEmLinhas.receber(pedaco));
process.stdin.on('end', () => {
    const sobra = doMotorEmLinhas.sobra();
    if (sobra.length)
        paraAgente(sobra);
    agente.stdin.end();
    setTimeout(() => {
        if (codigoDoAgente === null)
            agente.kill('SIGKILL');
    }, ESPERA_DO_FIM_MS);
});

process.stdout.on('error', () => {
    // The engine is gone: nobody reads anymore. The agent is told by its input closing.
    motorSumiu = true;
    agente.stdin.end();
});

for (const sinal of ['SIGTERM', 'SIGINT', 'SIGHUP'])
    process.on(sinal, () => {
        if (codigoDoAgente === null)
            agente.kill(sinal);
    });
