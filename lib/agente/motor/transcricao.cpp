// The agent's "session/update" notifications turned into what the person sees. Each update is
// read once into a small record, then applied; a new model call of the agent is told apart here
// too, because the cut points of injected requests and the reply's paragraphs follow it.
#include "agente/motor/transcricao.h"

#include "agente/marcas.h"
#include "base/leitor_json.h"
#include "nucleo/leitura_json.h"

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QJsonArray>

#include <array>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// A value read as text; "" when it is absent.
QString textoDe(const QJsonValue& v) {
    return LerJson::ausente(v) ? QString() : textoDeJson(v);
}

// A member read as text ("" when absent), the common case of a text member first: through
// the CBOR view of the same data, cheaper per key.
QString textoRapido(const QJsonObject& o, const QString& chave) {
    const QCborValue v = QCborMap::fromJsonObject(o).value(chave);
    if (v.isString())
        return v.toString();
    return textoDe(o.value(chave));
}

// A value read as text; none when it is absent or empty.
std::optional<QString> naoVazio(const QJsonValue& v) {
    QString t = textoDe(v);
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// A number truncated to an integer; none for anything else.
std::optional<qint64> inteiro(const QJsonValue& v) {
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return LerJson::paraInteiro(v);
}

QJsonObject mapaOuVazio(const QJsonValue& v) {
    return v.isObject() ? v.toObject() : QJsonObject{};
}

// A content value's text: a map's "text", a plain text, else "". A "text" that is not text
// (a number, a list) is ignored rather than shown as its digits or JSON.
QString textoDoConteudo(const QJsonValue& conteudo) {
    if (conteudo.isObject()) {
        const QJsonValue texto = conteudo.toObject().value("text"_L1);
        return texto.isString() ? texto.toString() : QString();
    }
    if (conteudo.isString())
        return conteudo.toString();
    return {};
}

// Build and install commands, by a plain lower-case substring test.
bool eBuild(const QString& comando) {
    static const std::array<QString, 11> deBuild = {
        u"npm run build"_s,   u"npm ci"_s,     u"npm install"_s, u"yarn build"_s,
        u"pnpm build"_s,      u"tsc"_s,        u"gradlew"_s,     u"flutter build"_s,
        u"flutter pub get"_s, u"xcodebuild"_s, u"vite build"_s,
    };
    const QString minusculo = comando.toLower();
    for (const QString& s : deBuild)
        if (minusculo.contains(s))
            return true;
    return false;
}

// What a tool call's input says, as far as its step shows it.
struct EntradaDaFerramenta {
    bool vazia = true;              // no input (yet)
    std::optional<QString> caminho; // the first path key holding a non-empty text, as sent
    // The keys a step may show; each none when absent or empty.
    std::optional<QString> padrao;
    std::optional<QString> consulta;
    std::optional<QString> comando;
    std::optional<QString> url;
    std::optional<QString> subagente;
    std::optional<QString> descricao;
    bool emSegundoPlano = false; // only the JSON value true counts

    static EntradaDaFerramenta deJson(const QJsonObject& rawInput) {
        const auto campo = [&](const char* chave) {
            return naoVazio(rawInput.value(QLatin1String(chave)));
        };
        EntradaDaFerramenta e;
        e.vazia = rawInput.isEmpty();
        for (const auto* chave : {"filePath", "path", "file", "file_path"}) {
            const QJsonValue v = rawInput.value(QLatin1String(chave));
            if (v.isString() && !v.toString().isEmpty()) {
                e.caminho = v.toString();
                break;
            }
        }
        e.padrao = campo("pattern");
        e.consulta = campo("query");
        e.comando = campo("command");
        e.url = campo("url");
        e.subagente = campo("subagent_type");
        e.descricao = campo("description");
        e.emSegundoPlano = LerJson::exatamenteTrue(rawInput, u"run_in_background"_s);
        return e;
    }
};

// What a tool call's result content tells about its step.
struct ResultadoDaFerramenta {
    // Lines added and removed, from the diff excerpts our plugin puts in an edit's metadata;
    // none when the content carries no excerpt.
    std::optional<std::pair<int, int>> linhas;
    bool aviso = false;                   // a text item begins with a warning sign
    std::optional<QString> primeiraLinha; // the first line holding more than blanks

    static ResultadoDaFerramenta deJson(const QJsonValue& conteudo) {
        ResultadoDaFerramenta r;
        r.linhas = contarLinhas(conteudo);
        for (const QJsonValue& item : conteudo.toArray()) {
            const QJsonObject o = item.toObject();
            if (o.value("type"_L1) != u"text"_s)
                continue;
            const QJsonValue texto = o.value("text"_L1);
            if (texto.isString() && texto.toString().trimmed().startsWith(u"⚠"_s))
                r.aviso = true;
        }
        r.primeiraLinha = acharPrimeiraLinha(conteudo);
        return r;
    }

private:
    static std::optional<std::pair<int, int>> contarLinhas(const QJsonValue& conteudo) {
        int mais = 0;
        int menos = 0;
        bool viuLinhas = false;
        for (const QJsonValue& item : conteudo.toArray()) {
            const QJsonObject o = item.toObject();
            if (o.value("type"_L1) != u"diff"_s)
                continue;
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
        if (!viuLinhas)
            return std::nullopt;
        return std::pair{mais, menos};
    }

    // Items are either content blocks or {"type":"content","content":block}.
    static std::optional<QString> acharPrimeiraLinha(const QJsonValue& conteudo) {
        for (const QJsonValue& item : conteudo.toArray()) {
            if (!item.isObject())
                continue;
            const QJsonObject o = item.toObject();
            const QString texto =
                textoDoConteudo(o.contains("content"_L1) ? o.value("content"_L1) : item);
            if (texto.trimmed().isEmpty())
                continue;
            for (const QString& linha : texto.trimmed().split(u'\n'))
                if (!linha.trimmed().isEmpty())
                    return linha.trimmed();
        }
        return std::nullopt;
    }
};

// The step for a tool call of this kind, title and input (its path already made relative).
Passo passoDaFerramenta(const QString& tipo, const QString& titulo,
                        const EntradaDaFerramenta& entrada, const std::optional<QString>& caminho) {
    Passo passo;
    passo.arquivo = caminho;
    if (tipo == u"read") {
        passo.tipo = TipoPasso::lendo;
        passo.texto = caminho.value_or(entrada.padrao.value_or(titulo));
    } else if (tipo == u"search") {
        passo.tipo = TipoPasso::lendo;
        passo.texto = entrada.padrao.value_or(entrada.consulta.value_or(titulo));
    } else if (tipo == u"edit") {
        passo.tipo = TipoPasso::escrevendo;
        passo.texto = caminho.value_or(titulo);
    } else if (tipo == u"execute") {
        passo.texto = entrada.comando.value_or(titulo);
        passo.tipo = eBuild(passo.texto) ? TipoPasso::build : TipoPasso::comando;
        passo.arquivo.reset();
    } else if (tipo == u"fetch") {
        passo.tipo = TipoPasso::comando;
        passo.texto = entrada.url.value_or(titulo);
    } else {
        passo.tipo = TipoPasso::pensando;
        passo.texto = titulo;
    }

    const QString roda = entrada.emSegundoPlano ? u"⟳ "_s : QString();
    if (entrada.subagente || titulo == u"task") {
        passo.tipo = TipoPasso::agente;
        passo.texto = roda + (entrada.subagente ? *entrada.subagente + u": "_s : QString()) +
                      entrada.descricao.value_or(titulo);
    } else if (entrada.emSegundoPlano) {
        passo.texto = roda + entrada.descricao.value_or(passo.texto);
    }
    return passo;
}

// An edit's step counts the lines its latest result added and removed.
void contarEdicao(Passo& passo, const ResultadoDaFerramenta& resultado) {
    if (passo.tipo != TipoPasso::escrevendo || !resultado.linhas)
        return;
    passo.mais = resultado.linhas->first;
    passo.menos = resultado.linhas->second;
}

// The entries of a "plan" update, blank ones left out; none when "entries" is not a list.
std::optional<QList<EntradaDoPlano>> planoDe(const QJsonObject& update) {
    const QJsonValue entradas = update.value("entries"_L1);
    if (!entradas.isArray())
        return std::nullopt;
    QList<EntradaDoPlano> plano;
    for (const QJsonValue& e : entradas.toArray()) {
        if (!e.isObject())
            continue;
        EntradaDoPlano entrada = EntradaDoPlano::deJson(e.toObject());
        if (!entrada.conteudo.trimmed().isEmpty())
            plano << entrada;
    }
    return plano;
}

QString linhaDaCompactacao(const Compactacao& c) {
    QString linha = u"compactar: "_s + c.estado;
    if (c.antes)
        linha +=
            u" %1 → %2 tokens"_s.arg(*c.antes).arg(c.depois ? QString::number(*c.depois) : u"?"_s);
    return linha;
}

} // namespace

// --- The records ---

EntradaDoPlano EntradaDoPlano::deJson(const QJsonObject& o) {
    EntradaDoPlano e;
    e.conteudo = textoDe(o.value("content"_L1));
    e.estado = LerJson::texto(o, u"status"_s, e.estado);
    return e;
}

UsoDoContexto UsoDoContexto::deJson(const QJsonObject& update) {
    UsoDoContexto uso;
    uso.resumirEm = inteiro(update.value("resumirEm"_L1));
    uso.size = inteiro(update.value("size"_L1)).value_or(0);
    uso.used = inteiro(update.value("used"_L1)).value_or(0);
    return uso;
}

Compactacao Compactacao::deJson(const QJsonObject& update) {
    Compactacao c;
    c.estado = textoDe(update.value("estado"_L1));
    c.antes = inteiro(update.value("antes"_L1));
    c.depois = inteiro(update.value("depois"_L1));
    c.etapa = inteiro(update.value("etapa"_L1));
    c.assuntoNovo = LerJson::exatamenteTrue(update, u"assuntoNovo"_s);
    c.manual = LerJson::exatamenteTrue(update, u"manual"_s);
    return c;
}

AvisoDeSessao AvisoDeSessao::deJson(const QJsonObject& params) {
    AvisoDeSessao aviso;
    aviso.params = params;
    const QJsonValue update = params.value("update"_L1);
    if (update.isObject()) {
        aviso.update = update.toObject();
        aviso.tipo = textoRapido(*aviso.update, u"sessionUpdate"_s);
    }
    return aviso;
}

std::optional<AvisoDeSessao> AvisoDeSessao::deTexto(QByteArrayView params) {
    // Only texts and, for "messageId", null are taken: every other type has a text form of its
    // own, which the object's readers give. A member read twice is left to them as well.
    static const QString fala = u"agent_message_chunk"_s;
    static const QString pensamento = u"agent_thought_chunk"_s;
    LeitorJson leitor(params);
    if (!leitor.abrirObjeto())
        return std::nullopt;
    AvisoDeSessao aviso;
    Pedaco pedaco;
    QString lido;
    bool temUpdate = false;
    bool temTipo = false;
    bool temMensagem = false;
    bool temConteudo = false;
    bool temTextoDoConteudo = false;
    QByteArrayView chave;
    while (leitor.proximaChave(chave)) {
        if (chave == "sessionId") {
            if (aviso.m_sessao || !leitor.lerTexto(aviso.m_sessao.emplace()))
                return std::nullopt;
        } else if (chave == "update") {
            if (temUpdate || !leitor.abrirObjeto())
                return std::nullopt;
            temUpdate = true;
            while (leitor.proximaChave(chave)) {
                if (chave == "sessionUpdate") {
                    if (temTipo || !leitor.lerTexto(lido))
                        return std::nullopt;
                    temTipo = true;
                    // The two kinds are all this reads: shared texts, not a copy for each.
                    if (lido == fala)
                        aviso.tipo = fala;
                    else if (lido == pensamento)
                        aviso.tipo = pensamento;
                    else
                        return std::nullopt;
                } else if (chave == "messageId") {
                    if (temMensagem)
                        return std::nullopt;
                    temMensagem = true;
                    if (leitor.proximo() == LeitorJson::Tipo::nulo) {
                        if (!leitor.pular())
                            return std::nullopt;
                    } else if (!leitor.lerTexto(pedaco.mensagem.emplace())) {
                        return std::nullopt;
                    }
                } else if (chave == "content") {
                    if (temConteudo)
                        return std::nullopt;
                    temConteudo = true;
                    const LeitorJson::Tipo t = leitor.proximo();
                    if (t == LeitorJson::Tipo::texto) {
                        if (!leitor.lerTexto(pedaco.texto))
                            return std::nullopt;
                    } else if (t == LeitorJson::Tipo::objeto) {
                        if (!leitor.abrirObjeto())
                            return std::nullopt;
                        while (leitor.proximaChave(chave)) {
                            if (chave == "text") {
                                if (temTextoDoConteudo || !leitor.lerTexto(pedaco.texto))
                                    return std::nullopt;
                                temTextoDoConteudo = true;
                            } else if (!leitor.pular()) {
                                return std::nullopt;
                            }
                        }
                    } else if (!leitor.pular()) {
                        return std::nullopt;
                    }
                } else if (!leitor.pular()) {
                    return std::nullopt;
                }
            }
        } else if (!leitor.pular()) {
            return std::nullopt;
        }
    }
    if (!temTipo || !leitor.noFim())
        return std::nullopt;
    if (!aviso.m_sessao)
        aviso.m_sessao.emplace();
    aviso.pedaco = std::move(pedaco);
    return aviso;
}

QString AvisoDeSessao::sessao() const {
    if (m_sessao)
        return *m_sessao;
    return textoDe(params.value("sessionId"_L1));
}

Pedaco Pedaco::deJson(const QJsonObject& update) {
    Pedaco p;
    // The common shape, read through the CBOR view of the same data (cheaper per key);
    // anything else takes the general readers.
    const QCborMap u = QCborMap::fromJsonObject(update);
    const QCborValue conteudo = u.value(u"content"_s);
    const QCborValue texto = conteudo.isMap() ? conteudo.toMap().value(u"text"_s) : QCborValue();
    p.texto = texto.isString() ? texto.toString() : textoDoConteudo(update.value("content"_L1));
    const QCborValue id = u.value(u"messageId"_s);
    if (id.isString())
        p.mensagem = id.toString();
    else if (!id.isUndefined() && !id.isNull())
        p.mensagem = textoDeJson(update.value("messageId"_L1));
    return p;
}

// A "tool_call" or a "tool_call_update".
struct Transcricao::ChamadaDeFerramenta {
    QString id;
    QString tipo; // "kind"; "other" when absent
    QString titulo;
    QString status;
    EntradaDaFerramenta entrada;
    std::optional<QString> caminho; // the input's path, else the first location's, as sent
    ResultadoDaFerramenta resultado;

    static ChamadaDeFerramenta deJson(const QJsonObject& update) {
        ChamadaDeFerramenta c;
        c.id = textoDe(update.value("toolCallId"_L1));
        c.tipo = LerJson::texto(update, u"kind"_s, u"other"_s);
        c.titulo = textoDe(update.value("title"_L1));
        c.status = textoDe(update.value("status"_L1));
        c.entrada = EntradaDaFerramenta::deJson(mapaOuVazio(update.value("rawInput"_L1)));
        c.caminho = c.entrada.caminho;
        if (!c.caminho) {
            for (const QJsonValue& l : update.value("locations"_L1).toArray()) {
                const QJsonValue caminho = l.toObject().value("path"_L1);
                if (l.isObject() && caminho.isString()) {
                    c.caminho = caminho.toString();
                    break;
                }
            }
        }
        c.resultado = ResultadoDaFerramenta::deJson(update.value("content"_L1));
        return c;
    }
};

// --- The transcript ---

Transcricao::Transcricao(const QString& pasta, const QString& pastaReal)
    : m_pasta(QDir::cleanPath(pasta)), m_pastaReal(QDir::cleanPath(pastaReal)) {}

Transcricao::Mudanca Transcricao::aplicar(const QJsonObject& params) {
    return aplicar(AvisoDeSessao::deJson(params));
}

Transcricao::Mudanca Transcricao::aplicar(const AvisoDeSessao& aviso) {
    if (!aviso.temUpdate())
        return {};
    const QString& tipo = aviso.tipo;

    // A side session's words are its own (a note, a harvested skill, a test report) and must never
    // reach the person's reply; its tool calls are work done in this turn, so they show as steps.
    if (m_sessaoLateral && aviso.sessao() == *m_sessaoLateral) {
        if (tipo == u"agent_message_chunk")
            m_respostaLateral += aviso.pedacoLido().texto;
        if (tipo != u"tool_call" && tipo != u"tool_call_update")
            return {};
    }

    // Every other update counts as a change, known kind or not.
    Mudanca mudanca;
    mudanca.mudou = true;
    // The reply's chunks first: nearly every update of a turn is one.
    if (tipo == u"agent_message_chunk") {
        _falar(aviso.pedacoLido());
        return mudanca;
    }
    if (tipo == u"agent_thought_chunk") {
        _pensar(aviso.pedacoLido());
        return mudanca;
    }
    // Only chunks come read; every other kind has its object.
    if (!aviso.update)
        return mudanca;
    const QJsonObject& update = *aviso.update;
    if (tipo == u"tool_call") {
        _abrirFerramenta(ChamadaDeFerramenta::deJson(update));
    } else if (tipo == u"tool_call_update") {
        _atualizarFerramenta(ChamadaDeFerramenta::deJson(update));
    } else if (tipo == u"plan") {
        if (auto plano = planoDe(update))
            _planejar(std::move(*plano));
    } else if (tipo == u"usage_update") {
        m_uso = UsoDoContexto::deJson(update);
    } else if (tipo == u"tolvendo_compactar") {
        m_compactacao = Compactacao::deJson(update);
        mudanca.linhaDaTrilha = linhaDaCompactacao(*m_compactacao);
    }
    return mudanca;
}

void Transcricao::zerar() {
    m_passos.clear();
    m_mudancas.clear();
    ++m_versaoDosPassos;
    ++m_geracaoDaResposta;
    m_limpa.zerar();
    m_limpaAte = 0;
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

void Transcricao::recomecar(QList<Passo> passos, const QString& resposta) {
    m_passos.clear();
    m_mudancas.clear();
    ++m_versaoDosPassos;
    _anotarMudanca(0);
    ++m_geracaoDaResposta;
    for (Passo& p : passos)
        m_passos.append(Guardado{std::move(p), -1, -1});
    m_passosPorFerramenta.clear();
    m_origemDaFerramenta.clear();
    m_limpa.zerar();
    m_limpaAte = 0;
    m_resposta = resposta;
}

qint64 Transcricao::esperarLeitura() {
    if (!m_esperaDoCorte)
        m_esperaDoCorte = m_chamadaEsperada ? 2 : 1;
    return *m_esperaDoCorte;
}

void Transcricao::definirSessaoLateral(std::optional<QString> sessao) {
    if (sessao && sessao != m_sessaoLateral)
        m_respostaLateral.clear();
    m_sessaoLateral = std::move(sessao);
}

void Transcricao::adicionarPasso(const Passo& passo) {
    _novoPasso(passo);
}

void Transcricao::tirarUltimoPassoDePermissao() {
    if (!m_passos.isEmpty() && m_passos.last().passo.tipo == TipoPasso::permissao) {
        m_passos.removeLast();
        ++m_versaoDosPassos;
    }
}

void Transcricao::abrirParagrafo() {
    if (!m_resposta.isEmpty())
        m_resposta += u"\n\n"_s;
}

QString Transcricao::respostaAtual() const {
    if (m_limpaAte < m_resposta.size()) {
        m_limpa.acrescentar(QStringView(m_resposta).sliced(m_limpaAte));
        m_limpaAte = m_resposta.size();
    }
    return m_limpa.texto();
}

qsizetype Transcricao::respostaAtualFirme() const {
    respostaAtual();
    return m_limpa.firme();
}

qsizetype Transcricao::primeiroPassoMudadoDesde(quint64 versao) const {
    qsizetype menor = m_passos.size();
    if (versao >= m_versaoDosPassos)
        return menor;
    const auto depois = std::upper_bound(
        m_mudancas.cbegin(), m_mudancas.cend(), versao,
        [](quint64 v, const std::pair<quint64, qsizetype>& m) { return v < m.first; });
    for (auto it = depois; it != m_mudancas.cend(); ++it)
        menor = std::min(menor, it->second);
    return menor;
}

void Transcricao::_anotarMudanca(qsizetype i) {
    // A later change of the same step stands for both: any number before the first is before
    // the second too.
    if (!m_mudancas.isEmpty() && m_mudancas.last().second == i)
        m_mudancas.last().first = m_versaoDosPassos;
    else
        m_mudancas.append({m_versaoDosPassos, i});
}

Transcricao::Guardado& Transcricao::_mudar(qsizetype i) {
    ++m_versaoDosPassos;
    _anotarMudanca(i);
    return m_passos[i];
}

QList<Passo> Transcricao::passos(qsizetype desde) const {
    QList<Passo> r;
    if (desde < 0)
        desde = 0;
    if (desde >= m_passos.size())
        return r;
    r.reserve(m_passos.size() - desde);
    for (qsizetype i = desde; i < m_passos.size(); ++i)
        r.append(_comTexto(m_passos.at(i)));
    return r;
}

std::optional<Passo> Transcricao::fazendoAgora() const {
    if (m_passos.isEmpty())
        return std::nullopt;
    return _comTexto(m_passos.last());
}

Passo Transcricao::_comTexto(const Guardado& g) const {
    if (!g.naResposta())
        return g.passo;
    Passo p = g.passo;
    p.texto = m_resposta.sliced(g.de, g.ate - g.de);
    return p;
}

void Transcricao::_novoPasso(Passo passo, qsizetype de, qsizetype ate) {
    m_passos.append(Guardado{std::move(passo), de, ate});
    ++m_versaoDosPassos;
    _anotarMudanca(m_passos.size() - 1);
}

void Transcricao::_pensar(const Pedaco& pedaco) {
    _chamadaNova(true, pedaco.mensagem);
    _acumular(TipoPasso::pensando, pedaco.texto);
}

void Transcricao::_falar(const Pedaco& pedaco) {
    const bool nova = _chamadaNova(true, pedaco.mensagem);
    // A new model call's words start a new paragraph and a new step.
    if (!pedaco.texto.isEmpty() && nova && !m_resposta.isEmpty()) {
        _separarDaChamadaAnterior();
        m_passoNovo = true;
    }
    const qsizetype de = m_resposta.size();
    m_resposta += pedaco.texto;
    _acumularFala(de, m_resposta.size());
}

void Transcricao::_separarDaChamadaAnterior() {
    if (m_resposta.endsWith(u"\n\n"_s))
        return;
    const QString separador = m_resposta.endsWith(u'\n') ? u"\n"_s : u"\n\n"_s;
    const qsizetype antes = m_resposta.size();
    m_resposta += separador;
    for (auto i = m_passos.size() - 1; i >= 0; --i) {
        if (m_passos.at(i).passo.tipo == TipoPasso::texto && !m_passos.at(i).passo.ferramenta) {
            Guardado& g = _mudar(i);
            if (g.naResposta() && g.ate == antes) {
                g.ate = m_resposta.size();
            } else {
                // Its text does not end where the reply did: it keeps a text of its own.
                g.passo = _comTexto(g);
                g.de = g.ate = -1;
                g.passo.texto += separador;
            }
            break;
        }
    }
    // A cut placed right here belongs after the separator, with the new text.
    if (!m_cortes.isEmpty() && m_cortes.last().resposta == antes)
        m_cortes.last().resposta = m_resposta.size();
}

void Transcricao::_planejar(QList<EntradaDoPlano> plano) {
    // Up to three open entries stand in for what the agent is thinking about.
    QStringList abertas;
    for (const EntradaDoPlano& entrada : plano)
        if (!entrada.feita() && abertas.size() < 3)
            abertas << entrada.conteudo.trimmed();
    m_plano = std::move(plano);
    if (!abertas.isEmpty())
        _trocarUltimoPensando(abertas.join(u" · "_s));
}

bool Transcricao::_chamadaNova(bool pedaco, const std::optional<QString>& id) {
    const bool outraMensagem = pedaco && id && id != m_ultimaMensagem;
    const bool nova = m_chamadaEsperada || outraMensagem;
    m_chamadaEsperada = false;
    if (outraMensagem)
        m_ultimaMensagem = id;
    if (nova && m_esperaDoCorte) {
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

void Transcricao::_acumular(TipoPasso tipo, const QString& texto) {
    if (texto.isEmpty())
        return;
    if (!m_passoNovo && !m_passos.isEmpty() && m_passos.last().passo.tipo == tipo &&
        !m_passos.last().passo.ferramenta) {
        Guardado& g = _mudar(m_passos.size() - 1);
        if (g.naResposta()) {
            g.passo = _comTexto(g);
            g.de = g.ate = -1;
        }
        g.passo.texto += texto;
        return;
    }
    m_passoNovo = false;
    Passo passo;
    passo.tipo = tipo;
    passo.texto = texto;
    _novoPasso(std::move(passo));
}

void Transcricao::_acumularFala(qsizetype de, qsizetype ate) {
    if (de == ate)
        return;
    if (!m_passoNovo && !m_passos.isEmpty() && m_passos.last().passo.tipo == TipoPasso::texto &&
        !m_passos.last().passo.ferramenta) {
        Guardado& g = _mudar(m_passos.size() - 1);
        if (g.naResposta() && g.ate == de) {
            g.ate = ate;
        } else {
            // A step with a text of its own, or one the reply went on from without it (a
            // paragraph break written in between): the text is appended to its own copy.
            g.passo = _comTexto(g);
            g.de = g.ate = -1;
            g.passo.texto += m_resposta.sliced(de, ate - de);
        }
        return;
    }
    m_passoNovo = false;
    Passo passo;
    passo.tipo = TipoPasso::texto;
    _novoPasso(std::move(passo), de, ate);
}

void Transcricao::_trocarUltimoPensando(const QString& texto) {
    for (auto i = m_passos.size() - 1; i >= 0; --i) {
        if (m_passos.at(i).passo.tipo == TipoPasso::pensando) {
            _mudar(i).passo.texto = texto;
            return;
        }
    }
    Passo passo;
    passo.tipo = TipoPasso::pensando;
    passo.texto = texto;
    _novoPasso(std::move(passo));
}

Passo* Transcricao::_passoDaFerramenta(const QString& id) {
    const auto it = m_passosPorFerramenta.constFind(id);
    if (it == m_passosPorFerramenta.constEnd())
        return nullptr;
    // The index is checked: other parts may have taken steps off the list since.
    if (*it < m_passos.size() && m_passos.at(*it).passo.ferramenta == id)
        return &_mudar(*it).passo;
    for (auto i = m_passos.size() - 1; i >= 0; --i) {
        if (m_passos.at(i).passo.ferramenta == id) {
            m_passosPorFerramenta.insert(id, i);
            return &_mudar(i).passo;
        }
    }
    return nullptr;
}

void Transcricao::_abrirFerramenta(const ChamadaDeFerramenta& chamada) {
    if (!m_passosPorFerramenta.contains(chamada.id)) {
        _chamadaNova(false, std::nullopt);
        m_ferramentasAbertas.insert(chamada.id);
    }
    const auto caminho =
        chamada.caminho ? std::optional(_relativo(*chamada.caminho)) : std::nullopt;
    Passo passo = passoDaFerramenta(chamada.tipo, chamada.titulo, chamada.entrada, caminho);
    passo.ferramenta = chamada.id;
    contarEdicao(passo, chamada.resultado);

    m_passosPorFerramenta.insert(chamada.id, m_passos.size());
    m_origemDaFerramenta.insert(chamada.id, {chamada.tipo, chamada.titulo});
    _novoPasso(std::move(passo));
}

void Transcricao::_atualizarFerramenta(const ChamadaDeFerramenta& chamada) {
    if (Passo* passo = _passoDaFerramenta(chamada.id)) {
        const auto caminho =
            chamada.caminho ? std::optional(_relativo(*chamada.caminho)) : std::nullopt;
        if (!passo->arquivo && caminho) {
            passo->arquivo = caminho;
            if (passo->tipo == TipoPasso::lendo || passo->tipo == TipoPasso::escrevendo)
                passo->texto = *caminho;
        }
        // Some agents announce a tool call with its name alone and send the command, pattern or
        // sub-task only in a later update: a step still showing that name is made again from
        // the input now known, so a build is still told apart from any other command.
        const OrigemDaFerramenta origem = m_origemDaFerramenta.value(chamada.id);
        if (!chamada.entrada.vazia && passo->texto == origem.titulo) {
            const Passo refeito = passoDaFerramenta(origem.tipo, origem.titulo, chamada.entrada,
                                                    passo->arquivo ? passo->arquivo : caminho);
            if (refeito.texto != origem.titulo) {
                passo->tipo = refeito.tipo;
                passo->texto = refeito.texto;
            }
        }
        contarEdicao(*passo, chamada.resultado);
        if (chamada.resultado.aviso)
            passo->aviso = true;
        if (chamada.status == u"completed") {
            passo->ok = true;
        } else if (chamada.status == u"failed") {
            passo->ok = false;
            // A failed build shows its first error line instead of the command.
            if (passo->tipo == TipoPasso::build && chamada.resultado.primeiraLinha)
                passo->texto = *chamada.resultado.primeiraLinha;
        }
    }

    if (chamada.status == u"completed" || chamada.status == u"failed") {
        // The model is called again once every tool call it made has ended.
        if (m_ferramentasAbertas.remove(chamada.id) && m_ferramentasAbertas.isEmpty())
            m_chamadaEsperada = true;
    }
}

QString Transcricao::_relativo(const QString& caminho) const {
    const QString limpo = QDir::cleanPath(caminho);
    for (const QString& pasta : {m_pasta, m_pastaReal}) {
        // No folder given: nothing is inside it (a bare "/" prefix would take every path).
        if (pasta.isEmpty())
            continue;
        const QString prefixo = pasta.endsWith(u'/') ? pasta : pasta + u'/';
        if (limpo.size() > prefixo.size() && limpo.startsWith(prefixo))
            return limpo.mid(prefixo.size());
    }
    return caminho;
}
