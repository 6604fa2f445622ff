#pragma once

#include "agente/anexo.h"
#include "agente/contexto_do_cartao.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The screen the shell shows. The shell picks the screen by this order.
enum class Rota {
    inicio,
    projetos,
    projeto,       // the project of `projetoAberto`; home when there is none
    projetoDoSite, // the site project of `siteAberto`; home when there is none
    uso,
    maquina,
    lojas,
    conta,
};

// A request parked by one screen for the project screen, as that screen takes it.
struct PedidoParado {
    QString pedido; // "" for a conversation about a card
    QString nivel;  // "auto" when none was given
    QString esforco;
    QList<Anexo> anexos;
    std::optional<ContextoDoCartao> contexto;
};

// Which screen the shell shows, which local or site project is open, and a request parked for
// the project screen to send once it has loaded (a screen that cannot send it itself opens the
// project with it). Every operation but the two `tomar...` notifies once through mudou().
class Navegacao : public QObject {
    Q_OBJECT
public:
    static Navegacao& eu();
    // Tests build their own; the application uses eu().
    explicit Navegacao(QObject* pai = nullptr);

    Rota rota() const { return m_rota; }
    const std::optional<QString>& projetoAberto() const { return m_projetoAberto; }
    const std::optional<qint64>& siteAberto() const { return m_siteAberto; }
    const std::optional<QString>& pedido() const { return m_pedido; }
    const std::optional<QString>& nivel() const { return m_nivel; }
    const std::optional<QString>& esforco() const { return m_esforco; }
    const QList<Anexo>& anexos() const { return m_anexos; }
    const std::optional<ContextoDoCartao>& contexto() const { return m_contexto; }
    bool orviPendente() const { return m_orviPendente; }

    // Leaving `projeto` closes the open project, leaving `projetoDoSite` the site project.
    void ir(Rota rota);
    // Leaves an open site project as it is.
    void abrirProjeto(const QString& id);
    void abrirProjetoDoSite(qint64 idSite);
    // Parks a request (replacing one parked before), then opens the project.
    void abrirProjetoComPedido(const QString& id, const QString& pedido,
                               const std::optional<QString>& nivel,
                               const std::optional<QString>& esforco,
                               const QList<Anexo>& anexos = {});
    // Parks a conversation about a home card: text "", no attachments.
    void abrirProjetoComContexto(const QString& id, const ContextoDoCartao& contexto,
                                 const std::optional<QString>& nivel,
                                 const std::optional<QString>& esforco);
    // The parked request, once: it is cleared as it is taken. Does not notify.
    std::optional<PedidoParado> tomarPedido();

    // The home screen is to open the voice overlay.
    void pedirOrvi();
    // Whether it was asked since the last take. Does not notify.
    bool tomarOrvi();

signals:
    void mudou();

private:
    // Sets the parked fields without notifying.
    void estacionar(const QString& pedido, const std::optional<QString>& nivel,
                    const std::optional<QString>& esforco, QList<Anexo> anexos,
                    std::optional<ContextoDoCartao> contexto);

    Rota m_rota = Rota::inicio;
    std::optional<QString> m_projetoAberto;
    std::optional<qint64> m_siteAberto;
    std::optional<QString> m_pedido;
    std::optional<QString> m_nivel;
    std::optional<QString> m_esforco;
    QList<Anexo> m_anexos;
    std::optional<ContextoDoCartao> m_contexto;
    bool m_orviPendente = false;
};
