// The agent's "session/update" notifications turned into what the person sees: the turn's steps,
// the reply text, the plan, the context use and the state of the agent's own summaries. Also
// where a new model call of the agent begins, which places the cut points of injected requests.
#include "agente/marcas.h"
#include "agente/motor.h"

#include "nucleo/leitura_json.h"

#include <QDir>
#include <QJsonArray>

#include <array>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// A missing key and an explicit null count as the same thing here, so the readers below don't have
// to tell them apart.
bool ausente(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

// A value read as text; "" when it is absent.
QString textoDe(const QJsonValue& v) {
    return ausente(v) ? QString() : textoDeJson(v);
}

// A value read as text; none when it is absent or empty.
std::optional<QString> naoVazio(const QJsonValue& v) {
    QString t = textoDe(v);
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Unlike naoVazio, this keeps an empty id as an id. None means the chunk carried no id, and
// _chamadaNova then has just m_chamadaEsperada to go by.
std::optional<QString> idDaMensagem(const QJsonObject& update) {
    const QJsonValue v = update.value("messageId"_L1);
    if (ausente(v))
        return std::nullopt;
    return textoDeJson(v);
}

// A number truncated to an integer; none for anything else.
std::optional<qint64> inteiro(const QJsonValue& v) {
    // The cast below has no meaning for infinity or NaN, so they count as absent. 12.9 gives 12
    // and -12.9 gives -12, while the string "12" gives none.
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return static_cast<qint64>(std::trunc(v.toDouble()));
}

} // namespace

QString Motor::_textoDoPlanoNaTela(const Historico& historico) const {
    return blocoDoPlanoNaTela(m_idioma, historico);
}

// The marks are taken out on reading and stay in m_resposta. The positions in m_cortes are
// measured on that raw buffer, so they must not be used as indexes into the text returned here.
QString Motor::respostaAtual() const {
    return textoSemMarcas(m_resposta);
}

std::optional<Passo> Motor::fazendoAgora() const {
    if (m_passos.isEmpty())
        return std::nullopt;
    return m_passos.last();
}

// The two tool maps are cleared along with m_passos, because the stored indexes mean nothing
// without that list. Setting m_chamadaEsperada makes the first chunk or tool call that follows
// count as a new model call. The context use and the state of the last summary are left as they
// were.
void Motor::_zerarAtualizacoes() {
    m_passos.clear();
    m_passosPorFerramenta.clear();
    m_origemDaFerramenta.clear();
    m_resposta.clear();
    m_cortes.clear();
    m_ferramentasAbertas.clear();
    m_plano.clear();
    m_esperaDoCorte.reset();
    m_ultimaMensagem.reset();
    m_chamadaEsperada = true;
}

void Motor::_definirSessaoLateral(std::optional<QString> sessao) {
    // The collected text is dropped when another side session starts, not when one ends: passing
    // none stops the collecting but leaves m_respostaLateral to be read afterwards.
    if (sessao && sessao != m_sessaoLateral)
        m_respostaLateral.clear();
    m_sessaoLateral = std::move(sessao);
}

// Arms the wait for a cut and returns how many new model calls must begin before it is placed.
// With a call already running the next one gets the cut (1); with a call expected but not yet
// begun, that one is let pass and the one after it gets the cut (2). If a wait is already armed
// its count is returned unchanged, so requests arriving close together share one cut.
qint64 Motor::_esperarLeitura() {
    if (!m_esperaDoCorte)
        m_esperaDoCorte = m_chamadaEsperada ? 2 : 1;
    return *m_esperaDoCorte;
}

void Motor::_receberAviso(const QString& metodo, const QJsonObject& params) {
    if (metodo != u"session/update")
        return;
    const QJsonValue valor = params.value("update"_L1);
    if (!valor.isObject())
        return;
    const QJsonObject update = valor.toObject();
    const QString sessao = textoDe(params.value("sessionId"_L1));
    const QString tipo = textoDe(update.value("sessionUpdate"_L1));
    // The watchdog hears of every update of the main session first.
    if (m_sessao && sessao == *m_sessao)
        m_prompt.ouvir(update);

    // A side session's words are its own (a note, a harvested skill, a test report) and must never
    // reach the person's reply; its tool calls are work done in this turn, so they show as steps.
    if (m_sessaoLateral && sessao == *m_sessaoLateral) {
        if (tipo == u"agent_message_chunk")
            m_respostaLateral += _texto(update.value("content"_L1));
        // The side session's tool calls go on to the branches below. Its thoughts, plan and
        // context use stop here, without a mudou.
        if (tipo != u"tool_call" && tipo != u"tool_call_update")
            return;
    }

    if (tipo == u"agent_thought_chunk") {
        // This must run before _acumular: when it places a cut it also sets m_passoNovo, which
        // keeps this thought from being joined to the step before the cut.
        _chamadaNova(true, idDaMensagem(update));
        _acumular(TipoPasso::pensando, _texto(update.value("content"_L1)));
    } else if (tipo == u"agent_message_chunk") {
        const bool nova = _chamadaNova(true, idDaMensagem(update));
        const QString texto = _texto(update.value("content"_L1));
        if (!texto.isEmpty() && nova && !m_resposta.isEmpty()) {
            // A new model call's words start a new paragraph and a new step.
            if (!m_resposta.endsWith(u"\n\n"_s)) {
                // Completes the line break to one blank line: "Feito." gets two newlines and
                // "Feito.\n" gets one. A reply that already ends in two is left alone by the test
                // above.
                const QString separador = m_resposta.endsWith(u'\n') ? u"\n"_s : u"\n\n"_s;
                // Measured before the separator goes in, because _chamadaNova may just have stored
                // a cut with this very size. A cut at 10 then moves to 12 when two newlines are
                // added.
                const qsizetype antes = m_resposta.size();
                m_resposta += separador;
                // The same separator goes to the latest text step, so that the steps' text keeps
                // matching the reply buffer.
                for (auto i = m_passos.size() - 1; i >= 0; --i) {
                    if (m_passos[i].tipo == TipoPasso::texto && !m_passos[i].ferramenta) {
                        m_passos[i].texto += separador;
                        break;
                    }
                }
                // A cut placed right here belongs after the separator, with the new text.
                if (!m_cortes.isEmpty() && m_cortes.last().resposta == antes)
                    m_cortes.last().resposta = m_resposta.size();
            }
            // Without this, _acumular would join the new call's words to the previous text step
            // whenever no other step came between them.
            m_passoNovo = true;
        }
        m_resposta += texto;
        _acumular(TipoPasso::texto, texto);
    } else if (tipo == u"tool_call") {
        _abrirFerramenta(update);
    } else if (tipo == u"tool_call_update") {
        _atualizarFerramenta(update);
    } else if (tipo == u"plan") {
        const QJsonValue entradas = update.value("entries"_L1);
        // An array replaces the whole plan, and an empty one empties it. An update without an
        // array leaves the current plan in place.
        if (entradas.isArray()) {
            QList<EntradaDoPlano> plano;
            QStringList abertas;
            for (const QJsonValue& e : entradas.toArray()) {
                if (!e.isObject())
                    continue;
                const QJsonObject o = e.toObject();
                const QString conteudo = textoDe(o.value("content"_L1));
                if (conteudo.trimmed().isEmpty())
                    continue;
                EntradaDoPlano entrada;
                entrada.conteudo = conteudo;
                // With no status the entry keeps the default state of EntradaDoPlano.
                if (const QJsonValue status = o.value("status"_L1); !ausente(status))
                    entrada.estado = textoDeJson(status);
                // Collects the first three unfinished entries for the thinking step, which then
                // reads like "a · b · c". When everything is done the list is empty and that step
                // keeps its last text.
                if (!entrada.feita() && abertas.size() < 3)
                    abertas << conteudo.trimmed();
                plano << entrada;
            }
            m_plano = plano;
            if (!abertas.isEmpty())
                _trocarUltimoPensando(abertas.join(u" · "_s));
        }
    } else if (tipo == u"usage_update") {
        // Built afresh from each update, so a field left out does not keep its earlier value: size
        // and used fall back to 0 and resumirEm to none.
        UsoDoContexto uso;
        uso.resumirEm = inteiro(update.value("resumirEm"_L1));
        uso.size = inteiro(update.value("size"_L1)).value_or(0);
        uso.used = inteiro(update.value("used"_L1)).value_or(0);
        m_uso = uso;
    } else if (tipo == u"tolvendo_compactar") {
        Compactacao c;
        c.estado = textoDe(update.value("estado"_L1));
        c.antes = inteiro(update.value("antes"_L1));
        c.depois = inteiro(update.value("depois"_L1));
        c.etapa = inteiro(update.value("etapa"_L1));
        // Comparing with a JSON true means that 1, "true" or a missing key all count as false.
        c.assuntoNovo = update.value("assuntoNovo"_L1) == QJsonValue(true);
        c.manual = update.value("manual"_L1) == QJsonValue(true);
        m_compactacao = c;
        QString linha = u"compactar: "_s + c.estado;
        // The token counts are noted only when the starting one is known; with 90000 before and no
        // result yet the line ends in "90000 → ? tokens".
        if (c.antes)
            linha += u" %1 → %2 tokens"_s.arg(*c.antes).arg(c.depois ? QString::number(*c.depois)
                                                                     : u"?"_s);
        anotar(linha);
    }
    // Reached for update types not handled above as well, so listeners may be told of a change
    // when nothing they show has changed.
    emit mudou();
}

// Tells whether this update is the first sign of a new model call, and places a waiting cut if so.
// There are two signs: m_chamadaEsperada, set at the reset and when the last open tool call ends,
// or a chunk whose message id differs from the last one seen. Tool calls pass pedaco as false, so
// for them the flag alone decides.
bool Motor::_chamadaNova(bool pedaco, const std::optional<QString>& id) {
    const bool nova = m_chamadaEsperada || (pedaco && id && id != m_ultimaMensagem);
    // Cleared on the first sign, so the remaining chunks of the same call are not counted again.
    m_chamadaEsperada = false;
    if (pedaco && id)
        m_ultimaMensagem = id;
    if (nova && m_esperaDoCorte) {
        // A wait of 2 drops to 1 on the first new call, and the second call makes the cut. The cut
        // holds the sizes at that moment: with 7 steps and 120 characters it is {7, 120}, and
        // whatever comes later lies after it. m_passoNovo keeps later text from growing a step
        // that lies before the cut.
        if (*m_esperaDoCorte < 2) {
            m_esperaDoCorte.reset();
            m_cortes.append({m_passos.size(), m_resposta.size()});
            m_passoNovo = true;
        } else {
            --*m_esperaDoCorte;
        }
    }
    return nova;
}

// Streams chunks into steps: pieces of one kind that follow each other grow the last step, and a
// change of kind starts another. An empty chunk returns before m_passoNovo is used up, so the
// request for a new step waits for real text.
void Motor::_acumular(TipoPasso tipo, const QString& texto) {
    if (texto.isEmpty())
        return;
    // The tool check matters because montarPasso gives tools of unknown kind the type pensando;
    // without it a thought would be added to such a tool's title.
    if (!m_passoNovo && !m_passos.isEmpty() && m_passos.last().tipo == tipo &&
        !m_passos.last().ferramenta) {
        m_passos.last().texto += texto;
        return;
    }
    m_passoNovo = false;
    Passo passo;
    passo.tipo = tipo;
    passo.texto = texto;
    m_passos.append(passo);
}

// Rewrites the latest thinking step in place, wherever it stands in the list, so repeated plan
// updates refresh one step rather than adding one each time. A step is appended only when there is
// none of that type.
void Motor::_trocarUltimoPensando(const QString& texto) {
    for (auto i = m_passos.size() - 1; i >= 0; --i) {
        if (m_passos[i].tipo == TipoPasso::pensando) {
            m_passos[i].texto = texto;
            return;
        }
    }
    Passo passo;
    passo.tipo = TipoPasso::pensando;
    passo.texto = texto;
    m_passos.append(passo);
}

// Finds a tool's step, or gives null when the id is unknown or its step has left the list. The
// pointer goes into m_passos, so it must not be kept past a change to that list.
Passo* Motor::_passoDaFerramenta(const QString& id) {
    const auto it = m_passosPorFerramenta.constFind(id);
    if (it == m_passosPorFerramenta.constEnd())
        return nullptr;
    // The index is checked: other handlers may have taken steps off the list since.
    if (*it < m_passos.size() && m_passos[*it].ferramenta == id)
        return &m_passos[*it];
    // The stored index no longer fits, so the list is searched from the end and the index
    // corrected for the next update.
    for (auto i = m_passos.size() - 1; i >= 0; --i) {
        if (m_passos[i].ferramenta == id) {
            m_passosPorFerramenta.insert(id, i);
            return &m_passos[i];
        }
    }
    return nullptr;
}

namespace {

// The step's kind and text for a tool call of this kind, title and input (the path already found).
void montarPasso(Passo& passo, const QString& tipo, const QString& titulo,
                 const QJsonObject& rawInput, const std::optional<QString>& caminho) {
    const auto campo = [&](const char* chave) {
        return naoVazio(rawInput.value(QLatin1String(chave)));
    };
    passo.arquivo = caminho;
    if (tipo == u"read") {
        passo.tipo = TipoPasso::lendo;
        // The most telling text wins: the path, then the pattern, then the bare title.
        passo.texto = caminho.value_or(campo("pattern").value_or(titulo));
    } else if (tipo == u"search") {
        passo.tipo = TipoPasso::lendo;
        passo.texto = campo("pattern").value_or(campo("query").value_or(titulo));
    } else if (tipo == u"edit") {
        passo.tipo = TipoPasso::escrevendo;
        passo.texto = caminho.value_or(titulo);
    } else if (tipo == u"execute") {
        // The text must be settled before the next line, since _eBuild decides from it whether
        // this is a build or a plain command.
        passo.texto = campo("command").value_or(titulo);
        passo.tipo = Motor::_eBuild(passo.texto) ? TipoPasso::build : TipoPasso::comando;
        passo.arquivo.reset();
    } else if (tipo == u"fetch") {
        passo.tipo = TipoPasso::comando;
        passo.texto = campo("url").value_or(titulo);
    } else {
        passo.tipo = TipoPasso::pensando;
        passo.texto = titulo;
    }

    // This part runs after the kind has been handled and overrides it. A subagent_type of
    // "explore" with the description "achar rotas", run in the background, gives "⟳ explore: achar
    // rotas". A "task" announced with no input shows just "task", which _atualizarFerramenta
    // recognises as still waiting for its details.
    const QString subagente = campo("subagent_type").value_or(QString());
    const bool emSegundoPlano = rawInput.value("run_in_background"_L1) == QJsonValue(true);
    const auto descricao = campo("description");
    const QString roda = emSegundoPlano ? u"⟳ "_s : QString();
    if (!subagente.isEmpty() || titulo == u"task") {
        passo.tipo = TipoPasso::agente;
        passo.texto = roda + (subagente.isEmpty() ? QString() : subagente + u": "_s) +
                      descricao.value_or(titulo);
    } else if (emSegundoPlano) {
        // Other background tools keep their type; only the text gets the sign, with the
        // description in place of the earlier text when there is one.
        passo.texto = roda + descricao.value_or(passo.texto);
    }
}

QJsonObject mapaOuVazio(const QJsonValue& v) {
    return v.isObject() ? v.toObject() : QJsonObject{};
}

} // namespace

void Motor::_abrirFerramenta(const QJsonObject& update) {
    const QString id = textoDe(update.value("toolCallId"_L1));
    // An id announced again is not a new model call, and it is not put back among the open tools,
    // which would hold back m_chamadaEsperada after the tool had ended.
    if (!m_passosPorFerramenta.contains(id)) {
        // A model call may begin with a tool and no words at all, so this too can be its first
        // sign.
        _chamadaNova(false, std::nullopt);
        m_ferramentasAbertas.insert(id);
    }
    const QJsonValue valorDoTipo = update.value("kind"_L1);
    const QString tipo = ausente(valorDoTipo) ? u"other"_s : textoDeJson(valorDoTipo);
    const QString titulo = textoDe(update.value("title"_L1));
    const QJsonObject rawInput = mapaOuVazio(update.value("rawInput"_L1));

    Passo passo;
    montarPasso(passo, tipo, titulo, rawInput, _caminhoDe(rawInput, update.value("locations"_L1)));
    passo.ferramenta = id;
    // Needs the type montarPasso has just set, as only writing steps are counted.
    _contarEdicao(passo, update.value("content"_L1));

    // The size before the append is the index the step is about to get.
    m_passosPorFerramenta.insert(id, m_passos.size());
    // The kind and title are kept because later updates are read without them, and
    // _atualizarFerramenta needs both to make the step again.
    m_origemDaFerramenta.insert(id, {tipo, titulo});
    m_passos.append(passo);
}

void Motor::_atualizarFerramenta(const QJsonObject& update) {
    const QString id = textoDe(update.value("toolCallId"_L1));
    const QString status = textoDe(update.value("status"_L1));
    const QJsonValue conteudo = update.value("content"_L1);

    if (Passo* passo = _passoDaFerramenta(id)) {
        const QJsonObject rawInput = mapaOuVazio(update.value("rawInput"_L1));
        const auto caminho = _caminhoDe(rawInput, update.value("locations"_L1));
        // A path that arrives late fills a gap but does not replace one already known.
        if (!passo->arquivo && caminho) {
            passo->arquivo = caminho;
            if (passo->tipo == TipoPasso::lendo || passo->tipo == TipoPasso::escrevendo)
                passo->texto = *caminho;
        }
        // Some agents announce a tool call with its name alone and send the command, pattern or
        // sub-task only in a later update: a step still showing that name is made again from
        // the input now known, so a build is still told apart from any other command.
        const OrigemDaFerramenta origem = m_origemDaFerramenta.value(id);
        if (!rawInput.isEmpty() && passo->texto == origem.titulo) {
            Passo refeito;
            montarPasso(refeito, origem.tipo, origem.titulo, rawInput,
                        passo->arquivo ? passo->arquivo : caminho);
            // Just the type and text are copied over, so the result, the line counts and the
            // warning already on the step survive. If the input still yields nothing better than
            // the title, the step stays as it is.
            if (refeito.texto != origem.titulo) {
                passo->tipo = refeito.tipo;
                passo->texto = refeito.texto;
            }
        }
        // Comes after the possible change of type above, since a step that has just become a
        // writing one is counted too.
        _contarEdicao(*passo, conteudo);
        _marcarAviso(*passo, conteudo);
        if (status == u"completed") {
            passo->ok = true;
        } else if (status == u"failed") {
            passo->ok = false;
            // A failed build shows its first error line in place of the command; if no such line
            // is found the command stays.
            if (passo->tipo == TipoPasso::build) {
                if (const auto linha = _primeiraLinhaDeErro(conteudo); linha && !linha->isEmpty())
                    passo->texto = *linha;
            }
        }
    }

    if (status == u"completed" || status == u"failed") {
        // The model is called again once every tool call it made has ended.
        if (m_ferramentasAbertas.remove(id) && m_ferramentasAbertas.isEmpty())
            m_chamadaEsperada = true;
    }
}

bool Motor::_eBuild(const QString& comando) {
    static const std::array<QString, 11> deBuild = {
        u"npm run build"_s,   u"npm ci"_s,     u"npm install"_s, u"yarn build"_s,
        u"pnpm build"_s,      u"tsc"_s,        u"gradlew"_s,     u"flutter build"_s,
        u"flutter pub get"_s, u"xcodebuild"_s, u"vite build"_s,
    };
    // A match anywhere in the lowercased command is enough, so "cd android && ./gradlew
    // assembleDebug" is a build through "gradlew".
    const QString minusculo = comando.toLower();
    for (const QString& s : deBuild)
        if (minusculo.contains(s))
            return true;
    return false;
}

// Content comes as an object with a "text" or as a plain string; any other form, an array
// included, gives an empty text.
QString Motor::_texto(const QJsonValue& conteudo) {
    if (conteudo.isObject()) {
        const QJsonValue t = conteudo.toObject().value("text"_L1);
        return ausente(t) ? QString() : textoDeJson(t);
    }
    if (conteudo.isString())
        return conteudo.toString();
    return {};
}

// The tool's own input comes before the reported locations, and the first key holding a non-empty
// string wins, in the order listed. The result goes through _relativo, so it is made for display
// rather than for opening the file.
std::optional<QString> Motor::_caminhoDe(const QJsonObject& rawInput, const QJsonValue& locations) {
    for (const auto* chave : {"filePath", "path", "file", "file_path"}) {
        const QJsonValue v = rawInput.value(QLatin1String(chave));
        if (v.isString() && !v.toString().isEmpty())
            return _relativo(v.toString());
    }
    for (const QJsonValue& l : locations.toArray()) {
        const QJsonValue caminho = l.toObject().value("path"_L1);
        if (l.isObject() && caminho.isString())
            return _relativo(caminho.toString());
    }
    return std::nullopt;
}

QString Motor::_relativo(const QString& caminho) {
    const QString limpo = QDir::cleanPath(caminho);
    // The folder is tried under both its given and its real name, as a path may come in either
    // form. With "/home/a/app", "/home/a/app/src/x.cpp" becomes "src/x.cpp"; the closing slash in
    // the prefix keeps "/home/a/app2/x.cpp" from matching. A path outside, or the folder itself,
    // comes back as it was given.
    for (const QString& pasta :
         {QDir::cleanPath(m_pasta.caminho()), QDir::cleanPath(m_pasta.real())}) {
        const QString prefixo = pasta.endsWith(u'/') ? pasta : pasta + u'/';
        if (limpo.size() > prefixo.size() && limpo.startsWith(prefixo))
            return limpo.mid(prefixo.size());
    }
    return caminho;
}

// Counts added and removed lines from the diff's own line lists: "+a", "+b", "-c" and " d" give 2
// and 1. The totals replace the earlier ones rather than adding to them, so an update that repeats
// the diff does not count it twice.
void Motor::_contarEdicao(Passo& passo, const QJsonValue& conteudo) {
    if (passo.tipo != TipoPasso::escrevendo || !conteudo.isArray())
        return;
    int mais = 0;
    int menos = 0;
    bool viuLinhas = false;
    for (const QJsonValue& item : conteudo.toArray()) {
        const QJsonObject o = item.toObject();
        if (o.value("type"_L1) != u"diff"_s)
            continue;
        // A level missing from this chain reads as an empty object or array, and the loop below
        // then has nothing to do.
        const QJsonValue trechos =
            o.value("_meta"_L1).toObject().value("tolvendo"_L1).toObject().value("trechos"_L1);
        for (const QJsonValue& trecho : trechos.toArray()) {
            const QJsonValue linhas = trecho.toObject().value("l"_L1);
            if (!linhas.isArray())
                continue;
            viuLinhas = true;
            for (const QJsonValue& linha : linhas.toArray()) {
                const QString l = textoDe(linha);
                if (l.startsWith(u'+'))
                    ++mais;
                else if (l.startsWith(u'-'))
                    ++menos;
            }
        }
    }
    // Without any line list the step keeps its earlier counts, so a last update carrying only a
    // status does not reset them to zero.
    if (viuLinhas) {
        passo.mais = mais;
        passo.menos = menos;
    }
}

// Sets the warning and does not clear it, so a later update without the sign leaves the step
// marked.
void Motor::_marcarAviso(Passo& passo, const QJsonValue& conteudo) {
    for (const QJsonValue& item : conteudo.toArray()) {
        const QJsonObject o = item.toObject();
        if (o.value("type"_L1) != u"text"_s)
            continue;
        const QJsonValue texto = o.value("text"_L1);
        if (texto.isString() && texto.toString().trimmed().startsWith(u"⚠"_s))
            passo.aviso = true;
    }
}

std::optional<QString> Motor::_primeiraLinhaDeErro(const QJsonValue& conteudo) {
    for (const QJsonValue& item : conteudo.toArray()) {
        if (!item.isObject())
            continue;
        const QJsonObject o = item.toObject();
        // The text may sit inside a "content" wrapper or directly in the item; both forms are read
        // the same way from here on.
        const QJsonValue valor = o.contains("content"_L1) ? o.value("content"_L1) : item;
        QString texto;
        if (valor.isObject()) {
            const QJsonValue t = valor.toObject().value("text"_L1);
            texto = ausente(t) ? QString() : textoDeJson(t);
        } else if (valor.isString()) {
            texto = valor.toString();
        }
        if (texto.trimmed().isEmpty())
            continue;
        for (const QString& linha : texto.trimmed().split(u'\n'))
            if (!linha.trimmed().isEmpty())
                return linha.trimmed();
    }
    return std::nullopt;
}
