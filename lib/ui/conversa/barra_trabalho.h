#pragma once

#include "agente/motor/transcricao.h"
#include "dados/passo.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class Botao;
class IconeDoPlano;
class QVariantAnimation;
class RotuloCortado;
struct Cores;

// The running strip across the bar's top: the brand colours sliding one strip width to the
// right per cycle of the phase.
class _FioCorrendo : public QWidget {
    Q_OBJECT
public:
    explicit _FioCorrendo(QWidget* pai = nullptr);
    qreal fase() const { return _fase; }
    void definirFase(qreal fase);
    // Reduced motion: the still brand gradient.
    void definirParado(bool parado);
    bool parado() const { return _parado; }
    int repinturas() const { return _repinturas; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    qreal _fase = 0;
    bool _parado = false;
    int _repinturas = 0;
};

// The pulsing dot: its opacity and glow follow the bar's animation.
class _Pulso : public QWidget {
    Q_OBJECT
public:
    static constexpr int lado = 8;
    explicit _Pulso(QWidget* pai = nullptr);
    void definirOnda(qreal valor);
    void definirParado(bool parado);
    bool parado() const { return _parado; }
    // 0.4 at the ends of a cycle, 1 in its middle; 1 when still.
    qreal opacidade() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    qreal _onda = 0.5;
    bool _parado = false;
};

// The time since the turn began, rebuilt by a tick of its own.
class _Relogio : public QLabel {
    Q_OBJECT
public:
    explicit _Relogio(QDateTime desde, QWidget* pai = nullptr);
    void definirDesde(const QDateTime& desde);
    const QDateTime& desde() const { return _desde; }
    // One tick each period while shown (1 s); tests shorten it.
    QTimer& tique() { return _tique; }
    void atualizar();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QDateTime _desde;
    QTimer _tique;
};

// What the bar says for a step: a title and a detail.
struct _BarraTrabalhoState {
    static std::pair<QString, QString> _oQue(const std::optional<Passo>& passo);
    // One line: line breaks as blanks, trimmed, cut to 90 characters and "…".
    static QString _curto(const QString& texto);
};

// The bar above the request box while a turn runs: the running strip, the pulse, what the
// agent does now and its detail, the time since the turn began, and the stop button. Only the
// strip and the dot follow the animation, which runs only while the bar is shown.
class BarraTrabalho : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds periodoDaOnda{1500};

    struct Dados {
        std::optional<Passo> passo{};
        std::optional<QDateTime> desde{};
        std::function<void()> aoParar{};
    };

    explicit BarraTrabalho(Dados dados, QWidget* pai = nullptr);
    ~BarraTrabalho() override;

    // The engine's current step and the turn's start, read again on each notification.
    void definir(const std::optional<Passo>& passo, const std::optional<QDateTime>& desde);

    // Sets the animation's value by hand (the strip's phase and the dot's pulse).
    void definirFase(qreal fase);
    // The animation runs (the bar is shown and motion is not reduced).
    bool animando() const;

    QLabel* titulo() const { return _titulo; }
    RotuloCortado* detalhe() const { return _detalhe; }
    // Null without a start time.
    _Relogio* relogio() const { return _relogio; }
    Botao* botaoParar() const { return _parar; }
    _FioCorrendo* fio() const { return _fio; }
    _Pulso* pulso() const { return _pulso; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool event(QEvent* e) override;

private:
    void _aplicar();
    void _pintarCores();

    Dados _dados;
    const Cores* _cores = nullptr;
    QWidget* _caixa;
    _FioCorrendo* _fio;
    _Pulso* _pulso;
    QLabel* _titulo;
    RotuloCortado* _detalhe;
    QWidget* _folga;
    _Relogio* _relogio = nullptr;
    QWidget* _antesDoRelogio;
    Botao* _parar;
    QPointer<QVariantAnimation> _onda;
};

// One line under the bar, shown from 50 % of the agent's context on and hidden below (it owns
// its visibility: the caller only feeds it the usage): a donut, violet from 80 %, and how full
// the context is with the size at which the agent summarises by itself.
class MedidorDeContexto : public QWidget {
    Q_OBJECT
public:
    explicit MedidorDeContexto(std::optional<UsoDoContexto> contexto = {}, QWidget* pai = nullptr);
    void definir(const std::optional<UsoDoContexto>& contexto);

    // Rounded, 0..100; none when nothing is shown.
    std::optional<int> pct() const { return _pct; }
    bool mostrado() const { return _pct.has_value(); }
    QLabel* texto() const { return _texto; }
    IconeDoPlano* rosca() const { return _rosca; }

    static QString _emMilhares(qint64 n);

protected:
    bool event(QEvent* e) override;

private:
    void _aplicar();
    void _mostrarSeCabe();

    std::optional<UsoDoContexto> _contexto;
    std::optional<int> _pct;
    const Cores* _cores = nullptr;
    IconeDoPlano* _rosca;
    QLabel* _texto;
};
