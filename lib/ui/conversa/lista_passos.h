#pragma once

#include "agente/anexo.h"
#include "dados/passo.h"
#include "ui/controles/aos_poucos.h"
#include "ui/controles/coluna_em_grupos.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class Botao;
class IconeDoPlano;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QVariantAnimation;
class RotuloCortado;
class Selo;
class TextoDigitando;
struct Cores;
namespace camada_orvi_detalhe {
class TextoLimitado;
}

// One step of an agent's turn as one row: its kind's icon and label in the row's colour, the
// detail (the thought typed out as it grows, else the file or the text, plain, at most four
// lines), the lines added and removed, and a badge for a warning or a failure. A new step is
// given in place.
class LinhaPasso : public QWidget {
    Q_OBJECT
public:
    LinhaPasso(const Passo& passo, bool animar, QWidget* pai = nullptr);

    // Only what changed is redone; a thought that grows types just its new part while animar.
    void definir(const Passo& passo, bool animar);
    // The row given to another step: nothing of the last one's typing carries over.
    void reusar(const Passo& passo, bool animar);
    const Passo& passo() const { return _passo; }
    bool animar() const { return _animar; }

    // The colour of the row: the icon's and the label's.
    const QColor& cor() const { return _cor; }
    IconeDoPlano* icone() const { return _icone; }
    QLabel* rotulo() const { return _rotulo; }
    // The detail: the typing view for a thought with text, the plain text otherwise.
    TextoDigitando* digitando() const { return _digitando; }
    camada_orvi_detalhe::TextoLimitado* detalhe() const { return _detalhe; }
    // Hidden when there is nothing to show.
    QLabel* mais() const { return _mais; }
    QLabel* menos() const { return _menos; }
    // Null without a badge.
    Selo* selo() const { return _selo; }

    // The detail's words for a step, before any cut.
    static QString textoDoDetalhe(const Passo& passo);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* alvo, QEvent* e) override;

private:
    void _aplicar();
    void _pintarCores(const Cores& c);

    Passo _passo;
    bool _animar = false;
    const Cores* _cores = nullptr;
    QColor _cor;
    QHBoxLayout* _fila;
    IconeDoPlano* _icone;
    QLabel* _rotulo;
    QVBoxLayout* _layoutDoDetalhe;
    TextoDigitando* _digitando = nullptr;
    camada_orvi_detalhe::TextoLimitado* _detalhe = nullptr;
    QLabel* _mais;
    QLabel* _menos;
    Selo* _selo = nullptr;
    QVBoxLayout* _casaDoSelo;
};

// The small turning ring of a live step list; still under reduced motion.
class GiroDosPassos : public QWidget {
    Q_OBJECT
public:
    explicit GiroDosPassos(QWidget* pai = nullptr);
    bool girando() const;
    QSize sizeHint() const override { return {11, 11}; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QVariantAnimation* _giro;
};

// The state of a step list while it is shown.
struct ListaPassosState {
    bool aberto = true;
    // The live header: "waiting for the model" for a thought still without text, else the
    // kind's label and the step's file when it has one.
    static QString _rotulo(const Passo& passo);
};

// The steps of one answer in a bordered block whose header folds it: while live a spinner and
// what is being done now, afterwards a check and the number of steps; unfolded, one row per
// step. A click on the header, or Space or Enter while it has the focus, folds and unfolds it.
// New steps are given in place: the rows of unchanged steps stay as they are. A long list (a
// turn of thousands of steps) builds rows for its newest page only, and while the turn is live
// the rows follow its newest step; a button above them adds the page of steps before. The rows
// come a few milliseconds' worth a pass of the event loop (a first build makes a pass's count at
// once), as a rich text's views do, the newest first.
class ListaPassos : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype linhasPorPagina = 100;
    // The rows made in one pass of the event loop, and the milliseconds of making them a pass
    // but for a first build's.
    static constexpr qsizetype linhasPorPasso = 16;
    static constexpr qint64 msPorPasso = 4;
    // While live with a full page, new steps move its rows at most this often: each move
    // repaints every row in sight, and an agent can do tens of steps a frame.
    static constexpr int msEntreMudancasDaPagina = 100;

    explicit ListaPassos(const QList<Passo>& passos = {}, bool aoVivo = false,
                         QWidget* pai = nullptr);

    void definir(const QList<Passo>& passos, bool aoVivo);
    const QList<Passo>& passos() const { return _passos; }
    bool aoVivo() const { return _aoVivo; }
    bool aberto() const { return _estado.aberto; }
    void alternar();

    QWidget* cabecalho() const { return _cabecalho; }
    GiroDosPassos* giro() const { return _giro; }
    IconeDoPlano* check() const { return _check; }
    RotuloCortado* rotulo() const { return _rotulo; }
    IconeDoPlano* seta() const { return _seta; }
    // One row per step shown while unfolded, in order: the steps from `primeiro()` on.
    const QList<LinhaPasso*>& linhas() const { return _linhas; }
    qsizetype primeiro() const { return _primeiro; }
    // The button that shows earlier steps while some are left without a row; null otherwise.
    Botao* botaoAnteriores() const;
    void mostrarAnteriores();
    // How many steps get rows while unfolded (folded or not): the newest ones.
    qsizetype mostrados() const { return std::min(_passos.size(), _limite); }
    // Whether every step shown has its row while unfolded (the earliest ones are made in later
    // passes).
    bool completo() const {
        return !_estado.aberto ||
               (_linhas.size() == mostrados() && _primeiro == _passos.size() - mostrados());
    }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void _aplicar();
    // Makes rows for the steps shown that have none, a pass's worth, the newest first, and
    // asks for the next pass while some are left.
    void _acrescentarLinhas(bool porTempo);
    void _tirarLinhas();
    void _continuar();

    QList<Passo> _passos;
    bool _aoVivo = false;
    ListaPassosState _estado;
    const Cores* _cores = nullptr;
    QWidget* _cabecalho;
    GiroDosPassos* _giro;
    IconeDoPlano* _check;
    RotuloCortado* _rotulo;
    IconeDoPlano* _seta;
    QWidget* _divisor;
    QWidget* _lista;
    QVBoxLayout* _layoutDaLista;
    // The rows in groups: a change at the end of a long list lays out its last group only.
    std::optional<ColunaEmGrupos> _grupos;
    QList<LinhaPasso*> _linhas;
    // The step of the first row.
    qsizetype _primeiro = 0;
    // How many of the newest steps get rows.
    qsizetype _limite = linhasPorPagina;
    AosPoucos _aosPoucos{this, linhasPorPasso, msPorPasso, [this] { _continuar(); }};
    QTimer _mudarPagina;
    QElapsedTimer _desdeAPagina;
    QWidget* _casaDosAnteriores;
    Botao* _anteriores;
};

// The chip of a file attached to a request: an image or a document icon and the file's name,
// cut with an ellipsis; the full path shows as its tooltip after a delay of its own.
class _ArquivoDaBolha : public QWidget {
    Q_OBJECT
public:
    static constexpr int larguraMaxima = 260;
    static constexpr std::chrono::milliseconds atrasoDaDica{600};

    explicit _ArquivoDaBolha(const Anexo& anexo, QWidget* pai = nullptr);

    const Anexo& anexo() const { return _anexo; }
    bool imagem() const { return _imagem; }
    // The name as drawn at the chip's width.
    QString nomeMostrado() const;
    // What the tooltip shows: the full path.
    const QString& dica() const { return _anexo.caminho; }
    QTimer& temporizadorDaDica() { return _dica; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    Anexo _anexo;
    bool _imagem;
    QTimer _dica;
};
