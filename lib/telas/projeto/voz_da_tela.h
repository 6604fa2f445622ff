#pragma once
// The voice overlay of a screen and the voice session under it, as every voice screen holds
// them: one session at a time over the devices of `criarDispositivosDeVoz`, the overlay over
// the whole screen exactly while the session is held, closing (the overlay at once, then the
// session ended and disposed) and the overlay's retry. The screen decides when to open and what
// a spoken request does.
#include "voz/sessao_voz.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class CamadaOrvi;
class QWidget;

class VozDaTela : public QObject {
    Q_OBJECT
public:
    // A spoken request, with the level and effort of the requests a screen starts by itself:
    // the settings "nivel" (else "auto") and "esforco" (else the remote configuration's
    // default), read when the request comes.
    struct PedidoFalado {
        QString texto;
        QString nivel;
        QString esforco;
    };
    using AoPedido = std::function<void(const PedidoFalado&)>;

    // `tela` is covered by the overlay and owns this object. `chaveTrabalhando` is the overlay's
    // status key while the session works on a request.
    VozDaTela(QWidget* tela, QString chaveTrabalhando);
    // A session still held is ended and then disposed, without waiting.
    ~VozDaTela() override;

    SessaoVoz* sessao() const { return m_sessao; }
    CamadaOrvi* camada() const { return m_camada; }
    bool aberta() const { return !m_sessao.isNull(); }

    // Nothing while a session is held. Otherwise a session that opens through `abrir`; its
    // spoken request first closes the overlay (not awaited), then goes to `aoPedido`. The
    // overlay is shown, `mudou` emitted, and the session started (not awaited). The overlay's
    // retry closes, then calls `reabrir` while this object lives.
    void abrir(SessaoVoz::Abrir abrir, AoPedido aoPedido, std::function<void()> reabrir);
    // The overlay goes at once and `mudou` is emitted; then the session is ended and disposed.
    // Nothing when no session is held.
    QCoro::Task<> fechar();

signals:
    // A session was opened or closed.
    void mudou();

private:
    QWidget* m_tela;
    QString m_chaveTrabalhando;
    QPointer<SessaoVoz> m_sessao;
    QPointer<CamadaOrvi> m_camada;
    std::function<void()> m_reabrir;
    // Where the keyboard was when the overlay opened (the microphone, the request box): it goes
    // back there when the overlay goes.
    QPointer<QWidget> m_focoAntes;
};
