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

QWidget* ColunaEmGrupos::_novoGrupo(qsizetype g) {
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
    if (g == _grupos.size())
        _coluna->addWidget(grupo);
    else
        _coluna->insertWidget(_coluna->indexOf(_grupos.at(g)), grupo);
    _grupos.insert(g, grupo);
    _mostrar(grupo);
    return grupo;
}

void ColunaEmGrupos::_tirarGrupo(qsizetype g) {
    QWidget* grupo = _grupos.takeAt(g);
    _tocados.remove(grupo->layout());
    _tocar(_coluna);
    _coluna->removeWidget(grupo);
    grupo->hide();
    grupo->deleteLater();
}

QWidget* ColunaEmGrupos::_grupo(qsizetype i) {
    const qsizetype g = _grupoDe(i);
    return g < _grupos.size() ? _grupos.at(g) : _novoGrupo(g);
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

void ColunaEmGrupos::acrescentarNoInicio(QWidget* w) {
    if (_grupos.isEmpty() || _vagas == 0) {
        _novoGrupo(0);
        _vagas = _porGrupo;
    }
    QWidget* grupo = _grupos.first();
    auto* l = static_cast<QVBoxLayout*>(grupo->layout());
    _tocar(l);
    w->setParent(grupo);
    l->insertWidget(0, w);
    _itens.prepend(w);
    --_vagas;
    _darLargura(w, grupo);
    _mostrar(w);
}

QWidget* ColunaEmGrupos::trocar(qsizetype i, QWidget* novo) {
    QWidget* velho = _itens.at(i);
    QWidget* grupo = _grupos.at(_grupoDe(i));
    auto* l = static_cast<QVBoxLayout*>(grupo->layout());
    _tocar(l);
    novo->setParent(grupo);
    delete l->replaceWidget(velho, novo);
    velho->hide();
    _itens[i] = novo;
    _darLargura(novo, grupo);
    _mostrar(novo);
    return velho;
}

QWidget* ColunaEmGrupos::_tirar(bool primeiro) {
    QWidget* w = primeiro ? _itens.takeFirst() : _itens.takeLast();
    const qsizetype g = primeiro ? 0 : _grupos.size() - 1;
    QVBoxLayout* l = _layoutDoGrupo(g);
    _tocar(l);
    l->removeWidget(w);
    w->hide();
    if (primeiro)
        ++_vagas;
    if (l->count() == 0) {
        // The group is empty: it goes too, and the next one (if any) is full.
        w->setParent(_dono);
        w->hide();
        _tirarGrupo(g);
        if (primeiro || _grupos.isEmpty())
            _vagas = 0;
    }
    return w;
}

QWidget* ColunaEmGrupos::tirarUltimo() {
    return _tirar(false);
}

QWidget* ColunaEmGrupos::tirarPrimeiro() {
    return _tirar(true);
}
