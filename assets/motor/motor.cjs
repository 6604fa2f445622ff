'use strict';
// Tolvendo's own agent program: a thin layer in front of the real agent (`opencode acp`).
//
// The engine runs `node motor.cjs` in the project folder; this program starts the real agent
// (the path in TOLVENDO_OPENCODE, else "opencode" on the PATH) with the argument "acp" in the
// same folder and environment, and passes every line of the Agent Client Protocol both ways
// unchanged. On top of that it adds what the engine expects and the agent lacks:
//   - "plan" updates from the agent's todo-list tool;
//   - diff excerpts ("_meta"."tolvendo"."trechos") on the completing update of an edit;
//   - the requests "tolvendo/compactar" (the agent's own compaction, with "tolvendo_compactar"
//     updates) and "tolvendo/desfazer_resumo" (always an error: no way back exists).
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
//   - A prompt whose whole text is "/compact" runs its compaction of the session; the summary
//     streams as agent_message_chunk, then one usage_update whose "used" is the input of that
//     summary call (the old context), then the prompt ends with stopReason "end_turn".
//   - "usage_update"."used" is the input tokens of the session's last model call.
//   - Its own request ids are numbers from 0; it accepts text ids in ours.
//   - It leaves ~0.06 s after its standard input closes.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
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

// Requests of our own to the agent, by id.
const pendentes = new Map();
let proximoId = 0;

function pedirAoAgente(metodo, params) {
    const id = PREFIXO + ++proximoId;
    return new Promise((resolver, rejeitar) => {
        pendentes.set(id, { resolver, rejeitar });
        paraAgente(Buffer.from(JSON.stringify({ jsonrpc: '2.0', id, method: metodo, params }) + '\n'));
    });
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

// --- Compaction -----------------------------------------------------------------------------

const usos = new Map(); // sessionId -> "used" of its last usage update
const compactando = new Map(); // sessionId -> {resumo: the summary text streamed so far}

function estimarTokens(texto) {
    // About four bytes of text per token: what the summary now takes in the context.
    return Math.ceil(Buffer.byteLength(texto, 'utf8') / 4);
}

function responder(id, resultado) {
    mensagemParaMotor({ jsonrpc: '2.0', id, result: resultado });
}

function responderErro(id, codigo, texto) {
    mensagemParaMotor({ jsonrpc: '2.0', id, error: { code: codigo, message: texto } });
}

async function compactar(id, params) {
    const sessao = params.sessionId;
    if (typeof sessao !== 'string' || !sessao)
        return responderErro(id, -32602, 'sessionId ausente');
    if (compactando.has(sessao))
        return responderErro(id, -32000, 'essa sessão já está sendo resumida');
    const assuntoNovo = params.assuntoNovo === true;
    const base = { sessionUpdate: 'tolvendo_compactar', manual: !assuntoNovo, assuntoNovo };
    const antes = usos.get(sessao);
    const estado = { resumo: '' };
    compactando.set(sessao, estado);
    aviso(sessao, { ...base, estado: 'resumindo' });
    let resumiu = false;
    try {
        // The pinned agent compacts on the command alone: the focus ("foco") cannot be passed
        // on and its summary ignores it.
        const r = await pedirAoAgente('session/prompt', { sessionId: sessao, prompt: [{ type: 'text', text: '/compact' }] });
        resumiu = objeto(r).stopReason === 'end_turn';
    } catch (e) {
        anotar('compactar: ' + (e && e.message ? e.message : String(e)));
    }
    compactando.delete(sessao);
    const tamanhos = {};
    if (antes !== undefined)
        tamanhos.antes = antes;
    if (resumiu && estado.resumo)
        tamanhos.depois = estimarTokens(estado.resumo);
    aviso(sessao, { ...base, estado: resumiu ? 'resumida' : 'mantida', ...tamanhos });
    responder(id, { resumiu });
}

// --- Routing --------------------------------------------------------------------------------

function doMotor(linha) {
    // Only our two requests are looked at; every other line goes on untouched.
    if (linha.includes('"tolvendo/')) {
        const m = lerJson(linha);
        if (m && m.id !== undefined && m.id !== null) {
            if (m.method === 'tolvendo/compactar') {
                compactar(m.id, objeto(m.params)).catch((e) => anotar('compactar: ' + e));
                return;
            }
            if (m.method === 'tolvendo/desfazer_resumo') {
                responderErro(m.id, -32000, 'o agente não desfaz um resumo');
                return;
            }
        }
    }
    paraAgente(linha.length && linha[linha.length - 1] === 10 ? linha : Buffer.concat([linha, LF]));
}

function doAgente(linha) {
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
    if (linha.includes('"session/request_permission"')) {
        const m = lerJson(linha);
        const chamada = objeto(objeto(m && m.params).toolCall);
        if (typeof chamada.toolCallId === 'string' && Array.isArray(chamada.content))
            for (const item of chamada.content)
                if (item && item.type === 'diff' && typeof item.oldText === 'string')
                    lembrar(perguntas, chamada.toolCallId, { path: item.path, oldText: item.oldText }, 1000);
        return paraMotor(linha);
    }
    const interessa = linha.includes('"session/update"') &&
        (linha.includes('"tool_call') || linha.includes('"usage_update"') ||
         (compactando.size > 0 && linha.includes('_chunk"')));
    if (!interessa)
        return paraMotor(linha);
    const m = lerJson(linha);
    const params = objeto(m && m.params);
    const u = params.update;
    const sessao = params.sessionId;
    if (!m || m.method !== 'session/update' || !u || typeof u !== 'object')
        return paraMotor(linha);
    const tipo = u.sessionUpdate;
    const compactacao = compactando.get(sessao);
    if (tipo === 'usage_update') {
        // During our compaction it reports the summary call, i.e. the old context: kept back.
        if (compactacao)
            return;
        if (typeof u.used === 'number')
            lembrar(usos, sessao, Math.trunc(u.used), 256);
        return paraMotor(linha);
    }
    if (tipo === 'agent_message_chunk' || tipo === 'agent_thought_chunk') {
        // The summary is not reply text.
        if (!compactacao)
            return paraMotor(linha);
        if (tipo === 'agent_message_chunk' && u.content && typeof u.content.text === 'string')
            compactacao.resumo += u.content.text;
        return;
    }
    if (tipo === 'tool_call' || tipo === 'tool_call_update') {
        const r = ferramenta(linha, m, sessao, u);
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
