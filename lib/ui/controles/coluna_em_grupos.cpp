#include "ui/controles/coluna_em_grupos.h"

#include <algorithm>

const ColunaMedida::Medida& ColunaMedida::_medir(int largura) const {
    for (const Medida& m : _medidas)
        if (m.largura == largura)
            return m;
    if (_medidas.size() >= _larguras)
        _medidas.removeFirst();
    // The box layout's least height reads its own one-width record through heightForWidth: that
    // record is made for this width first, and the entry is there before it asks.
    Medida& m = _medidas.emplaceBack(Medida{largura, QVBoxLayout::heightForWidth(largura), 0});
    m.minima = QVBoxLayout::minimumHeightForWidth(largura);
    return m;
}

int ColunaMedida::heightForWidth(int largura) const {
    return _medir(largura).altura;
}

int ColunaMedida::minimumHeightForWidth(int largura) const {
    return _medir(largura).minima;
}

void ColunaMedida::invalidate() {
    _medidas.clear();
    QVBoxLayout::invalidate();
}

void ColunaSemAperto::setGeometry(const QRect& area) {
    QRect r = area;
    if (hasHeightForWidth())
        r.setHeight(std::max(area.height(), heightForWidth(area.width())));
    QVBoxLayout::setGeometry(r);
}

ColunaEmGrupos::ColunaEmGrupos(QWidget* dono, QVBoxLayout* coluna, int espaco, bool semAperto,
                               int porGrupo)
    : _dono(dono), _coluna(coluna), _espaco(espaco), _semAperto(semAperto),
      _porGrupo(std::max(1, porGrupo)) {
    _coluna->setSpacing(espaco);
}

void ColunaEmGrupos::segurar() {
    _segurando = true;
}

void ColunaEmGrupos::soltar() {
    _segurando = false;
    for (QLayout* l : std::as_const(_tocados)) {
        l->setEnabled(true);
        l->invalidate();
        // A layout never laid out yet tells nobody it changed: the group's measures in the
        // column, and the column's in the owner's parent, are dropped here.
        if (l != _coluna)
            l->parentWidget()->updateGeometry();
    }
    if (!_tocados.isEmpty()) {
        _coluna->invalidate();
        _dono->updateGeometry();
    }
    _tocados.clear();
}

void ColunaEmGrupos::_tocar(QLayout* l) {
    if (!_segurando || _tocados.contains(l))
        return;
    l->setEnabled(false);
    _tocados.insert(l);
}

void ColunaEmGrupos::_darLargura(QWidget* w, QWidget* grupo) const {
    // The width it will get, before it is shown: its own layout lays it out when it shows, and
    // texts laid out at a widget's first width (100 px) would be laid out again at once.
    // Known once the column shows; before, its widths are no one's.
    if (!_dono->isVisible())
        return;
    const int largura = grupo->isVisible() ? grupo->width() : _coluna->geometry().width();
    if (largura > 0)
        w->resize(largura, w->height());
}

void ColunaEmGrupos::_mostrar(QWidget* w) {
    // Shown now, while the layouts are held: shown later by its layout, each widget would lay
    // out the column and everything around it on its own.
    if (_dono->isVisible())
        w->show();
}

QVBoxLayout* ColunaEmGrupos::_layoutDoGrupo(qsizetype g) const {
    return static_cast<QVBoxLayout*>(_grupos.at(g)->layout());
}

QWidget* ColunaEmGrupos::_grupo(qsizetype i) {
    const qsizetype g = i / _porGrupo;
    if (g < _grupos.size())
        return _grupos.at(g);
    auto* grupo = new QWidget(_dono);
    // A plain holder: the last group growing repaints only what it gained.
    grupo->setAttribute(Qt::WA_StaticContents);
    QVBoxLayout* l = _semAperto ? new ColunaSemAperto(grupo) : new ColunaMedida(grupo);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(_espaco);
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    grupo->setSizePolicy(politica);
    _tocar(_coluna);
    _coluna->addWidget(grupo);
    _grupos.append(grupo);
    _mostrar(grupo);
    return grupo;
}

void ColunaEmGrupos::acrescentar(QWidget* w) {
    QWidget* grupo = _grupo(_itens.size());
    auto* l = static_cast<QVBoxLayout*>(grupo->layout());
    _tocar(l);
    w->setParent(grupo);
    l->addWidget(w);
    _itens.append(w);
    _darLargura(w, grupo);
    _mostrar(w);
}

QWidget* ColunaEmGrupos::trocar(qsizetype i, QWidget* novo) {
    QWidget* velho = _itens.at(i);
    QVBoxLayout* l = _layoutDoGrupo(i / _porGrupo);
    _tocar(l);
    novo->setParent(_grupos.at(i / _porGrupo));
    delete l->replaceWidget(velho, novo);
    velho->hide();
    _itens[i] = novo;
    _darLargura(novo, _grupos.at(i / _porGrupo));
    _mostrar(novo);
    return velho;
}

QWidget* ColunaEmGrupos::tirarUltimo() {
    QWidget* w = _itens.takeLast();
    const qsizetype g = _itens.size() / _porGrupo;
    QVBoxLayout* l = _layoutDoGrupo(g);
    _tocar(l);
    l->removeWidget(w);
    w->hide();
    if (_itens.size() == g * _porGrupo) {
        // The group is empty: it goes too.
        QWidget* grupo = _grupos.takeLast();
        _tocados.remove(l);
        _tocar(_coluna);
        _coluna->removeWidget(grupo);
        w->setParent(_dono);
        w->hide();
        grupo->hide();
        grupo->deleteLater();
    }
    return w;
}
