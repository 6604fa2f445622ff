#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

enum class ModoDoAgente;
enum class ModoPermissao;

// One option the agent offers with a permission question.
struct OpcaoPermissao {
    QString id;   // "optionId"
    QString nome; // "name"
    QString tipo; // "kind", "allow_once" when absent

    // The kind is judged only by these two tests, so unknown kinds still behave sensibly.
    bool permite() const { return tipo.startsWith(QLatin1String("allow")); }
    bool sempre() const { return tipo.endsWith(QLatin1String("always")); }

    static OpcaoPermissao deJson(const QJsonObject& o);
};

// One permission question waiting for the person. It is answered once: the screen's dialog,
// the browser panel and a cancel may all try, and only the first answer counts.
class PedidoPermissao : public QObject {
    Q_OBJECT
public:
    PedidoPermissao(QString titulo, std::optional<QString> descricao, QList<OpcaoPermissao> opcoes,
                    std::optional<QString> comando);

    const QString& titulo() const { return m_titulo; }
    const std::optional<QString>& descricao() const { return m_descricao; }
    const QList<OpcaoPermissao>& opcoes() const { return m_opcoes; }
    const std::optional<QString>& comando() const { return m_comando; }

    // The chosen option id, or none for "cancelled". Later calls do nothing.
    void responder(std::optional<QString> opcaoId);
    bool respondido() const { return m_respondido; }
    const std::optional<QString>& resposta() const { return m_resposta; }

    // Completes with the answer; at once when it was already given.
    QCoro::Task<std::optional<QString>> esperar();

signals:
    void respondeu();

private:
    QString m_titulo;
    std::optional<QString> m_descricao;
    QList<OpcaoPermissao> m_opcoes;
    std::optional<QString> m_comando;
    bool m_respondido = false;
    std::optional<QString> m_resposta;
};

using PedidoPermissaoPtr = std::shared_ptr<PedidoPermissao>;

// What the policy decided for one question of the agent.
struct DecisaoPermissao {
    enum class Tipo { escolher, cancelar, perguntar };
    Tipo tipo = Tipo::perguntar;
    QString opcaoId; // for escolher

    static DecisaoPermissao escolher(const QString& id) { return {Tipo::escolher, id}; }
    static DecisaoPermissao cancelar() { return {Tipo::cancelar, {}}; }
    static DecisaoPermissao perguntar() { return {Tipo::perguntar, {}}; }
    bool operator==(const DecisaoPermissao&) const = default;
};

namespace Permissoes {

QList<OpcaoPermissao> opcoesDe(const QJsonObject& params);

// "rawInput"."command" of the tool call, when it is a text.
std::optional<QString> comandoDe(const QJsonObject& toolCall);

// What an "always" answer is remembered by: "execute:" and the command's first word, else the
// tool call's kind ("other" without one).
QString assinatura(const QJsonObject& toolCall);

// A command that chains, substitutes or redirects does more than its first word says, so a
// remembered "always" for that word must not cover it.
bool comandoComposto(const QString& comando);

// The first option that allows / refuses, or none.
std::optional<OpcaoPermissao> primeiraQuePermite(const QList<OpcaoPermissao>& opcoes);
std::optional<OpcaoPermissao> primeiraQueRecusa(const QList<OpcaoPermissao>& opcoes);

// The fixed policy, before anybody is asked. `soConversa`: the turn only talks, so every tool
// request is refused.
DecisaoPermissao decidir(const QList<OpcaoPermissao>& opcoes, const QJsonObject& toolCall,
                         bool soConversa, const QSet<QString>& permitidasSempre, ModoDoAgente modo,
                         ModoPermissao modoPermissao);

// The option an answer picks. An id that names none of the options must not fall on the first
// one (usually an "allow"): it picks the first refusing option, or none ("cancelled").
std::optional<OpcaoPermissao> escolhida(const QList<OpcaoPermissao>& opcoes,
                                        const std::optional<QString>& resposta);

// The protocol result: {"outcome": {"outcome": "selected", "optionId"}} or "cancelled".
QJsonObject resultado(const std::optional<QString>& opcaoId);

} // namespace Permissoes

// The params of "session/request_permission", read without ever failing.
struct PerguntaDoAgente {
    QList<OpcaoPermissao> opcoes;     // the "options" that are objects
    QJsonObject toolCall;             // "toolCall" when it is an object, else {}
    QString titulo;                   // "title", else the tool call's "title"; "" without either
    std::optional<QString> descricao; // "description" when it is a text
    bool descricaoInvalida = false;   // "description" is there and is not a text

    static PerguntaDoAgente deJson(const QJsonObject& params);

    // Permissoes::comandoDe and Permissoes::assinatura of the tool call.
    std::optional<QString> comando() const;
    QString assinatura() const;
    // What the trail calls the tool: the tool call's "title", else its "kind", else "?".
    QString ferramenta() const;
};
