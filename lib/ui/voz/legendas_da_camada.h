#pragma once

#include "ui/controles/montar_tema.h"

#include <QLayout>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QSpacerItem;
class QVBoxLayout;
class SessaoVoz;

// The parts of the voice overlay below its column: its captions, the end panel and the plain
// text they paint. Only the overlay builds them; tests find them by object name.
namespace camada_orvi_detalhe {

// The relative luminance of a colour (sRGB), 0 for black to 1 for white, as contrast ratios
// are reckoned.
double luminanciaRelativa(QRgb cor);

// Plain text painted with QTextLayout, centred unless told otherwise, cut after `maxLinhas`
// lines with an ellipsis at the end of the last one; its lines are `alturaDaLinha` times the
// size apart. The step list's details use it too.
class TextoLimitado : public QWidget {
    Q_OBJECT
public:
    TextoLimitado(EstiloDeTexto estilo, int maxLinhas, QWidget* pai = nullptr);

    void definirTexto(const QString& texto);
    void definirEstilo(const EstiloDeTexto& estilo);
    // Qt::AlignHCenter (the default) or Qt::AlignLeft.
    void definirAlinhamento(Qt::Alignment alinhamento);
    const QString& texto() const { return _texto; }
    const EstiloDeTexto& estilo() const { return _estilo; }
    int maxLinhas() const { return _maxLinhas; }
    // What is drawn at the view's width, line after line.
    QStringList linhasVisiveis() const;
    // How many times the text was laid out to measure or draw it: a text that did not change
    // is measured once per width, however often a layout asks.
    int medicoes() const { return _medicoes; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    struct Disposto {
        QStringList linhas;
        qreal altura = 0;
    };
    const Disposto& _dispor(int largura) const;
    void _esquecerMedidas();

    EstiloDeTexto _estilo;
    int _maxLinhas;
    QString _texto;
    // The last widths laid out: layouts ask the same few widths over and over.
    // Nested layouts ask a few widths of their own (the least, the natural one, the one given).
    static constexpr int _larguras = 8;
    mutable QList<std::pair<int, Disposto>> _medidas;
    mutable int _larguraNatural = -1;
    mutable int _medicoes = 0;
    Qt::Alignment _alinhamento = Qt::AlignHCenter;
};

// One caption: a small label above what one side said.
class Linha : public QWidget {
    Q_OBJECT
public:
    Linha(const QString& rotulo, const QColor& corDoRotulo, EstiloDeTexto estilo, int maxLinhas,
          QWidget* pai = nullptr);

    void definir(const QString& texto, const QColor& corDoRotulo, const EstiloDeTexto& estilo);
    QLabel* rotulo() const { return _rotulo; }
    TextoLimitado* texto() const { return _texto; }

private:
    QLabel* _rotulo;
    TextoLimitado* _texto;
};

// Lays its items out in rows, each centred (or at the left), `espaco` apart both ways; an item
// that does not fit on a row starts the next. The message view's chips and buttons use it too.
class Fileira : public QLayout {
public:
    explicit Fileira(int espaco, QWidget* pai = nullptr);
    ~Fileira() override;
    // Qt::AlignHCenter (the default) or Qt::AlignLeft.
    void definirAlinhamento(Qt::Alignment alinhamento) { _alinhamento = alinhamento; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_itens.size()); }
    QLayoutItem* itemAt(int i) const override { return _itens.value(i); }
    QLayoutItem* takeAt(int i) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;
    void setGeometry(const QRect& area) override;

private:
    int _dispor(const QRect& area, bool mover) const;

    QList<QLayoutItem*> _itens;
    int _espaco;
    Qt::Alignment _alinhamento = Qt::AlignHCenter;
};

// The captions under the character, or, once the session has ended, the end panel.
class Legendas : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        SessaoVoz* sessao = nullptr;
        QString chaveTrabalhando{};
        std::function<void()> aoFechar{};
        std::function<void()> aoTentarDeNovo{};
    };

    explicit Legendas(Dados dados, QWidget* pai = nullptr);

    // Reads the session again.
    void atualizar();
    // The darkest and lightest relative luminance of what lies behind the captions: their
    // colours keep to the palette's where those stay readable over both, else move towards the
    // main text colour until they are. Until told, the palette's page under the barrier.
    void definirFundo(double luminanciaMinima, double luminanciaMaxima);

    // The plate to draw behind the texts, when one is needed (the overlay draws it, so that it
    // may reach past this view's edges), and where, in this view's coordinates.
    const std::optional<QColor>& placa() const { return _placa; }
    QRect areaDaPlaca() const;

signals:
    void placaMudou();

protected:
    bool event(QEvent* evento) override;

private:
    void _estilizar();
    void _montarBotoes(bool doMicrofone);

    Dados _dados;
    QWidget* _vivo;
    Linha* _voce;
    Linha* _orvi;
    QSpacerItem* _entreLinhas;
    QSpacerItem* _antesDoStatus;
    QLabel* _status;
    QVBoxLayout* _layoutVivo;
    QWidget* _fim;
    TextoLimitado* _textoDoFim;
    QWidget* _botoes;
    Fileira* _fileira;
    int _botoesDoMicrofone = -1; // which set of buttons is built: -1 none yet
    std::optional<std::pair<double, double>> _fundo;
    // Where no text colour reads over the whole backdrop (light and dark blurred shapes both
    // behind the texts), a plate of the overlay's own plain colour goes behind them.
    std::optional<QColor> _placa;
    // The colours chosen for the backdrop, by _estilizar.
    QColor _corDoRotuloVoce;
    QColor _corDoRotuloOrvi;
    EstiloDeTexto _estiloVoce;
    EstiloDeTexto _estiloOrvi;
};

} // namespace camada_orvi_detalhe
