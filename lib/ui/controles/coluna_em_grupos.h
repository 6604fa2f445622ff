#pragma once

#include <QList>
#include <QSet>
#include <QVBoxLayout>

// A column that keeps its heights for the last few widths asked: Qt's box layout keeps one,
// and the layouts around a long column ask it several in turn, each of which would go over
// every item again.
class ColunaMedida : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    int heightForWidth(int largura) const override;
    int minimumHeightForWidth(int largura) const override;
    void invalidate() override;

private:
    struct Medida {
        int largura;
        int altura;
        int minima;
    };
    const Medida& _medir(int largura) const;

    static constexpr int _larguras = 8;
    mutable QList<Medida> _medidas;
};

// A column whose items always get their height for the width given, also while the widget
// around it is still shorter than they need (they run past its bottom until it grows). A
// plain column squeezes them in that while: Qt lays a widget's own layout out before the
// layouts around it give the widget its new height, so every item of a growing column would be
// moved and resized twice on each change. The result, once the widget has its height, is the
// same as a plain column's.
class ColunaSemAperto : public ColunaMedida {
public:
    using ColunaMedida::ColunaMedida;

    void setGeometry(const QRect& area) override;
};

// A long column of widgets (the blocks of an answer, the rows of a step list) kept in groups of
// `porGrupo` under plain widgets of their own, `espaco` apart as in one column. A change at the
// end lays out the groups and the changed group's widgets only: the other groups keep the
// heights Qt's layout items measured for them, so the cost of a change does not grow with the
// column. Widgets are added or taken at either end, or replaced in place; new ones are shown
// together, with the layouts held, in one layout pass (`segurar` ... `soltar`). Only the first
// and the last group may be short, so a change at the start costs what one at the end does.
class ColunaEmGrupos {
public:
    // `semAperto`: each group a `ColunaSemAperto`, else a `ColunaMedida`.
    ColunaEmGrupos(QWidget* dono, QVBoxLayout* coluna, int espaco, bool semAperto = true,
                   int porGrupo = 32);

    qsizetype tamanho() const { return _itens.size(); }
    QWidget* at(qsizetype i) const { return _itens.at(i); }
    const QList<QWidget*>& itens() const { return _itens; }

    // Holds the layouts touched until `soltar`, which lays them out once.
    void segurar();
    void soltar();

    void acrescentar(QWidget* w);
    // `w` before the first widget.
    void acrescentarNoInicio(QWidget* w);
    // `novo` in the place of widget `i`; the old one is hidden and handed back, to be deleted.
    QWidget* trocar(qsizetype i, QWidget* novo);
    // The last widget, hidden and handed back, to be deleted.
    QWidget* tirarUltimo();
    // The first widget, hidden and handed back, to be deleted.
    QWidget* tirarPrimeiro();

private:
    QWidget* _grupo(qsizetype i);
    QWidget* _novoGrupo(qsizetype g);
    void _tirarGrupo(qsizetype g);
    QWidget* _tirar(bool primeiro);
    qsizetype _grupoDe(qsizetype i) const { return (i + _vagas) / _porGrupo; }
    QVBoxLayout* _layoutDoGrupo(qsizetype g) const;
    void _tocar(QLayout* l);
    void _darLargura(QWidget* w, QWidget* grupo) const;
    void _mostrar(QWidget* w);

    QWidget* _dono;
    QVBoxLayout* _coluna;
    int _espaco;
    bool _semAperto;
    int _porGrupo;
    QList<QWidget*> _itens;
    QList<QWidget*> _grupos;
    // The places left free at the start of the first group by widgets taken from the start.
    qsizetype _vagas = 0;
    bool _segurando = false;
    QSet<QLayout*> _tocados;
};
