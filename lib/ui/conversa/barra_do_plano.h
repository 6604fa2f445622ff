#pragma once

#include "agente/motor/transcricao.h"

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QWidget>

struct Cores;
class QVBoxLayout;

// A monochrome icon of a fixed size, painted in one colour; its name says which it is.
class IconeDoPlano : public QWidget {
    Q_OBJECT
public:
    IconeDoPlano(qreal tamanho, QWidget* pai = nullptr);
    void definir(const QString& nome, const QIcon& icone, const QColor& cor);
    const QString& nome() const { return _nome; }
    const QColor& cor() const { return _cor; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    qreal _tamanho;
    QString _nome;
    QIcon _icone;
    QColor _cor;
};

// A one-line plain-text label that cuts its text with an ellipsis where it does not fit;
// text() keeps the whole text.
class RotuloCortado : public QLabel {
    Q_OBJECT
public:
    explicit RotuloCortado(QWidget* pai = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The plan the agent publishes, as a foldable block: the header counts the entries done
// against those still in the plan and names the entry in progress; unfolded, every entry is
// listed with an icon for its status. A click on the header, or Space or Enter while it has
// the focus, folds and unfolds it. A new list of entries is given in place; a list whose
// number of entries changed unfolds again.
class BarraDoPlano : public QWidget {
    Q_OBJECT
public:
    explicit BarraDoPlano(const QList<EntradaDoPlano>& entradas = {}, QWidget* pai = nullptr);

    const QList<EntradaDoPlano>& entradas() const { return _entradas; }
    void definirEntradas(const QList<EntradaDoPlano>& entradas);

    bool aberto() const { return _aberto; }
    int contadas() const { return _contadas; }
    // False while no entry is still in the plan (all cancelled, or none): the bar then takes
    // no room.
    bool mostrada() const { return _mostrada; }
    // Flips aberto, as a click on the header does.
    void alternar();

    // What the header and the rows show.
    QWidget* cabecalho() const { return _cabecalho; }
    IconeDoPlano* iconeDoCabecalho() const { return _icone; }
    QLabel* rotulo() const { return _rotulo; }
    RotuloCortado* resumo() const { return _resumo; }
    IconeDoPlano* seta() const { return _seta; }
    // One row per entry while unfolded, in order: its icon and its text.
    QList<std::pair<IconeDoPlano*, QLabel*>> linhas() const { return _linhas; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void _desenhar();
    void _pintarCores();

    QList<EntradaDoPlano> _entradas;
    bool _aberto = true;
    int _contadas = 0;
    bool _mostrada = false;
    const Cores* _cores = nullptr;

    QWidget* _caixa;
    QWidget* _cabecalho;
    IconeDoPlano* _icone;
    QLabel* _rotulo;
    RotuloCortado* _resumo;
    IconeDoPlano* _seta;
    QWidget* _lista;
    QVBoxLayout* _layoutDaLista;
    QList<std::pair<IconeDoPlano*, QLabel*>> _linhas;
};
