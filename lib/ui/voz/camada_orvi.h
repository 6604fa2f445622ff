#pragma once

#include "ui/voz/orvi.h"
#include "voz/anima_orvi.h"
#include "voz/sessao_voz.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class BotaoRedondo;
class QVariantAnimation;

namespace camada_orvi_detalhe {
class Legendas;
}

// The voice overlay a screen puts over its whole area while its voice session exists: the
// character above the captions of both sides and a status line, the microphone toggle, a
// close button and, once the session has ended, a panel that says why and offers what to do.
// Behind it, what the screen showed, blurred and dimmed; it takes every mouse event, and while
// it is shown Escape anywhere in the application closes it. It only reads the session and
// calls its microphone toggle: closing and retrying are the screen's callbacks, which end and
// dispose the session.
class CamadaOrvi : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        SessaoVoz* sessao = nullptr; // owned by the screen
        std::function<void()> aoFechar{};
        std::function<void()> aoTentarDeNovo{};
        // The status text's key while the session works on a request.
        QString chaveTrabalhando = QStringLiteral("voz_trabalhando");
    };

    static constexpr std::chrono::milliseconds duracaoDaEntrada{350};
    // The backdrop: a Gaussian blur of this sigma under the barrier colour at this opacity.
    static constexpr qreal sigmaDoFundo = 3;
    static constexpr QRgb corDaBarreira = 0xFF06070B;
    static constexpr qreal opacidadeDaBarreira = 0.28;

    // Covers `pai` whole, following its size, above the children it already has.
    CamadaOrvi(Dados dados, QWidget* pai);
    ~CamadaOrvi() override;

    SessaoVoz* sessao() const { return _dados.sessao; }
    // The fade-in, 0 to 1; made when the overlay is first shown.
    qreal entrada() const;
    // What lies behind, blurred, as last made (without the barrier).
    const QImage& fundo() const { return _fundo; }

    // The character's state for a voice state: each its namesake, an ended session asleep.
    static EstadoOrvi estadoDoOrvi(EstadoVoz estado);

protected:
    bool event(QEvent* evento) override;
    bool eventFilter(QObject* alvo, QEvent* evento) override;
    void paintEvent(QPaintEvent* evento) override;
    void resizeEvent(QResizeEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void hideEvent(QHideEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;
    void mouseDoubleClickEvent(QMouseEvent* evento) override;
    void wheelEvent(QWheelEvent* evento) override;

private:
    // What the character reads on every frame: the session's state and its two levels.
    Orvi::Fonte _fonte() const;
    void _atualizar();
    void _fazerFundo();
    // Marks the backdrop out of date and makes it again once the screen beneath has settled.
    void _refazerFundoDepois();
    // Tells the captions how dark and light the backdrop behind them is, where they now lie.
    void _medirFundoDasLegendas();
    void _dispor();
    void _fechar();
    void _tentarDeNovo();

    Dados _dados;
    QPointer<SessaoVoz> _sessao;
    bool _semMovimento = false;
    QWidget* _coluna = nullptr;
    Orvi* _orvi = nullptr;
    camada_orvi_detalhe::Legendas* _legendas = nullptr;
    BotaoRedondo* _mic = nullptr;
    BotaoRedondo* _botaoFechar = nullptr;
    QVariantAnimation* _entrada = nullptr;
    bool _mostrada = false;
    bool _filtrando = false;
    bool _fundoVelho = true;
    QImage _fundo;
};
