#pragma once

#include "agente/marcas.h"
#include "dados/passo.h"

#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Records the engine keeps from the agent's "session/update" notifications. Each reader takes
// the default for a missing, null or ill-typed field and never throws: an odd update from the
// agent must not cost the person the rest of the turn.

// One entry of the agent's plan.
struct EntradaDoPlano {
    QString conteudo;                           // as the agent sent it
    QString estado = QStringLiteral("pending"); // "pending", "in_progress", "completed", ...

    // "completed" and "cancelled" count as done.
    bool feita() const {
        return estado == QLatin1String("completed") || estado == QLatin1String("cancelled");
    }
    // {"content", "status"} of one entry of a "plan" update.
    static EntradaDoPlano deJson(const QJsonObject& o);
    bool operator==(const EntradaDoPlano&) const = default;
};

// Context use from the agent's last usage update.
struct UsoDoContexto {
    std::optional<qint64> resumirEm; // tokens at which the agent summarises by itself
    qint64 size = 0;                 // context size
    qint64 used = 0;                 // tokens in use

    // A "usage_update" update.
    static UsoDoContexto deJson(const QJsonObject& update);
    bool operator==(const UsoDoContexto&) const = default;
};

// The agent's last report on summarising its own context ("tolvendo_compactar").
struct Compactacao {
    std::optional<qint64> antes;
    bool assuntoNovo = false;
    std::optional<qint64> depois;
    QString estado;
    std::optional<qint64> etapa;
    bool manual = false;

    // A "tolvendo_compactar" update.
    static Compactacao deJson(const QJsonObject& update);
    bool operator==(const Compactacao&) const = default;
};

// Where an injected request entered the running turn: the steps and the reply length before it.
struct Corte {
    qsizetype passos = 0;
    qsizetype resposta = 0;

    bool operator==(const Corte&) const = default;
};

// A message or thought chunk.
struct Pedaco {
    QString texto;                   // the content's text; "" for any other content
    std::optional<QString> mensagem; // "messageId": the chunks of one model call share it

    // The "update" of a chunk.
    static Pedaco deJson(const QJsonObject& update);
};

// The envelope of one "session/update" notification: whose session, which kind of update, and
// the update itself (none when it is not an object: there is nothing to apply then). A chunk
// read straight from the notification's text comes as its record, without the object.
struct AvisoDeSessao {
    QJsonObject params;
    QString tipo; // the update's "sessionUpdate", "" when absent
    std::optional<QJsonObject> update;
    std::optional<Pedaco> pedaco; // a chunk read from the text (no `update`, no `params` then)

    bool temUpdate() const { return update || pedaco; }
    // "sessionId" in text form, "" when absent. From the object, read only when asked: only a
    // running watchdog or a side session needs it, and a turn brings thousands of updates.
    QString sessao() const;
    // The chunk: read from `update` unless it came read.
    Pedaco pedacoLido() const {
        return pedaco ? *pedaco : Pedaco::deJson(update.value_or(QJsonObject()));
    }
    // The "params" of the notification.
    static AvisoDeSessao deJson(const QJsonObject& params);
    // The same from the params' JSON text, in one pass, for a message or thought chunk whose
    // members are of the usual types; none for anything else (the caller reads the object).
    static std::optional<AvisoDeSessao> deTexto(QByteArrayView params);

private:
    std::optional<QString> m_sessao; // read from the text
};

// What one engine's agent has said in the running turn, built from its session updates: the
// steps, the reply text, the plan, the context use, the state of the agent's own summaries, and
// where each new model call of the agent began, which places the cut points of injected
// requests. A plain value: no I/O and no signals; the engine tells its listeners.
//
// It is the one owner of the step list: the engine's other parts add their steps through it.
//
// The streamed text is held once, in the reply: a text step made of message chunks keeps only
// where its text lies in the reply, and is given its text when the steps are read. The reply's
// shown form is cleaned from where it stopped (RespostaLimpa) when it is read.
class Transcricao {
public:
    // What applying one update changed, for the engine to act on.
    struct Mudanca {
        bool mudou = false;                   // what a screen shows may have changed
        std::optional<QString> linhaDaTrilha; // a line for the engine's trail
    };

    // `pasta` is the project folder and `pastaReal` the same with its links resolved: a path
    // under either is shown relative to the project.
    explicit Transcricao(const QString& pasta = {}, const QString& pastaReal = {});

    // Applies one "session/update" notification (its "params"). A side session's message text
    // goes to respostaLateral() only and changes nothing shown; its tool calls are steps.
    Mudanca aplicar(const QJsonObject& params);
    // The same, for an envelope already read.
    Mudanca aplicar(const AvisoDeSessao& aviso);

    // What a turn's body resets before its prompt: no steps, reply, tool calls, cuts or plan,
    // and a new model call expected. Usage, compaction and the side session are kept.
    void zerar();
    // A turn's steps and reply replaced: `passos` (kept as they are, none in the reply) and
    // `resposta`; the tool calls' steps forgotten. Everything else is kept.
    void recomecar(QList<Passo> passos = {}, const QString& resposta = {});
    // Arms the cut point of a request injected into the running prompt: at the next new model
    // call while the agent is inside one, at the second while it is between calls. Arming it
    // again before it lands keeps the count. Returns the model calls still to wait for.
    qint64 esperarLeitura();
    // A side session (notes, skill harvest, tester) of the same agent: its message text goes to
    // respostaLateral(), never into the reply. A new id starts an empty side reply; none ends
    // it and keeps the last side reply readable.
    void definirSessaoLateral(std::optional<QString> sessao);

    // Steps of the engine's other parts (a permission question, the watchdog's notes).
    void adicionarPasso(const Passo& passo);
    // Takes the last step off when it is a permission question; anything else stays.
    void tirarUltimoPassoDePermissao();
    // Ends the reply's paragraph, so what follows starts one of its own (an empty reply stays).
    void abrirParagrafo();

    // The steps from `desde` on, each with its text: a copy.
    QList<Passo> passos(qsizetype desde = 0) const;
    qsizetype quantosPassos() const { return m_passos.size(); }
    // Every change of a step (added, changed, taken off) gives the list a new number. A copy
    // of the steps made at number `versao` differs from them only from the index returned on
    // (quantosPassos() when none changed), and in its length.
    quint64 versaoDosPassos() const { return m_versaoDosPassos; }
    qsizetype primeiroPassoMudadoDesde(quint64 versao) const;
    // The running turn's reply, marks included; what a screen shows is respostaAtual().
    const QString& resposta() const { return m_resposta; }
    // The reply without the project and plan marks, tidied: shown while and after a turn runs.
    // Brought up to date from where the last read left it: costs the new text, and a copy.
    QString respostaAtual() const;
    // How much of respostaAtual() stays as it is while geracaoDaResposta() stays the same.
    qsizetype respostaAtualFirme() const;
    quint64 geracaoDaResposta() const { return m_geracaoDaResposta; }
    // The last step of the turn, or none: the work bar shows it.
    std::optional<Passo> fazendoAgora() const;
    const QList<EntradaDoPlano>& plano() const { return m_plano; }
    const std::optional<UsoDoContexto>& uso() const { return m_uso; }
    const std::optional<Compactacao>& compactacao() const { return m_compactacao; }
    const QList<Corte>& cortes() const { return m_cortes; }
    const std::optional<qint64>& esperaDoCorte() const { return m_esperaDoCorte; }
    const QSet<QString>& ferramentasAbertas() const { return m_ferramentasAbertas; }
    bool chamadaEsperada() const { return m_chamadaEsperada; }
    const std::optional<QString>& ultimaMensagem() const { return m_ultimaMensagem; }
    bool passoNovo() const { return m_passoNovo; }
    const std::optional<QString>& sessaoLateral() const { return m_sessaoLateral; }
    const QString& respostaLateral() const { return m_respostaLateral; }

    // (Public only for its type traits below.) A step as kept: a text step of message chunks has no
    // text of its own but the stretch [de, ate) of the reply.
    struct Guardado {
        Passo passo;
        qsizetype de = -1;
        qsizetype ate = -1;
        bool naResposta() const { return de >= 0; }
    };

private:
    struct OrigemDaFerramenta {
        QString tipo;   // the tool call's kind
        QString titulo; // its title: what the step shows until the input is known
    };

    // A tool call's update, read once from its JSON (transcricao.cpp).
    struct ChamadaDeFerramenta;

    void _pensar(const Pedaco& pedaco);
    void _falar(const Pedaco& pedaco);
    void _abrirFerramenta(const ChamadaDeFerramenta& chamada);
    void _atualizarFerramenta(const ChamadaDeFerramenta& chamada);
    void _planejar(QList<EntradaDoPlano> plano);

    // Whether this update begins a new model call; places an armed cut when it does.
    bool _chamadaNova(bool pedaco, const std::optional<QString>& id);
    void _separarDaChamadaAnterior();
    void _acumular(TipoPasso tipo, const QString& texto);
    // The reply's stretch [de, ate), just written, joins the text step being written or opens
    // one.
    void _acumularFala(qsizetype de, qsizetype ate);
    void _novoPasso(Passo passo, qsizetype de = -1, qsizetype ate = -1);
    Passo _comTexto(const Guardado& g) const;
    void _trocarUltimoPensando(const QString& texto);
    Passo* _passoDaFerramenta(const QString& id);
    // The step at `i`, about to change: it takes a new number.
    Guardado& _mudar(qsizetype i);
    // Step `i` took the current number.
    void _anotarMudanca(qsizetype i);
    QString _relativo(const QString& caminho) const;

    QString m_pasta;
    QString m_pastaReal;

    QList<Guardado> m_passos;
    quint64 m_versaoDosPassos = 0;
    // (number, step) of each change in order of number, one entry for a run of changes to
    // the same step: what changed since a number is found at the end, not by going over every
    // step (a streamed text step changes at every chunk).
    QList<std::pair<quint64, qsizetype>> m_mudancas;
    QString m_resposta;              // only grows between zerar() calls
    quint64 m_geracaoDaResposta = 0; // a new one at each zerar() and recomecar()
    mutable RespostaLimpa m_limpa;
    mutable qsizetype m_limpaAte = 0;                // how much of the reply m_limpa has seen
    QHash<QString, qsizetype> m_passosPorFerramenta; // index in m_passos
    QHash<QString, OrigemDaFerramenta> m_origemDaFerramenta;
    QSet<QString> m_ferramentasAbertas;
    bool m_chamadaEsperada = true;
    std::optional<QString> m_ultimaMensagem;
    bool m_passoNovo = false;
    std::optional<qint64> m_esperaDoCorte;
    QList<Corte> m_cortes;
    QList<EntradaDoPlano> m_plano;
    std::optional<UsoDoContexto> m_uso;
    std::optional<Compactacao> m_compactacao;
    std::optional<QString> m_sessaoLateral;
    QString m_respostaLateral;
};

// Its QStrings and optionals move by a plain copy of their bytes: the step list grows in place
// rather than through a new block each time, which a long turn would otherwise fault in anew.
Q_DECLARE_TYPEINFO(Transcricao::Guardado, Q_RELOCATABLE_TYPE);
