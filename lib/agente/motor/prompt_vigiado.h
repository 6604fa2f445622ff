#pragma once

#include "agente/vigia.h"
#include "base/json_ordenado.h"
#include "dados/passo.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AcpCliente;

// Named options of a watched prompt.
struct OpcoesDoPrompt {
    bool assistente = false;   // the personal assistant's wording of the platform note
    QList<JsonOrdenado> extra; // content blocks after the text, first attempt only
};

// The watched prompt: a prompt sent under the watchdog when the service switched it on. A stuck
// attempt is cancelled and the same work resumed, with the ".reserva" twin of the model when
// there is one; the person's cancel stops it. Also the session options a turn sets.
class PromptVigiado : public QObject {
    Q_OBJECT
public:
    // Retries after the first attempt, before it gives up.
    static constexpr int tentativas = 12;

    // `trilha` gets the watchdog's lines; `pausado` tells whether a permission question waits
    // for the person, which the silence must not count.
    PromptVigiado(std::function<void(const QString&)> trilha, std::function<bool()> pausado,
                  QObject* pai = nullptr);

    // Sends a prompt within `orcamento`: under the watchdog when the service switched it on,
    // plainly otherwise. The result of the last "session/prompt", or {"stopReason":
    // "cancelled"} after giving up or a cancel. A failure before any stuck verdict is passed on.
    QCoro::Task<QJsonObject> enviar(AcpCliente* cliente, QString sessao, QString texto,
                                    QString modelo, std::chrono::milliseconds orcamento,
                                    OpcoesDoPrompt opcoes);
    // The same with the default options, made here rather than in the caller's statement
    // that awaits (GCC 12 destroys such a temporary twice there).
    QCoro::Task<QJsonObject> enviar(AcpCliente* cliente, QString sessao, QString texto,
                                    QString modelo, std::chrono::milliseconds orcamento) {
        return enviar(cliente, std::move(sessao), std::move(texto), std::move(modelo), orcamento,
                      OpcoesDoPrompt{});
    }
    // One "session/prompt"; injections are accepted once it is written.
    QCoro::Task<QJsonObject> mandar(AcpCliente* cliente, QString sessao, QString texto,
                                    QList<JsonOrdenado> extra, std::chrono::milliseconds limite);
    // The params of a "session/prompt": {"sessionId", "prompt": [the text block, then `extra`]},
    // members in that order.
    static JsonOrdenado corpoDoPrompt(const QString& sessao, const QString& texto,
                                      const QList<JsonOrdenado>& extra);
    // Sets a session option ("model", "mode"), falling back to the older requests for an agent
    // that does not serve "session/set_config_option". Never fails.
    static QCoro::Task<> definirOpcao(AcpCliente* cliente, QString sessao, QString opcao,
                                      QString valor);

    // One "session/update" (its "update" object) of the main session: a sign of life for the
    // running attempt's watchdog, if there is one.
    void ouvir(const QJsonObject& update);
    // The same for an update of kind `tipo`; a chunk's object is not read (it may be empty).
    void ouvir(const QString& tipo, const QJsonObject& update);
    static void sinalDeVida(Vigia& vigia, const QJsonObject& update);
    static void sinalDeVida(Vigia& vigia, const QString& tipo, const QJsonObject& update);
    // The model to switch to after a stuck attempt: the ".reserva" twin and back; none when
    // the model's level has no twin.
    static std::optional<QString> proximoModelo(const QString& modelo, const QStringList& reserva);

    // The person cancelled the turn: the judge is not asked, a stuck attempt is not resumed.
    bool cancelado() const { return m_cancelado; }
    void definirCancelado(bool sim) { m_cancelado = sim; }
    // The running prompt takes injected requests.
    bool aceitaInjecao() const { return m_aceitaInjecao; }
    void definirAceitaInjecao(bool sim) { m_aceitaInjecao = sim; }
    // Labels of the turn ("vigia" once the fallback model took over).
    const QSet<QString>& etiquetas() const { return m_etiquetas; }
    void zerarEtiquetas() { m_etiquetas.clear(); }
    void etiquetar(const QString& etiqueta) { m_etiquetas.insert(etiqueta); }
    // The running attempt's watchdog, or null.
    Vigia* vigia() const { return m_vigia.get(); }
    // The watchdog's judge; Api::vigia unless replaced.
    const Vigia::Juiz& juiz() const { return m_juiz; }
    void definirJuiz(Vigia::Juiz juiz) { m_juiz = std::move(juiz); }

signals:
    // What a screen shows changed.
    void mudou();
    // A step for the turn: the switch to the fallback model, or giving up.
    void anotouPasso(const Passo& passo);
    // The reply so far ends its paragraph: what the resumed work writes starts a new one.
    void fechouParagrafo();

private:
    struct Tentativa;

    // The watchdog of one attempt with `modelo`, switched on.
    std::shared_ptr<Vigia> _vigiar(const ConfigVigia& config, const QString& modelo);
    // Cancels a stuck attempt and waits, within its limit, for the prompt's answer: that answer,
    // or {"stopReason": "cancelled"}.
    QCoro::Task<QJsonObject> _cancelarTravado(QPointer<AcpCliente> cliente, QString sessao,
                                              QString modelo, std::shared_ptr<Tentativa> tentativa);
    // After a stuck attempt: the model the work resumes with (the next one, or the same when
    // the level has no twin), or none when the turn was cancelled during the switch.
    QCoro::Task<std::optional<QString>> _trocarModelo(QPointer<AcpCliente> cliente, QString sessao,
                                                      QString modelo, QStringList reserva,
                                                      bool primeiraVez);
    // Gives the work up: a trail line with the reason and a step for the turn.
    void _desistir(const QString& modelo, bool semTempo, int vezes);

    std::function<void(const QString&)> m_trilha;
    std::function<bool()> m_pausado;
    bool m_cancelado = false;
    bool m_aceitaInjecao = false;
    QSet<QString> m_etiquetas;
    std::shared_ptr<Vigia> m_vigia;
    Vigia::Juiz m_juiz = Vigia::juizDoServico();
};
