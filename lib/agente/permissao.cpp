/*
 * Turns the agent's permission question from JSON into options and a tool call, settles it by
 * fixed rules where they suffice, and builds the JSON outcome. decidir tries its rules in order
 * and falls back to perguntar, the case left for a person. PedidoPermissao carries such a
 * question: responder stores one answer and wakes the coroutines suspended in esperar. escolhida
 * maps an answered id back to an offered option, and resultado wraps an id for the protocol.
 * assinatura is the key looked up in the set of remembered answers, so entries in that set must
 * have its exact form.
 */
#include "agente/permissao.h"

#include "nucleo/leitura_json.h"
#include "nucleo/modo_agente.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

OpcaoPermissao OpcaoPermissao::deJson(const QJsonObject& o) {
    OpcaoPermissao op;
    op.id = textoDeJson(o.value("optionId"_L1));
    op.nome = textoDeJson(o.value("name"_L1));
    const QJsonValue tipo = o.value("kind"_L1);
    // An absent kind passes permite() but not sempre(), so the option counts as a single
    // permission. A kind that does not begin with "allow" is treated as a refusal.
    op.tipo = LerJson::ausente(tipo) ? u"allow_once"_s : textoDeJson(tipo);
    return op;
}

PedidoPermissao::PedidoPermissao(QString titulo, std::optional<QString> descricao,
                                 QList<OpcaoPermissao> opcoes, std::optional<QString> comando)
    : m_titulo(std::move(titulo)), m_descricao(std::move(descricao)), m_opcoes(std::move(opcoes)),
      m_comando(std::move(comando)) {}

void PedidoPermissao::responder(std::optional<QString> opcaoId) {
    if (m_respondido)
        return;
    // Flag and answer are set before the signal, so whoever it wakes already finds the answer, and
    // a second call made from a slot returns early.
    m_respondido = true;
    m_resposta = std::move(opcaoId);
    emit respondeu();
}

// The flag is tested first because the signal is emitted only once: waiting for it after the
// answer was given would never complete.
QCoro::Task<std::optional<QString>> PedidoPermissao::esperar() {
    // The caller holds the question (shared), so `this` outlives the wait.
    if (!m_respondido)
        co_await qCoro(this, &PedidoPermissao::respondeu);
    // A copy: QCoro moves a returned lvalue out, which would empty the answer for the next
    // listener.
    co_return std::optional<QString>(m_resposta);
}

namespace Permissoes {

// A missing or non-array "options" gives an empty list. The agent's order is kept, and the
// searches for the first allowing or refusing option depend on it.
QList<OpcaoPermissao> opcoesDe(const QJsonObject& params) {
    QList<OpcaoPermissao> opcoes;
    for (const QJsonValue& v : params.value("options"_L1).toArray()) {
        if (v.isObject())
            opcoes.append(OpcaoPermissao::deJson(v.toObject()));
    }
    return opcoes;
}

std::optional<QString> comandoDe(const QJsonObject& toolCall) {
    // toObject() yields an empty object when "rawInput" is missing or of another type, so the
    // chain ends in an undefined value instead of failing.
    const QJsonValue comando = toolCall.value("rawInput"_L1).toObject().value("command"_L1);
    if (comando.isString())
        return comando.toString();
    return std::nullopt;
}

QString assinatura(const QJsonObject& toolCall) {
    if (const auto comando = comandoDe(toolCall)) {
        static const QRegularExpression brancos(u"\\s+"_s);
        // "  npm run dev" gives "execute:npm". A blank command gives just "execute:", as value(0)
        // tolerates a missing word.
        const QString primeira = comando->trimmed().split(brancos).value(0);
        return u"execute:"_s + primeira;
    }
    const QJsonValue tipo = toolCall.value("kind"_L1);
    if (tipo.isUndefined() || tipo.isNull())
        return u"other"_s;
    return textoDeJson(tipo);
}

bool comandoComposto(const QString& comando) {
    // "&" covers "&&" and a command sent to the background; "|" covers "||"; "<" and ">" every
    // redirection and process substitution; "`" and "$(" command substitution.
    static const QRegularExpression operador(u"[;&|<>`\\n\\r]|\\$\\("_s);
    // Quotes are not interpreted: echo "a;b" counts as compound too, which only costs it the
    // remembered answer.
    return comando.contains(operador);
}

std::optional<OpcaoPermissao> primeiraQuePermite(const QList<OpcaoPermissao>& opcoes) {
    for (const auto& op : opcoes) {
        if (op.permite())
            return op;
    }
    return std::nullopt;
}

std::optional<OpcaoPermissao> primeiraQueRecusa(const QList<OpcaoPermissao>& opcoes) {
    for (const auto& op : opcoes) {
        if (!op.permite())
            return op;
    }
    return std::nullopt;
}

namespace {
DecisaoPermissao escolherOuCancelar(const std::optional<OpcaoPermissao>& op) {
    return op ? DecisaoPermissao::escolher(op->id) : DecisaoPermissao::cancelar();
}
} // namespace

// The first rule that matches wins, so their order is part of the policy. The talk-only test
// stands before the remembered answers, which therefore cannot let a tool run in such a turn.
DecisaoPermissao decidir(const QList<OpcaoPermissao>& opcoes, const QJsonObject& toolCall,
                         bool soConversa, const QSet<QString>& permitidasSempre, ModoDoAgente modo,
                         ModoPermissao modoPermissao) {
    // Later code calls opcoes.first(), which needs a list that is not empty.
    if (opcoes.isEmpty())
        return DecisaoPermissao::cancelar();
    if (soConversa)
        return escolherOuCancelar(primeiraQueRecusa(opcoes));

    const auto comando = comandoDe(toolCall);
    const bool composto = comando && comandoComposto(*comando);
    // With "execute:npm" remembered, "npm test" is settled here, while "npm test && npm publish"
    // goes on to the rules below.
    if (!composto && permitidasSempre.contains(assinatura(toolCall))) {
        const auto permite = primeiraQuePermite(opcoes);
        return DecisaoPermissao::escolher(permite ? permite->id : opcoes.first().id);
    }

    const QString tipo = textoDeJson(toolCall.value("kind"_L1));
    const bool edicao = tipo == "edit"_L1 || tipo == "write"_L1 || tipo == "write_fs"_L1;
    // Without a refusing option this rule decides nothing and the later ones are tried; the two
    // allowing rules below fall through in the same way.
    if (edicao && modo == ModoDoAgente::planejar) {
        if (const auto recusa = primeiraQueRecusa(opcoes))
            return DecisaoPermissao::escolher(recusa->id);
    }
    if (edicao && (modo == ModoDoAgente::editar || modo == ModoDoAgente::total)) {
        if (const auto permite = primeiraQuePermite(opcoes))
            return DecisaoPermissao::escolher(permite->id);
    }
    // Either sign is enough: a command text under whatever kind, or the kind "execute" without a
    // readable command.
    const bool eComando = comando.has_value() || tipo == "execute"_L1;
    if (eComando && modoPermissao == ModoPermissao::permitir) {
        if (const auto permite = primeiraQuePermite(opcoes))
            return DecisaoPermissao::escolher(permite->id);
    }
    return DecisaoPermissao::perguntar();
}

std::optional<OpcaoPermissao> escolhida(const QList<OpcaoPermissao>& opcoes,
                                        const std::optional<QString>& resposta) {
    // No answer means cancelled and stays none, unlike an unknown id, which becomes a refusal at
    // the end.
    if (!resposta)
        return std::nullopt;
    for (const auto& op : opcoes) {
        if (op.id == *resposta)
            return op;
    }
    return primeiraQueRecusa(opcoes);
}

QJsonObject resultado(const std::optional<QString>& opcaoId) {
    QJsonObject desfecho;
    if (opcaoId) {
        desfecho.insert("outcome"_L1, u"selected"_s);
        desfecho.insert("optionId"_L1, *opcaoId);
    } else {
        desfecho.insert("outcome"_L1, u"cancelled"_s);
    }
    return QJsonObject{{"outcome"_L1, desfecho}};
}

} // namespace Permissoes

namespace {
// The value's text form, or none when it is absent or null.
std::optional<QString> presente(const QJsonValue& v) {
    // Only an absent or null value gives none. A title that is present but empty still counts, so
    // value_or does not move on to the next source.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return textoDeJson(v);
}
} // namespace

PerguntaDoAgente PerguntaDoAgente::deJson(const QJsonObject& params) {
    PerguntaDoAgente p;
    p.opcoes = Permissoes::opcoesDe(params);
    const QJsonValue chamada = params.value("toolCall"_L1);
    // Must be filled before the title, whose fallback reads p.toolCall.
    p.toolCall = chamada.isObject() ? chamada.toObject() : QJsonObject{};
    p.titulo = presente(params.value("title"_L1))
                   .value_or(presente(p.toolCall.value("title"_L1)).value_or(QString()));
    // Three cases are kept apart: a text is stored, an absent or null value leaves both fields at
    // their defaults, and another type only sets descricaoInvalida.
    const QJsonValue descricao = params.value("description"_L1);
    if (descricao.isString())
        p.descricao = descricao.toString();
    else
        p.descricaoInvalida = !descricao.isUndefined() && !descricao.isNull();
    return p;
}

std::optional<QString> PerguntaDoAgente::comando() const {
    return Permissoes::comandoDe(toolCall);
}

QString PerguntaDoAgente::assinatura() const {
    return Permissoes::assinatura(toolCall);
}

// Looks at the tool call alone, so a "title" given beside it in the params changes titulo but not
// this name.
QString PerguntaDoAgente::ferramenta() const {
    return presente(toolCall.value("title"_L1))
        .value_or(presente(toolCall.value("kind"_L1)).value_or(u"?"_s));
}
